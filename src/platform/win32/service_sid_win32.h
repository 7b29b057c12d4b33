// The SID Windows gives a service's own virtual account, NT SERVICE\NAME:
// S-1-5-80- and the SHA-1 of the name in upper case (UTF-16). Worked out
// here rather than looked up, so an access list can name the page's
// service before it is installed (and under Wine, which knows no such
// accounts).
#pragma once

#include <string>

namespace daylimit::win32 {

inline constexpr char kWebServiceName[] = "daylimit-web";

// "S-1-5-80-..." for an SDDL string. The name is ASCII.
std::string ServiceSidText(const std::string& service_name);

}  // namespace daylimit::win32
