// daylimit: shows how long the computer has run today and shuts it down at
// the daily limit.
#include "window/program.h"

int main(int argc, char** argv) { return daylimit::RunProgram(argc, argv); }
