// The program on the platform it is built for: the application, Form1 and
// the message loop. Returns the process's exit code.
#pragma once

namespace daylimit {

int RunProgram(int argc, char** argv);

}  // namespace daylimit
