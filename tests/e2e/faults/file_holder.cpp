// Holds a file open from another Windows process, for the fault tests under
// Wine: the way another program keeping a usage file open looks to daylimit.
//
//   file_holder PATH read     opens PATH for reading, sharing reading only
//   file_holder PATH write    opens PATH for reading and writing, sharing nothing
//
// Prints "held" once the file is open, then keeps it until its standard input
// ends, and exits 0. Prints "error=CODE" and exits 1 when it cannot open it.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "read") != 0 && std::strcmp(argv[2], "write") != 0)) {
    std::fprintf(stderr, "usage: file_holder PATH read|write\n");
    return 64;
  }
  const bool write = std::strcmp(argv[2], "write") == 0;
  const DWORD access = write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const DWORD share = write ? 0 : FILE_SHARE_READ;
  const HANDLE file =
      ::CreateFileA(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("error=%lu\n", static_cast<unsigned long>(::GetLastError()));
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);

  char buffer[256];
  DWORD got = 0;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  while (::ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got != 0) {
  }
  ::CloseHandle(file);
  return 0;
}
