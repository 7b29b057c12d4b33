// UTF-8 <-> UTF-16 for the Win32 files: the rest of the program speaks UTF-8.
#pragma once

#include <string>

namespace daylimit {

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace daylimit
