// The files of the tests' build of the guard, all beside its exe: what it
// was asked, and what the tests tell it the system answers.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/wide_text.h"

namespace daylimit::win32 {

WideText BesideExe(std::wstring_view name);
// The whole of a file the test wrote beside the exe; empty when there is none.
std::string ReadBesideExe(std::wstring_view name);
// Adds the bytes at the file's end, making it, and a line "<tick ms> <UTC
// ms since 1970>" at the end of the same name with ".ticks" added: when.
// Throws IoError.
void Append(const WideText& file_name, const std::string& line);

}  // namespace daylimit::win32
