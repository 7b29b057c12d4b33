// daylimit-guard: enforces the daily limit as a root daemon or a Windows
// service, beside the status window.
#include "guard/cli/guard_program.h"

int main(int argc, char** argv) { return daylimit::RunGuardProgram(argc, argv); }
