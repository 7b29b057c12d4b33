// daylimit-web's command line and the Host names it gives the page.
#include <gtest/gtest.h>

#include <algorithm>

#include "web/server/allowed_hosts.h"
#include "web/server/server_options.h"

namespace daylimit {
namespace {

TEST(ServerOptionsTest, ListenAddressesAreReadOrRefused) {
  static constexpr struct {
    const char* text;
    const char* address;  // nullptr: refused
    int port;
  } kCases[] = {
      {"127.0.0.1:8427", "127.0.0.1", 8427},
      {"[::1]:8427", "::1", 8427},
      {"[::]:0", "::", 0},
      {"0.0.0.0:65535", "0.0.0.0", 65535},
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {"127.0.0.1", nullptr, 0},
      {":8427", nullptr, 0},
      {"[::1:8427", nullptr, 0},
      {"[]:8427", nullptr, 0},
      {"127.0.0.1:84a7", nullptr, 0},
      {"127.0.0.1:-1", nullptr, 0},
      {"127.0.0.1:0000008427", nullptr, 0},
  };
  for (const auto& [text, address, port] : kCases) {
    SCOPED_TRACE(text);
    if (address == nullptr) {
      EXPECT_THROW(ParseListenAddress(text), OptionError);
      continue;
    }
    ListenAddress listen = ParseListenAddress(text);
    EXPECT_EQ(listen.address, address);
    EXPECT_EQ(listen.port, port);
  }
}

TEST(ServerOptionsTest, TheProductRunsWithNoneAndATestNamesItsOwn) {
  ServerOptions none = ParseServerOptions({});
  EXPECT_TRUE(none.listen.empty());
  EXPECT_TRUE(none.channel.empty());
  EXPECT_TRUE(none.cert_folder.empty());
  EXPECT_EQ(none.idle_seconds, -1);

  ServerOptions test = ParseServerOptions(
      {"--listen", "127.0.0.1:0", "--channel", "/tmp/x/web.sock", "--cert-folder", "/tmp/x/web", "--idle-seconds", "3"});
  EXPECT_EQ(test.listen, "127.0.0.1:0");
  EXPECT_EQ(test.channel, "/tmp/x/web.sock");
  EXPECT_EQ(test.cert_folder, "/tmp/x/web");
  EXPECT_EQ(test.idle_seconds, 3);

  // What the Windows guard's web on runs.
  EXPECT_EQ(ParseServerOptions({"--make-certificate", "C:\\ProgramData\\daylimit\\web"}).make_certificate,
            "C:\\ProgramData\\daylimit\\web");
  EXPECT_TRUE(test.make_certificate.empty());

  static const std::vector<std::string> kRefused[] = {
      {"--listen"}, {"--port", "8427"}, {"--listen", "nowhere"}, {"--idle-seconds", "-1"},
      {"--idle-seconds", "999999"}, {"127.0.0.1:8427"}, {"--make-certificate"}, {"--make-certificate", ""},
      {"--make-certificate", "/tmp/x/web", "--listen", "127.0.0.1:0"},
      {"--cert-folder", "/tmp/x/web", "--make-certificate", "/tmp/x/web"},
  };
  for (const auto& arguments : kRefused) {
    SCOPED_TRACE(arguments.front());
    EXPECT_THROW(ParseServerOptions(arguments), OptionError);
  }
}

TEST(AllowedHostsTest, TheComputersNamesAndAddressesAndNothingElse) {
  std::vector<std::string> hosts = AllowedHosts({"Study-PC", {"192.168.1.20", "fe80::1%eth0", "2001:db8::7"}});
  static constexpr const char* kAllowed[] = {"study-pc", "study-pc.local", "localhost", "127.0.0.1",
                                             "[::1]", "192.168.1.20", "[fe80::1]", "[2001:db8::7]"};
  for (const char* host : kAllowed) {
    SCOPED_TRACE(host);
    EXPECT_EQ(std::count(hosts.begin(), hosts.end(), host), 1);
  }
  EXPECT_EQ(hosts.size(), std::size(kAllowed));
}

}  // namespace
}  // namespace daylimit
