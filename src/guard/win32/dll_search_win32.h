// The guard runs as SYSTEM from a folder an installer chose: the DLLs it
// loads come from the system folder only, never from the exe's folder or
// the current one, where someone may have put a DLL of the same name.
#pragma once

namespace daylimit::win32 {

void RestrictDllSearch();

}  // namespace daylimit::win32
