#include "web/server/web_program.h"

#include <openssl/crypto.h>

#include <ctime>
#include <iostream>

#include "web/link/channel_link.h"
#include "web/page/web_site.h"
#include "web/server/allowed_hosts.h"
#include "web/server/installed_paths.h"
#include "web/tls/certificate_folder.h"
#include "web/tls/local_names.h"

namespace daylimit {

namespace {

constexpr int kIdleSecondsWhenActivated = 300;

void Log(const std::string& line) { std::cerr << line << '\n' << std::flush; }


}  // namespace

int RunWebProgram(const std::vector<std::string>& arguments, const std::function<void(HttpsServer&)>& started) {
  ServerOptions options;
  try {
    options = ParseServerOptions(arguments);
  } catch (const OptionError& error) {
    std::cerr << "daylimit-web: " << error.what() << '\n' << kServerUsage;
    return 2;
  }
  if (options.help) {
    std::cout << kServerUsage;
    return 0;
  }
  if (!options.make_certificate.empty()) {
    try {
      const CertificateFacts made = EnsureCertificate(options.make_certificate, ThisComputersNames(),
                                                      static_cast<std::int64_t>(std::time(nullptr)));
      std::cout << made.fingerprint << '\n' << std::flush;
      return 0;
    } catch (const std::exception& error) {
      Log("daylimit-web: cannot make the certificate in " + options.make_certificate + ": " + error.what());
      return 1;
    }
  }
  try {
    ServerSettings settings;
    settings.activated = SocketFromSystemd();
    if (!settings.activated) {
      if (options.listen.empty()) {
        std::cerr << "daylimit-web: no socket from systemd and no --listen\n" << kServerUsage;
        return 2;
      }
      settings.listen = ParseListenAddress(options.listen);
    }
    settings.idle_seconds = options.idle_seconds >= 0 ? options.idle_seconds
                            : settings.activated      ? kIdleSecondsWhenActivated
                                                      : 0;
    std::string folder = options.cert_folder.empty() ? DefaultCertificateFolder() : options.cert_folder;
    try {
      settings.certificate = ReadCertificateFolder(folder);
    } catch (const IoError& error) {
      Log("daylimit-web: cannot read the certificate in " + folder + " (" + error.what() +
          "); `daylimit-guard web on` makes it");
      return 1;
    }
    HttpsServer server(settings, Log);
    // The key now lives in OpenSSL's context alone.
    OPENSSL_cleanse(settings.certificate.key.data(), settings.certificate.key.size());
    // The names it answers to are read once, at the start: a socket-
    // activated server lives minutes, and a new address is served by the
    // next one.
    std::vector<std::string> hosts = AllowedHosts(ThisComputersNames());
    ChannelLink guard(options.channel.empty() ? DefaultChannel() : options.channel);
    WebSite site(guard, hosts, server.port(), [] { return static_cast<std::int64_t>(std::time(nullptr)); });
    server.SetPage([&site](const WebRequest& request) { return site.Handle(request); });
    Log("serving on port " + std::to_string(server.port()) +
        (settings.idle_seconds > 0 ? ", ending after " + std::to_string(settings.idle_seconds) + " idle s" : ""));
    if (started) started(server);
    server.Run();
    return 0;
  } catch (const std::exception& error) {
    Log(std::string("daylimit-web: ") + error.what());
    return 1;
  }
}

}  // namespace daylimit
