// From CNG (bcrypt.dll, in every Windows since Vista and in Wine): the
// system's preferred generator, and SHA-256 through a hash object of our
// own memory, which Windows before 7 requires.
#include "platform/system_crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "usage/errors.h"

namespace daylimit {

namespace {

[[noreturn]] void Fail(const char* what, NTSTATUS status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  throw Error(std::string(what) + " (" + code + ")");
}

class Algorithm {
 public:
  Algorithm() {
    const NTSTATUS status = ::BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) Fail("no SHA-256 from the system", status);
  }
  ~Algorithm() { ::BCryptCloseAlgorithmProvider(handle_, 0); }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

  ULONG Property(const wchar_t* name) const {
    ULONG value = 0;
    ULONG got = 0;
    const NTSTATUS status =
        ::BCryptGetProperty(handle_, name, reinterpret_cast<PUCHAR>(&value), sizeof value, &got, 0);
    if (!BCRYPT_SUCCESS(status) || got != sizeof value) Fail("SHA-256 failed", status);
    return value;
  }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class Hash {
 public:
  Hash(const Algorithm& algorithm, std::vector<UCHAR>& object) {
    const NTSTATUS status = ::BCryptCreateHash(algorithm.get(), &handle_, object.data(),
                                               static_cast<ULONG>(object.size()), nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) Fail("SHA-256 failed", status);
  }
  ~Hash() { ::BCryptDestroyHash(handle_); }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  BCRYPT_HASH_HANDLE get() const { return handle_; }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t done = 0; done < count;) {
    const ULONG part = static_cast<ULONG>(std::min<std::size_t>(count - done, 1u << 20));
    const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&bytes[done]), part,
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) Fail("no random bytes from the system", status);
    done += part;
  }
  return bytes;
}

std::string Sha256(const std::string& bytes) {
  const Algorithm algorithm;
  std::vector<UCHAR> object(algorithm.Property(BCRYPT_OBJECT_LENGTH));
  std::string digest(algorithm.Property(BCRYPT_HASH_LENGTH), '\0');
  {
    const Hash hash(algorithm, object);
    for (std::size_t done = 0; done < bytes.size();) {
      const ULONG part = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      const NTSTATUS status =
          ::BCryptHashData(hash.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + done)), part, 0);
      if (!BCRYPT_SUCCESS(status)) Fail("SHA-256 failed", status);
      done += part;
    }
    const NTSTATUS status = ::BCryptFinishHash(hash.get(), reinterpret_cast<PUCHAR>(&digest[0]),
                                               static_cast<ULONG>(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status)) Fail("SHA-256 failed", status);
  }
  return digest;
}

}  // namespace daylimit
