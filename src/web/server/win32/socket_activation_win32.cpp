// Windows has no socket activation: the service listens itself.
#include "web/server/socket_activation.h"

namespace daylimit {

std::optional<ActivatedSocket> SocketFromSystemd() { return std::nullopt; }

}  // namespace daylimit
