// The guard's state folder, which only SYSTEM and the administrators may
// change. Users may make folders in %ProgramData%: one that a user made
// before the guard, or that leads elsewhere, is refused and set aside.
#pragma once

#include "guard/engine/failure_log.h"
#include "platform/win32/wide_text.h"

namespace daylimit::win32 {

// Sets aside what stands at folder when it is not a folder, is a reparse
// point, or is owned by neither SYSTEM nor the administrators (logged), and
// makes the folder when it is missing. True when it made it. Throws IoError
// when it cannot have a folder of its own.
bool RefuseOrMakeStateFolder(const WideText& folder, GuardLog& log);

// True when SYSTEM, the administrators or the guard's own user owns what
// stands at path: a file a standard user made is not.
bool OwnedBySystemOrAdministrators(const WideText& path);

// Gives the folder its access list again: full control to SYSTEM and the
// administrators alone, owned by the administrators, nothing from the
// folder above. A failure is logged; the guard goes on.
void ResetStateFolderAccess(const WideText& folder, GuardLog& log);

}  // namespace daylimit::win32
