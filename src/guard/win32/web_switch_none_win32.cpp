// A Windows build without the page (no OpenSSL or libqrencode for MinGW
// when it was made): web says so.
#include "guard/win32/web_switch_win32.h"

namespace daylimit::win32 {

std::unique_ptr<WebSwitch> MakeWebSwitch() { return nullptr; }

}  // namespace daylimit::win32
