#include "platform/win32/service_sid_win32.h"

#include <windows.h>
#include <wincrypt.h>

#include <cctype>
#include <cstdint>

#include "usage/errors.h"

namespace daylimit::win32 {

namespace {

// SHA-1 by the system's own provider: nothing of OpenSSL in the exes that
// only name the account.
void Sha1(const std::string& bytes, unsigned char (&digest)[20]) {
  HCRYPTPROV provider = 0;
  if (!::CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    throw IoError(static_cast<int>(::GetLastError()));
  }
  HCRYPTHASH hash = 0;
  DWORD size = sizeof digest;
  const bool done = ::CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash) &&
                    ::CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()),
                                    static_cast<DWORD>(bytes.size()), 0) &&
                    ::CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == sizeof digest;
  const DWORD error = ::GetLastError();
  if (hash) ::CryptDestroyHash(hash);
  ::CryptReleaseContext(provider, 0);
  if (!done) throw IoError(static_cast<int>(error));
}

}  // namespace

std::string ServiceSidText(const std::string& service_name) {
  std::string utf16le;
  for (unsigned char c : service_name) {
    utf16le += static_cast<char>(std::toupper(c));
    utf16le += '\0';
  }
  unsigned char digest[20] = {};
  Sha1(utf16le, digest);
  std::string sid = "S-1-5-80";
  for (int part = 0; part < 5; ++part) {
    const unsigned char* bytes = digest + 4 * part;
    const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    sid += '-';
    sid += std::to_string(value);
  }
  return sid;
}

}  // namespace daylimit::win32
