// Encrypted (EFS) files.
//
// An encrypted file cannot be decrypted here; it is saved so that the system
// that holds the key can take it back. The saved file is an "EFS image": a
// 66-byte header, the file's $EFS stream (the wrapped keys), then the raw
// encrypted clusters. From the image, RestoreEncryptedFile makes the
// published EFSRPC raw data format (the backup format of the raw
// encrypted-file functions), which a system with raw import turns back into
// the encrypted file (Windows). Where the system has no raw import (Linux),
// the converted file, "<image>.EFS", is kept beside the image for import
// elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class IFileRecoverCallback;

inline constexpr size_t kEfsImageHeaderSize = 66;
// The $EFS stream is read into a buffer of this size; a longer one fails.
inline constexpr size_t kEfsStreamMaxSize = 65536;
// Offset of the length field of the $EFS data block: stream length + 16.
inline constexpr size_t kEfsStreamLengthField = 50;
inline constexpr size_t kEfsDataBlockHeaderSize = 512;
inline constexpr size_t kEfsDataChunkSize = 65536;

// The image header: the raw format's file header ("ROBS", version 0x100),
// the header of the $EFS stream ("NTFS", stream name U+1910) and the start of
// its data block ("GURE") whose length field holds streamLength + 16.
std::array<uint8_t, kEfsImageHeaderSize> MakeEfsImageHeader(uint32_t streamLength);

// Converts the image at `path` (`size` bytes of encrypted data after the
// header and the stream) into the raw format, written as a new file
// "<path>.EFS" (numbered when that name is taken; never written over). The
// callback's Poll is asked after every 64 KiB; -1 abandons the conversion
// and removes the partial file. True when the converted file is complete;
// where the system imports it, the encrypted file then replaces the image
// and the converted file is removed (`convertedPath` stays as it is);
// otherwise its path goes to `convertedPath` and the image is left as it is.
bool RestoreEncryptedFile(IFileRecoverCallback* callback, const std::string& path, uint64_t size,
                          std::string* convertedPath = nullptr);
