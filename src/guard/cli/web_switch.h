// What `daylimit-guard web` asks of the system beside the guard's files:
// the page's service (Linux: daylimit-web.socket under systemd; Windows: the
// daylimit-web service), the page's certificate and this computer's names.
// Each system's own part lives in posix/ and win32/; the tests give a fake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace daylimit {

class WebSwitch {
 public:
  virtual ~WebSwitch() = default;

  // Whether the page listens now.
  virtual bool IsOn() = 0;
  // On at once and at every start, or off now and from then on. Throw Error
  // with the system's words when it refuses.
  virtual void TurnOn() = 0;
  virtual void TurnOff() = 0;

  // The SHA-256 fingerprint ("AB:CD:...") of the certificate in the folder,
  // made first, valid from now, when there is none (or its key is not its
  // own). Throws Error.
  virtual std::string MakeCertificate(const std::string& folder, std::int64_t now_utc) = 0;
  // The same of the one there; empty when there is none. Throws Error.
  virtual std::string CertificateFingerprint(const std::string& folder) = 0;

  // The host name, and the addresses of the computer's interfaces now.
  virtual std::string HostName() = 0;
  virtual std::vector<std::string> Addresses() = 0;
};

}  // namespace daylimit
