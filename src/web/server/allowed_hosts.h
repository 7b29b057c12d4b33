// The Host headers the page answers: this computer's own names and
// addresses, with or without the port. A page of another site that a
// child's DNS points at this computer (DNS rebinding) sends its own name
// and gets nothing.
#pragma once

#include <string>
#include <vector>

#include "web/tls/certificate.h"

namespace daylimit {

// Lower case, without the port (the page takes each with or without it);
// IPv6 addresses in brackets, as a browser sends them.
std::vector<std::string> AllowedHosts(const CertificateNames& names);

}  // namespace daylimit
