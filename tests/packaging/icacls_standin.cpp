// Stands in for icacls.exe (and, copied as netsh.exe, for netsh) in the
// installer test: writes down its command line, one line per call in
// C:\<name>-request-w.txt (GetCommandLineW as UTF-8), <name> being its own
// file's name without .exe, and does nothing else. When C:\<name>-fail-at.txt
// holds a number N, its Nth call fails with exit code 5 (access denied), so
// that a test can stop the installer at any of its steps with that tool.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string ReadFile(const wchar_t* path) {
  const HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  ::CloseHandle(file);
  return text;
}

std::string Utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

// "icacls" for C:\...\icacls.exe.
std::wstring OwnName() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  return name.substr(0, name.rfind(L'.'));
}

}  // namespace

int main() {
  const std::wstring name = OwnName();
  const std::wstring record_path = L"C:\\" + name + L"-request-w.txt";
  const wchar_t* record = record_path.c_str();
  const HANDLE file = ::CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const std::string line = Utf8(::GetCommandLineW()) + "\n";
  DWORD wrote = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
  ::CloseHandle(file);

  const std::string fail_at = ReadFile((L"C:\\" + name + L"-fail-at.txt").c_str());
  if (fail_at.empty()) return 0;
  std::size_t calls = 0;
  for (const char c : ReadFile(record)) calls += c == '\n';
  return calls == std::strtoul(fail_at.c_str(), nullptr, 10) ? ERROR_ACCESS_DENIED : 0;
}
