/*
 * Converts between byte strings and UTF-16 in two passes: one call asks the system for the length,
 * the next fills a buffer of that size. The public functions only choose code page and direction.
 */
#include "platform/win32/wide_text.h"

#include <windows.h>

namespace daylimit {

namespace {

WideText WideFrom(UINT code_page, const std::string& text) {
  // The system call fails on a length of zero, so empty text is answered before it.
  if (text.empty()) return WideText();
  const int size = ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  WideText wide = WideText::OfLength(static_cast<std::size_t>(size));
  ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string NarrowFrom(UINT code_page, std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                        nullptr);
  return narrow;
}

}  // namespace

WideText::WideText(std::wstring_view text) : chars_(text.begin(), text.end()) { chars_.push_back(L'\0'); }

WideText WideText::OfLength(std::size_t length) {
  WideText text;
  // One element more than the text, zero-filled, so the terminator is in place before the caller
  // writes through data().
  text.chars_.resize(length + 1);
  return text;
}

WideText& WideText::operator+=(std::wstring_view text) {
  // Inserting before the last element keeps the NUL at the end: "ab" plus "c" stores a, b, c, NUL.
  chars_.insert(chars_.end() - 1, text.begin(), text.end());
  return *this;
}

WideText WideFromUtf8(const std::string& text) { return WideFrom(CP_UTF8, text); }

WideText WideFromAnsi(const std::string& text) { return WideFrom(CP_ACP, text); }

std::string Utf8FromWide(std::wstring_view text) { return NarrowFrom(CP_UTF8, text); }

std::string AnsiFromWide(std::wstring_view text) { return NarrowFrom(CP_ACP, text); }

}  // namespace daylimit
