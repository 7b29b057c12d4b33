// This computer's names as a phone on the home network may reach it: its
// host name and the addresses of its interfaces, now. The certificate is
// made for them and the page answers only a Host header that names one.
#pragma once

#include "web/tls/certificate.h"

namespace daylimit {

// Loopback included; never throws (a name that cannot be read is left out).
CertificateNames ThisComputersNames();

}  // namespace daylimit
