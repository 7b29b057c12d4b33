// Makes the page's certificate in a test's own folder, as `web on` would
// in /etc/daylimit/web: make_test_certificate FOLDER. Prints its fingerprint.
#include <ctime>
#include <iostream>

#include "web/tls/certificate_folder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_test_certificate FOLDER\n";
    return 2;
  }
  try {
    daylimit::CertificateNames names{"localhost", {"127.0.0.1"}};
    std::cout << daylimit::EnsureCertificate(argv[1], names, std::time(nullptr)).fingerprint << '\n';
    return 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
}
