// The paired devices and the pairing code as the guard keeps them, in its
// own folder: web-pairing.txt and web-devices.txt beside its record, which
// only root or an administrator may read.
#pragma once

#include <functional>
#include <string>

#include "guard/channel/channel_calls.h"

namespace daylimit {

class GuardChannelDevices : public ChannelDevices {
 public:
  // state_folder: the guard's; utc_now: UTC seconds now.
  GuardChannelDevices(System& system, std::string state_folder, std::function<std::int64_t()> utc_now);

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
