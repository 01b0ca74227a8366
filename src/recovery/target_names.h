// Names and paths of recovered files and folders on the destination.
//
// Names come from the disk being recovered and are outside input: before a
// name becomes part of a path it is made safe, so that every file and folder
// created stays inside the folder it was meant for. Nothing existing is ever
// written over or merged into: a taken name gets a "_000" to "_999" suffix.
//
// Names are cut only where the destination cannot hold them: each operation
// takes the longest name, in UTF-8 bytes, that the destination's file system
// takes (MaxNameBytesIn), and a taken name loses only what its suffix needs.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_output.h"

// The usual limit of one name (Linux file systems, NTFS, exFAT), used where
// the destination cannot tell its own.
inline constexpr size_t kDefaultMaxNameBytes = 255;
// Bytes of the "_000" to "_999" suffix of a taken name.
inline constexpr size_t kNumberSuffixBytes = 4;

// The longest name the file system holding `folder` takes, in bytes;
// kDefaultMaxNameBytes when the system cannot tell.
size_t MaxNameBytesIn(const std::string& folder);

// `name` (UTF-8) cut to at most `maxBytes` bytes: never inside a character,
// keeping a short extension (the part from the last ".") whole. Unchanged
// when it fits.
std::string FitName(const std::string& name, size_t maxBytes);

// A found file's name as one host name: "/" and NUL become "_" (zeros at
// the end are a terminator and dropped), a name that
// would mean "this folder" or "the parent" ("." and "..") has its dots
// replaced by "_", an empty name becomes "_", and a name longer than
// `maxBytes` is cut by FitName. Unpaired surrogates become U+FFFD.
// Where the host's names follow Windows' rules, also what
// MakeWindowsSafeName does.
std::string MakeSafeName(std::u16string_view name, size_t maxBytes = kDefaultMaxNameBytes);

// A (UTF-8) name as Windows can hold it: the characters it refuses in a name
// (\ : * ? " < > | and the controls 1 to 31) become "_", trailing dots and
// spaces (which Windows would drop) become "_", and a device name ("CON",
// "aux.txt", "com1.tar.gz", "LPT9 ": the part before the first dot, blanks
// at its end aside, in any case) gets a leading "_". Other names are
// returned as they are.
std::string MakeWindowsSafeName(std::string name);

// Joins a folder and a (safe) name with one "/".
std::string JoinPath(const std::string& folder, const std::string& name);

// Makes `path` as a new folder; when something of that name exists, tries
// "<path>_000" to "<path>_999" (the last name cut to leave the suffix room
// within `maxNameBytes`) and puts the first one made into `path`. False
// (with the error in `error`) when none could be made or the failure was
// not "exists".
bool MakeNumberedFolder(std::string* path, int* error = nullptr, size_t maxNameBytes = kDefaultMaxNameBytes);

// Creates "<stem>_000<ext>" to "<stem>_999<ext>" as a new empty file in
// `folder` (the extension is the name's part from its last "."; the stem is
// cut as far as the suffix needs within `maxNameBytes`), stopping at the
// first attempt that does not fail with "exists". The open file with the
// created path in `out`; null with the last error in `error` (EEXIST when
// all thousand names are taken: nothing is ever written over).
std::unique_ptr<platform::FileHandle> CreateNumberedFile(const std::string& folder, const std::string& name,
                                                         std::string* out, int* error = nullptr,
                                                         size_t maxNameBytes = kDefaultMaxNameBytes);

// Creates the target file of a found file as a new, empty file: first in
// `folder`; when that name is taken, with a numbered name in the same folder;
// when the folder is missing or the path too long, in `baseFolder` (numbered
// there too when needed). `name` is the name from the disk (made safe here,
// within `maxNameBytes`). The file open for writing, never through a
// symbolic link, with its path in `out`; null (logged) otherwise. Writing
// through this handle, not by opening the path again, keeps a link planted
// at the path afterwards from redirecting the content.
std::unique_ptr<platform::FileHandle> CreateTargetFile(std::string* out, const std::string& baseFolder,
                                                       const std::string& folder, std::u16string_view name,
                                                       size_t maxNameBytes = kDefaultMaxNameBytes);
