// The host name from the computer's DNS host name, the addresses of the
// adapters that are up from GetAdaptersAddresses.
#include "web/tls/local_names.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <vector>

#include "platform/win32/wide_text.h"

namespace daylimit {

CertificateNames ThisComputersNames() {
  CertificateNames names;
  wchar_t host[256] = {};
  DWORD length = sizeof host / sizeof host[0];
  if (::GetComputerNameExW(ComputerNameDnsHostname, host, &length)) names.host = Utf8FromWide(host);

  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = ::GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return names;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr) continue;
      const void* bytes = nullptr;
      if (address->sa_family == AF_INET) {
        bytes = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
      } else if (address->sa_family == AF_INET6) {
        bytes = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
      } else {
        continue;
      }
      char text[INET6_ADDRSTRLEN] = {};
      if (::inet_ntop(address->sa_family, bytes, text, sizeof text) != nullptr) names.addresses.emplace_back(text);
    }
  }
  return names;
}

}  // namespace daylimit
