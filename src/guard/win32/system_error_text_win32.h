// The system's own text for an error code, as the guard logs it.
#pragma once

#include <windows.h>

#include <string>

namespace daylimit::win32 {

// "<the system's message> (error <code>)", UTF-8.
std::string SystemErrorText(DWORD code);

}  // namespace daylimit::win32
