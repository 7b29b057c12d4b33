// UTF-8 (and ANSI) <-> UTF-16 for the Win32 files: the rest of the program
// speaks UTF-8, and bytes from files are in the ANSI code page.
#pragma once

#include <string>

namespace daylimit {

std::wstring WideFromUtf8(const std::string& text);
// Text in the system's ANSI code page, as file names and file bytes are.
std::wstring WideFromAnsi(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
std::string AnsiFromWide(const std::wstring& text);

}  // namespace daylimit
