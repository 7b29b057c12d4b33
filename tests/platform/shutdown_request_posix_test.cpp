#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/native_system.h"
#include "support/sandbox.h"
#include "usage/usage_clock.h"

namespace daylimit {
namespace {

class ShutdownRequestTest : public testing::SandboxTest {};

TEST_F(ShutdownRequestTest, StartsTheToolWithPowerOffInOneMinuteAndTheWarning) {
  NativeSystem system;
  const auto started = std::chrono::steady_clock::now();
  system.RequestShutdown(nullptr, kShutdownWarning);
  // Not waited for: the request returns before the tool has done anything.
  while (!Exists("shutdown-request.txt") && std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadBytes("shutdown-request.txt"), "-P\n+1\n今天的时间已经用完！请保存文件，一分钟后关机。\n");
}

}  // namespace
}  // namespace daylimit
