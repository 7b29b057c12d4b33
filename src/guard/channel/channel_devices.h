// The paired devices and the pairing code as the guard keeps them, in its
// own folder (web-pairing.txt, web-devices.txt), which only root or an
// administrator may read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "guard/channel/channel_calls.h"
#include "guard/files/guard_paths.h"

namespace daylimit {

class GuardChannelDevices : public ChannelDevices {
 public:
  // utc_now: UTC seconds now, for the pairing code's expiry.
  GuardChannelDevices(System& system, const GuardPaths& paths, std::function<std::int64_t()> utc_now);

  PairAnswer Pair(const std::string& code, const std::string& device_name) override;
  std::optional<PairedDevice> Device(const std::string& token) override;
  std::vector<PairedDevice> Devices() override;
  bool Revoke(const std::string& id) override;

 private:
  System& system_;
  std::string pairing_;
  std::string devices_;
  std::function<std::int64_t()> utc_now_;
};

}  // namespace daylimit
