#include "web/server/installed_paths.h"

#include "web/link/channel_protocol.h"

namespace daylimit {

// The guard's run folder, as its unit's RuntimeDirectory= makes it.
std::string DefaultChannel() { return std::string("/run/daylimit/") + kChannelSocketName; }

}  // namespace daylimit
