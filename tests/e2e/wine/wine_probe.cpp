// A look at daylimit's windows from inside its Wine prefix, for the
// end-to-end tests: what X11 cannot tell (owner, extended styles, hit test)
// and what it cannot do (post WM_CLOSE). Prints key=value lines, UTF-8.
//
//   wine_probe close CLASS TITLE    posts WM_CLOSE to the window
//   wine_probe endsession CLASS TITLE  asks whether the session may end, then ends it
//   wine_probe ok TITLE             presses OK in the message box of that title
//   wine_probe window CLASS TITLE   the window, its owner, hit tests
//   wine_probe uptime               the counter daylimit counts with, in ms
//   wine_probe zero FACE HEIGHT     pixels per inch, height of "0" in the font
//   wine_probe sleep SECONDS        keeps the prefix's services alive that long
//   wine_probe hold FILE SECONDS    holds the file open sharing nothing, as any
//                                   program of a user who may read it can
//   wine_probe codepage CP PROGRAM [ARGUMENTS]  runs the program in a console
//                                   whose output code page is CP, and tells
//                                   the code page it left
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/wide_text.h"

namespace {

void Print(const char* key, const std::string& value) { std::printf("%s=%s\n", key, value.c_str()); }
void Print(const char* key, long long value) { std::printf("%s=%lld\n", key, value); }

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
  return text;
}

std::string ClassOf(HWND window) {
  wchar_t name[256] = {};
  ::GetClassNameW(window, name, 256);
  return daylimit::Utf8FromWide(name);
}

std::string TitleOf(HWND window) {
  wchar_t title[256] = {};
  ::GetWindowTextW(window, title, 256);
  return daylimit::Utf8FromWide(title);
}

HWND Find(const char* class_name, const char* title) {
  const HWND window = ::FindWindowW(daylimit::WideFromAnsi(class_name).c_str(), daylimit::WideFromAnsi(title).c_str());
  if (!window) {
    Print("found", 0);
    std::exit(2);
  }
  Print("found", 1);
  return window;
}

int Close(const char* class_name, const char* title) {
  return ::PostMessageW(Find(class_name, title), WM_CLOSE, 0, 0) ? 0 : 1;
}

int PressOk(const char* title) {
  // The box that is open now, by its handle: X window ids are reused.
  return ::PostMessageW(Find("#32770", title), WM_COMMAND, IDOK, 0) ? 0 : 1;
}

int EndSession(const char* class_name, const char* title) {
  const HWND window = Find(class_name, title);
  // As the system does at log-off: the query first, then the end itself.
  DWORD_PTR may_end = 0;
  ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &may_end);
  Print("query_end_session", static_cast<long long>(may_end));
  if (may_end)
    ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, nullptr);
  return 0;
}

int Window(const char* class_name, const char* title) {
  const HWND window = Find(class_name, title);
  RECT rect{};
  ::GetWindowRect(window, &rect);
  RECT client{};
  ::GetClientRect(window, &client);
  Print("rect", std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
                    std::to_string(rect.right - rect.left) + "," + std::to_string(rect.bottom - rect.top));
  Print("client", std::to_string(client.right) + "," + std::to_string(client.bottom));
  Print("style", Hex(static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE))));
  Print("exstyle", Hex(static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE))));
  Print("visible", ::IsWindowVisible(window) ? 1 : 0);
  // Points across the window, the label's middle among them.
  std::string hits;
  const POINT points[] = {{rect.left, rect.top},
                          {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2},
                          {rect.left + 20, rect.top + 15},
                          {rect.right - 1, rect.bottom - 1}};
  for (const POINT& point : points) {
    const LRESULT hit = ::SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
    hits += (hits.empty() ? "" : ",") + std::to_string(hit);
  }
  Print("hittest", hits);
  const HWND owner = ::GetWindow(window, GW_OWNER);
  Print("owner", owner ? 1 : 0);
  if (owner) {
    Print("owner_class", ClassOf(owner));
    Print("owner_title", TitleOf(owner));
    Print("owner_exstyle", Hex(static_cast<DWORD>(::GetWindowLongW(owner, GWL_EXSTYLE))));
    Print("owner_visible", ::IsWindowVisible(owner) ? 1 : 0);
  }
  return 0;
}

