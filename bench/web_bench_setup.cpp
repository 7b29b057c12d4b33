// What the page's benchmark needs made before it runs, with the product's
// own code: web_bench_setup certificate FOLDER (as `web on` makes it) or
// web_bench_setup pair STATE_FOLDER (as `web pair` opens one; prints the code).
#include <ctime>
#include <iostream>
#include <string>

#include "guard/files/guard_paths.h"
#include "guard/files/web_devices.h"
#include "platform/native_system.h"
#include "web/tls/certificate_folder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: web_bench_setup certificate FOLDER | pair STATE_FOLDER\n";
    return 2;
  }
  try {
    const std::string verb = argv[1], folder = argv[2];
    if (verb == "certificate") {
      std::cout << daylimit::EnsureCertificate(folder, {"localhost", {"127.0.0.1"}}, std::time(nullptr)).fingerprint
                << '\n';
      return 0;
    }
    if (verb == "pair") {
      daylimit::NativeSystem system;
      std::cout << daylimit::NewPairing(system, folder + "/" + daylimit::kWebPairingFileName, std::time(nullptr))
                << '\n';
      return 0;
    }
    std::cerr << "unknown verb " << verb << '\n';
    return 2;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
}
