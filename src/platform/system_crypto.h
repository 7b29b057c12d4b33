// Random bytes and SHA-256 for the page's pairing codes, device tokens and
// their hashes. Windows has both in the system (CNG, bcrypt.dll), so its
// guard carries no crypto library; elsewhere they come from OpenSSL, which
// the system has anyway (posix/, win32/).
#pragma once

#include <cstddef>
#include <string>

namespace daylimit {

// Count bytes from the system's generator. Throws Error when it gives none.
std::string RandomBytes(std::size_t count);
// The 32 bytes of the digest. Throws Error.
std::string Sha256(const std::string& bytes);

}  // namespace daylimit
