// The DNS host name and the unicast addresses of the adapters that are up.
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

  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int tries = 0; tries < 3 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
    buffer.resize(size);
    result = ::GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return names;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    for (auto* address = adapter->FirstUnicastAddress; address != nullptr; address = address->Next) {
      char text[INET6_ADDRSTRLEN] = {};
      const sockaddr* socket_address = address->Address.lpSockaddr;
      const void* bytes = nullptr;
      if (socket_address->sa_family == AF_INET) {
        bytes = &reinterpret_cast<const sockaddr_in*>(socket_address)->sin_addr;
      } else if (socket_address->sa_family == AF_INET6) {
        bytes = &reinterpret_cast<const sockaddr_in6*>(socket_address)->sin6_addr;
      } else {
        continue;
      }
      if (::inet_ntop(socket_address->sa_family, const_cast<void*>(bytes), text, sizeof text) != nullptr) {
        names.addresses.emplace_back(text);
      }
    }
  }
  return names;
}

}  // namespace daylimit
