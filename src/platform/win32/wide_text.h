// UTF-8 (and ANSI) <-> UTF-16 for the Win32 files: the rest of the program
// speaks UTF-8, and bytes from files are in the ANSI code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace daylimit {

// UTF-16 text for the wide API, always NUL-terminated.
//
// NOTE: not std::wstring. libstdc++ keeps std::wstring's members in one
// prebuilt object, and with the statically linked runtime that object comes
// whole into an exe (some 35 KB, unwind tables included) for the few calls
// made here; a vector's members are made only as they are used.
class WideText {
 public:
  WideText() : chars_(1, L'\0') {}
  explicit WideText(std::wstring_view text);
  // length characters L'\0', to be filled through data().
  static WideText OfLength(std::size_t length);

  wchar_t* data() { return chars_.data(); }
  const wchar_t* c_str() const { return chars_.data(); }
  std::size_t size() const { return chars_.size() - 1; }
  bool empty() const { return size() == 0; }

  WideText& operator+=(std::wstring_view text);
  friend bool operator==(const WideText& a, const WideText& b) { return a.chars_ == b.chars_; }

 private:
  std::vector<wchar_t> chars_;
};

WideText WideFromUtf8(const std::string& text);
// Text in the system's ANSI code page, as file names and file bytes are.
WideText WideFromAnsi(const std::string& text);
std::string Utf8FromWide(std::wstring_view text);
std::string AnsiFromWide(std::wstring_view text);

}  // namespace daylimit
