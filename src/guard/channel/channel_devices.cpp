#include "guard/channel/channel_devices.h"

namespace daylimit {

GuardChannelDevices::GuardChannelDevices(System& system, std::string state_folder,
                                         std::function<std::int64_t()> utc_now)
    : system_(system),
      pairing_(state_folder + "/web-pairing.txt"),
      devices_(state_folder + "/web-devices.txt"),
      utc_now_(std::move(utc_now)) {}

PairAnswer GuardChannelDevices::Pair(const std::string&, const std::string&) {
  PairAnswer answer;
  answer.result = PairResult::kClosed;
  return answer;
}

std::optional<PairedDevice> GuardChannelDevices::Device(const std::string&) { return std::nullopt; }

std::vector<PairedDevice> GuardChannelDevices::Devices() { return {}; }

bool GuardChannelDevices::Revoke(const std::string&) { return false; }

}  // namespace daylimit