int Uptime() {
  // The same counter as the program's, so a test can bound its totals.
  using QueryUnbiased = BOOL(WINAPI*)(PULONGLONG);
  const auto query = reinterpret_cast<QueryUnbiased>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "QueryUnbiasedInterruptTime")));
  ULONGLONG hundred_nanoseconds = 0;
  if (query && query(&hundred_nanoseconds)) {
    Print("uptime_ms", static_cast<long long>(static_cast<std::uint32_t>(hundred_nanoseconds / 10000u)));
  } else {
    Print("uptime_ms", static_cast<long long>(::GetTickCount()));
  }
  return 0;
}

// The zone the prefix's programs see, and their local date.
int Zone() {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  ::GetDynamicTimeZoneInformation(&zone);
  Print("zone_name", daylimit::Utf8FromWide(zone.TimeZoneKeyName));
  Print("zone_bias", zone.Bias);
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  Print("local_date",
        std::to_string(local.wYear) + "-" + std::to_string(local.wMonth) + "-" + std::to_string(local.wDay));
  return 0;
}

int Zero(const char* face, int height) {
  ::SetProcessDPIAware();
  const HDC screen = ::GetDC(nullptr);
  Print("pixels_per_inch", ::GetDeviceCaps(screen, LOGPIXELSY));
  const HFONT font =
      ::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, daylimit::WideFromAnsi(face).c_str());
  const HGDIOBJ old = ::SelectObject(screen, font);
  SIZE size{};
  ::GetTextExtentPoint32W(screen, L"0", 1, &size);
  ::SelectObject(screen, old);
  ::DeleteObject(font);
  ::ReleaseDC(nullptr, screen);
  Print("zero_height", size.cy);
  return 0;
}

int Hold(const char* name, int seconds) {
  const HANDLE file = ::CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Print("hold_error", ::GetLastError());
    return 1;
  }
  Print("held", name);
  std::fflush(stdout);
  ::Sleep(static_cast<DWORD>(seconds) * 1000u);
  ::CloseHandle(file);
  return 0;
}

// NOTE: a Wine program started with its output redirected has no console:
// this one makes its own, which the program it starts shares.
int CodePage(UINT code_page, int argc, char** argv) {
  if (!::SetConsoleOutputCP(code_page) && (::FreeConsole(), !::AllocConsole() || !::SetConsoleOutputCP(code_page))) {
    Print("codepage_error", ::GetLastError());
    return 1;
  }
  std::string command;
  for (int i = 0; i < argc; ++i) command += std::string(i ? " \"" : "\"") + argv[i] + "\"";
  STARTUPINFOA startup{sizeof startup};
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    Print("start_error", ::GetLastError());
    return 1;
  }
  ::WaitForSingleObject(process.hProcess, 60'000);
  DWORD exit_code = 0;
  ::GetExitCodeProcess(process.hProcess, &exit_code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  Print("before", code_page);
  Print("exit_code", exit_code);
  Print("after", ::GetConsoleOutputCP());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "close" && argc == 4) return Close(argv[2], argv[3]);
  if (command == "ok" && argc == 3) return PressOk(argv[2]);
  if (command == "endsession" && argc == 4) return EndSession(argv[2], argv[3]);
  if (command == "window" && argc == 4) return Window(argv[2], argv[3]);
  if (command == "uptime" && argc == 2) return Uptime();
  if (command == "zone" && argc == 2) return Zone();
  if (command == "zero" && argc == 4) return Zero(argv[2], std::atoi(argv[3]));
  // NOTE: Wine ends a prefix's services about a second after its last
  // ordinary program; this is one.
  if (command == "sleep" && argc == 3) return ::Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000u), 0;
  if (command == "hold" && argc == 4) return Hold(argv[2], std::atoi(argv[3]));
  if (command == "codepage" && argc >= 4) return CodePage(static_cast<UINT>(std::atoi(argv[2])), argc - 3, argv + 3);
  std::fprintf(stderr,
               "usage: wine_probe close|endsession|window CLASS TITLE | ok TITLE | uptime | zone | zero FACE HEIGHT"
               " | sleep SECONDS | hold FILE SECONDS | codepage CP PROGRAM [ARGUMENTS]\n");
  return 64;
}
