#include "web/server/installed_paths.h"

#include "web/link/channel_protocol.h"

namespace daylimit {

std::string DefaultChannel() { return kChannelPipeName; }

}  // namespace daylimit
