/*
 * Asks the system for the code's message, trims its tail and adds the number, which stands alone
 * when no text is left.
 */
#include "guard/win32/system_error_text_win32.h"

#include <string_view>

#include "platform/win32/wide_text.h"
#include "usage/integer_text.h"

namespace daylimit::win32 {

std::string SystemErrorText(DWORD code) {
  wchar_t buffer[512] = {};
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  buffer, sizeof buffer / sizeof buffer[0], nullptr);
  // Without the line end and the full stop, in any language.
  while (length > 0 && std::wstring_view(L"\r\n .\u3002").find(buffer[length - 1]) != std::wstring_view::npos) {
    --length;
  }
  // The cast makes codes from 0x80000000 up negative: 0x80070005 reads -2147024891.
  const std::string number = IntegerText(static_cast<std::int32_t>(code));
  // Zero when the system has no message or trimming took it all.
  if (length == 0) return "error " + number;
  return Utf8FromWide(std::wstring_view(buffer, length)) + " (error " + number + ")";
}

}  // namespace daylimit::win32
