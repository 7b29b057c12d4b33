// The Unix side under Wine, for test fixtures that need what Windows gives a
// test no way to make (an immutable file, a small full volume): the Unix
// name of a file, and a Unix program started without waiting for it.
#pragma once

#include <string>

namespace daylimit::testing {

// The Unix path of a Windows path; empty when not under Wine.
std::string WineUnixName(const std::string& name);

// Starts a Unix program (a command line whose program is a Z:\ path). Wine
// does not wait for it: wait for its effect.
bool StartUnixCommand(std::string command);

}  // namespace daylimit::testing
