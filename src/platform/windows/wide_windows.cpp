/*
 * Converts text between UTF-8 and UTF-16 with two system calls each, the first asking the length
 * and the second filling a buffer of it, and turns core paths into system paths. A failed length
 * query yields an empty string.
 */
#include "platform/windows/wide.h"

namespace platform {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  // Asked with no buffer, the call returns the UTF-16 units needed, e.g. 2 for "é!", whose UTF-8
  // form takes 3 bytes.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

std::string Narrow(const std::wstring& text) { return Narrow(text.data(), text.size()); }

std::wstring SystemPathOf(const std::string& path) {
  std::wstring w = Widen(path);
  // "\\?\" paths are taken literally by the system: a "/" there would be a
  // name character, so they are left exactly as given.
  if (w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\\\.\\", 0) == 0) return w;
  // Forward slashes become backslashes, so "C:/img/disk.img" becomes "C:\img\disk.img".
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  return w;
}

bool IsPlainFile(const std::wstring& system_path) {
  const DWORD attributes = ::GetFileAttributesW(system_path.c_str());
  // A missing path gives INVALID_FILE_ATTRIBUTES and so counts as no plain file.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_DIRECTORY));
}

}  // namespace platform
