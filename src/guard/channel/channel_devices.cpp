#include "guard/channel/channel_devices.h"

#include "guard/files/web_devices.h"

namespace daylimit {

GuardChannelDevices::GuardChannelDevices(System& system, const GuardPaths& paths,
                                         std::function<std::int64_t()> utc_now)
    : system_(system), pairing_(paths.web_pairing), devices_(paths.web_devices), utc_now_(std::move(utc_now)) {}

PairAnswer GuardChannelDevices::Pair(const std::string& code, const std::string& device_name) {
  return TryPair(system_, pairing_, devices_, code, device_name, utc_now_());
}

std::optional<PairedDevice> GuardChannelDevices::Device(const std::string& token) {
  return FindDevice(system_, devices_, token);
}

std::vector<PairedDevice> GuardChannelDevices::Devices() { return ReadDevices(system_, devices_); }

bool GuardChannelDevices::Revoke(const std::string& id) { return RevokeDevice(system_, devices_, id); }

}  // namespace daylimit
