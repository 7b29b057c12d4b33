// A build without the devices' file (no OpenSSL for it): the pairing stays
// closed and no device is known, so the page lets nobody in.
#include "guard/channel/channel_devices.h"

namespace daylimit {

GuardChannelDevices::GuardChannelDevices(System& system, const GuardPaths& paths,
                                         std::function<std::int64_t()> utc_now)
    : system_(system), pairing_(paths.web_pairing), devices_(paths.web_devices), utc_now_(std::move(utc_now)) {}

PairAnswer GuardChannelDevices::Pair(const std::string&, const std::string&) {
  PairAnswer answer;
  answer.result = PairResult::kClosed;
  return answer;
}

std::optional<PairedDevice> GuardChannelDevices::Device(const std::string&) { return std::nullopt; }

std::vector<PairedDevice> GuardChannelDevices::Devices() { return {}; }

bool GuardChannelDevices::Revoke(const std::string&) { return false; }

}  // namespace daylimit
