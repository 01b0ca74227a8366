#include "recovery/target_names.h"

#include <cerrno>

#include "common/format.h"
#include "common/text.h"
#include "diag/log.h"
#include "platform/file_output.h"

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

bool CreateNewEmptyFile(const std::string& path, int* error) {
  auto file = platform::FileHandle::CreateNew(path, error);
  if (!file) return false;
  file->Close();
  return true;
}

platform::FileErrorKind KindOf(int error) { return platform::ClassifyFileError(error); }

bool IsMissingOrTooLong(int error) {
  auto kind = KindOf(error);
  return kind == platform::FileErrorKind::kPathNotFound || kind == platform::FileErrorKind::kNameTooLong;
}

}  // namespace

std::string MakeSafeName(std::u16string_view name) {
  // Zeros at the end terminate the name (some records count one in the length).
  while (!name.empty() && name.back() == u'\0') name.remove_suffix(1);
  std::string s = text::ToUtf8(name);
  for (char& c : s)
    if (c == '/' || c == '\0') c = '_';
  if (s.empty()) return "_";
  if (s == "." || s == "..") return std::string(s.size(), '_');
  if (s.size() > kMaxSafeNameBytes) {
    size_t dot = s.rfind('.');
    std::string ext = dot != std::string::npos && dot > 0 && s.size() - dot <= kMaxKeptExtension ? s.substr(dot) : "";
    s = CutUtf8(s.substr(0, s.size() - ext.size()), kMaxSafeNameBytes - ext.size()) + ext;
  }
  return s;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool MakeNumberedFolder(std::string* path, int* error) {
  int err = EEXIST;
  for (int i = 0; i < kMaxNumberedNames && KindOf(err) == platform::FileErrorKind::kExists; ++i) {
    std::string candidate = StrPrintf("%s_%03d", path->c_str(), i);
    if (platform::CreateFolder(candidate, &err)) {
      *path = candidate;
      return true;
    }
  }
  if (error) *error = err;
  return false;
}

bool MakeNumberedFileName(const std::string& folder, const std::string& name, std::string* out, int* error) {
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  int err = EEXIST;
  for (int i = 0; i < kMaxNumberedNames; ++i) {
    std::string candidate = JoinPath(folder, StrPrintf("%s_%03d%s", stem.c_str(), i, ext.c_str()));
    if (CreateNewEmptyFile(candidate, &err)) {
      *out = candidate;
      return true;
    }
    if (KindOf(err) != platform::FileErrorKind::kExists) break;
  }
  if (error) *error = err;
  return false;
}

bool CreateTargetFile(std::string* out, const std::string& baseFolder, const std::string& folder,
                      std::u16string_view name) {
  const std::string safe = MakeSafeName(name);
  const std::string path = JoinPath(folder, safe);
  int err = 0;
  if (CreateNewEmptyFile(path, &err)) {
    *out = path;
    return true;
  }
  // The file's own folder could not take it: put it directly in the base folder.
  auto inBaseFolder = [&]() {
    std::string basePath = JoinPath(baseFolder, safe);
    if (CreateNewEmptyFile(basePath, &err)) {
      *out = basePath;
      return true;
    }
    return KindOf(err) == platform::FileErrorKind::kExists && MakeNumberedFileName(baseFolder, safe, out, &err);
  };
  if (IsMissingOrTooLong(err)) {
    if (inBaseFolder()) return true;
  } else if (KindOf(err) == platform::FileErrorKind::kExists) {
    if (MakeNumberedFileName(folder, safe, out, &err)) return true;
    if (IsMissingOrTooLong(err) && inBaseFolder()) return true;
  }
  LogTextA(3, "Error code:%d", err);
  return false;
}
