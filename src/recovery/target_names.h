// Names and paths of recovered files and folders on the destination.
//
// Names come from the disk being recovered and are outside input: before a
// name becomes part of a path it is made safe, so that every file and folder
// created stays inside the folder it was meant for. Nothing existing is ever
// written over or merged into: a taken name gets a "_000" to "_999" suffix.
#pragma once

#include <string>
#include <string_view>

// Longest name made here, in UTF-8 bytes: below the usual 255-byte limit of
// one name, with room for a "_999" suffix.
inline constexpr size_t kMaxSafeNameBytes = 240;

// A found file's name as one host name: "/" and NUL become "_" (zeros at
// the end are a terminator and dropped), a name that
// would mean "this folder" or "the parent" ("." and "..") has its dots
// replaced by "_", an empty name becomes "_", and a name longer than
// kMaxSafeNameBytes is shortened at a character boundary, keeping a short
// extension. Unpaired surrogates become U+FFFD.
std::string MakeSafeName(std::u16string_view name);

// Joins a folder and a (safe) name with one "/".
std::string JoinPath(const std::string& folder, const std::string& name);

// Makes `path` as a new folder; when something of that name exists, tries
// "<path>_000" to "<path>_999" and puts the first one made into `path`.
// False (with the error in `error`) when none could be made or the failure
// was not "exists".
bool MakeNumberedFolder(std::string* path, int* error = nullptr);

// Creates "<stem>_000<ext>" to "<stem>_999<ext>" as a new empty file in
// `folder` (the extension is the name's part from its last "."), stopping at
// the first attempt that does not fail with "exists". True with the created
// path in `out`; false with the last error in `error` (EEXIST when all
// thousand names are taken: nothing is ever written over).
bool MakeNumberedFileName(const std::string& folder, const std::string& name, std::string* out, int* error = nullptr);

// Creates the target file of a found file as a new, empty file: first in
// `folder`; when that name is taken, with a numbered name in the same folder;
// when the folder is missing or the path too long, in `baseFolder` (numbered
// there too when needed). `name` is the name from the disk (made safe here).
// True with the created path in `out`; false (logged) otherwise.
bool CreateTargetFile(std::string* out, const std::string& baseFolder, const std::string& folder,
                      std::u16string_view name);
