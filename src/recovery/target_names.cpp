#include "recovery/target_names.h"

#include <cctype>
#include <cerrno>

#include "common/format.h"
#include "common/text.h"
#include "diag/log.h"

namespace {

constexpr int kMaxNumberedNames = 1000;
// An extension longer than this is not worth keeping whole when a long name
// has to be shortened.
constexpr size_t kMaxKeptExtension = 32;

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string CutUtf8(const std::string& s, size_t limit) {
  if (s.size() <= limit) return s;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// The name's extension (from its last ".", not a leading one), or "".
std::string_view ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
}

// "<stem>_NNN<ext>" of `name`, the stem cut so that the whole stays within
// `maxBytes`. An extension that leaves no room goes into the cut stem.
std::string NumberedName(const std::string& name, int number, bool keepExtension, size_t maxBytes) {
  std::string ext(keepExtension ? ExtensionOf(name) : std::string_view());
  if (ext.size() + kNumberSuffixBytes >= maxBytes) ext.clear();
  const std::string stem = name.substr(0, name.size() - ext.size());
  const size_t room = maxBytes > ext.size() + kNumberSuffixBytes ? maxBytes - ext.size() - kNumberSuffixBytes : 0;
  return CutUtf8(stem, room) + StrPrintf("_%03d", number) + ext;
}

platform::FileErrorKind KindOf(int error) { return platform::ClassifyFileError(error); }

bool IsMissingOrTooLong(int error) {
  auto kind = KindOf(error);
  return kind == platform::FileErrorKind::kPathNotFound || kind == platform::FileErrorKind::kNameTooLong;
}

}  // namespace

size_t MaxNameBytesIn(const std::string& folder) {
  size_t bytes = 0;
  // A name must leave room for at least one character beside the numbering
  // suffix; a smaller answer is not believed.
  if (!platform::GetMaxNameBytes(folder, &bytes) || bytes <= kNumberSuffixBytes + 4) return kDefaultMaxNameBytes;
  return bytes;
}

std::string FitName(const std::string& name, size_t maxBytes) {
  if (name.size() <= maxBytes) return name;
  std::string_view ext = ExtensionOf(name);
  // The extension stays whole while it is short and leaves room for a stem.
  if (ext.size() > kMaxKeptExtension || ext.size() >= maxBytes) ext = {};
  return CutUtf8(name.substr(0, name.size() - ext.size()), maxBytes - ext.size()) + std::string(ext);
}

std::string MakeSafeName(std::u16string_view name, size_t maxBytes) {
  // Zeros at the end terminate the name (some records count one in the length).
  while (!name.empty() && name.back() == u'\0') name.remove_suffix(1);
  std::string s = text::ToUtf8(name);
  for (char& c : s)
    if (c == '/' || c == '\0') c = '_';
  if (s.empty()) return "_";
  if (s == "." || s == "..") return std::string(s.size(), '_');
  if (platform::HostHasWindowsNames()) s = MakeWindowsSafeName(std::move(s));
  s = FitName(s, maxBytes);
  // Cutting may leave a dot or space at the end again.
  if (platform::HostHasWindowsNames()) s = MakeWindowsSafeName(std::move(s));
  return s.empty() ? "_" : s;
}

std::string MakeWindowsSafeName(std::string name) {
  static constexpr std::string_view kRefused = "\\:*?\"<>|";
  for (char& c : name)
    if ((c >= 1 && c <= 31) || kRefused.find(c) != std::string_view::npos) c = '_';
  for (size_t i = name.size(); i > 0 && (name[i - 1] == '.' || name[i - 1] == ' '); --i) name[i - 1] = '_';
  // Windows opens the device for these names, with any extension.
  std::string_view base = std::string_view(name).substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  auto is = [&](std::string_view device) {
    if (base.size() != device.size()) return false;
    for (size_t i = 0; i < base.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(base[i])) != device[i]) return false;
    return true;
  };
  bool device = is("CON") || is("PRN") || is("AUX") || is("NUL") || is("CONIN$") || is("CONOUT$");
  if (!device && base.size() == 4 && base[3] >= '1' && base[3] <= '9') device = is(std::string("COM") + base[3]) ||
                                                                                  is(std::string("LPT") + base[3]);
  if (device) name.insert(0, 1, '_');
  return name;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool MakeNumberedFolder(std::string* path, int* error, size_t maxNameBytes) {
  const size_t slash = path->rfind('/');
  const std::string parent = slash == std::string::npos ? "" : path->substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? *path : path->substr(slash + 1);
  int err = EEXIST;
  for (int i = 0; i < kMaxNumberedNames && KindOf(err) == platform::FileErrorKind::kExists; ++i) {
    std::string candidate = parent + NumberedName(name, i, false, maxNameBytes);
    if (platform::CreateFolder(candidate, &err)) {
      *path = candidate;
      return true;
    }
  }
  if (error) *error = err;
  return false;
}

std::unique_ptr<platform::FileHandle> CreateNumberedFile(const std::string& folder, const std::string& name,
                                                         std::string* out, int* error, size_t maxNameBytes) {
  int err = EEXIST;
  for (int i = 0; i < kMaxNumberedNames; ++i) {
    std::string candidate = JoinPath(folder, NumberedName(name, i, true, maxNameBytes));
    if (auto file = platform::FileHandle::CreateNew(candidate, &err)) {
      *out = candidate;
      return file;
    }
    if (KindOf(err) != platform::FileErrorKind::kExists) break;
  }
  if (error) *error = err;
  return nullptr;
}

std::unique_ptr<platform::FileHandle> CreateTargetFile(std::string* out, const std::string& baseFolder,
                                                       const std::string& folder, std::u16string_view name,
                                                       size_t maxNameBytes) {
  const std::string safe = MakeSafeName(name, maxNameBytes);
  const std::string path = JoinPath(folder, safe);
  int err = 0;
  if (auto file = platform::FileHandle::CreateNew(path, &err)) {
    *out = path;
    return file;
  }
  // The file's own folder could not take it: put it directly in the base folder.
  auto inBaseFolder = [&]() -> std::unique_ptr<platform::FileHandle> {
    std::string basePath = JoinPath(baseFolder, safe);
    if (auto file = platform::FileHandle::CreateNew(basePath, &err)) {
      *out = basePath;
      return file;
    }
    if (KindOf(err) != platform::FileErrorKind::kExists) return nullptr;
    return CreateNumberedFile(baseFolder, safe, out, &err, maxNameBytes);
  };
  if (IsMissingOrTooLong(err)) {
    if (auto file = inBaseFolder()) return file;
  } else if (KindOf(err) == platform::FileErrorKind::kExists) {
    if (auto file = CreateNumberedFile(folder, safe, out, &err, maxNameBytes)) return file;
    if (IsMissingOrTooLong(err))
      if (auto file = inBaseFolder()) return file;
  }
  LogTextA(LOG_WARNING, "Error code:%d", err);
  return nullptr;
}
