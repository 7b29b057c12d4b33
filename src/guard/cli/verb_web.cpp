// daylimit-guard web on|off|status|pair|devices|revoke ID: the parent's page
// on the phone. Off until the parent turns it on; `on` makes the page's
// certificate the first time and starts the service, `pair` opens a pairing
// for ten minutes and one phone, with the link as text and as a QR code and
// the certificate's fingerprint beside it, so that the parent can tell this
// computer's page from another's when the phone warns of a certificate it
// does not know. The pairing and the devices are files in the guard's own
// folder, which only root or an administrator may read or write; the
// service is the system's to switch, which refuses anyone else as well.
#include <algorithm>
#include <cctype>

#include "guard/cli/guard_verbs.h"
#include "guard/cli/qr_text.h"
#include "guard/cli/web_switch.h"
#include "guard/files/guard_texts.h"
#include "guard/files/web_devices.h"
#include "guard/time/calendar.h"
#include "usage/errors.h"

namespace daylimit {

namespace {

constexpr int kPagePort = 8427;

// The page's certificate lies beside conf.dat, as the rules do:
// /etc/daylimit/web, %ProgramData%\daylimit\web.
std::string CertificateFolderOf(const std::string& conf) {
  const std::size_t slash = conf.find_last_of("/\\");
  if (slash == std::string::npos) return "web";
  return conf.substr(0, slash + 1) + "web";
}

bool StartsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// Where a phone on the home network finds the page, the likeliest first:
// an IPv4 address (no name to resolve, as on most home networks), then
// NAME.local, then a global IPv6 address. Not the loopback's, nor a link's
// own (169.254.*, fe80::, which need the interface named).
std::vector<std::string> PageHosts(WebSwitch& web) {
  std::vector<std::string> four, six;
  for (const std::string& address : web.Addresses()) {
    if (address.find(':') == std::string::npos) {
      if (!StartsWith(address, "127.") && !StartsWith(address, "169.254.") && address != "0.0.0.0")
        four.push_back(address);
    } else {
      std::string lower = address;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lower != "::1" && !StartsWith(lower, "fe80:") && lower.find('%') == std::string::npos)
        six.push_back("[" + address + "]");
    }
  }
  std::vector<std::string> all = four;
  const std::string host = web.HostName();
  if (!host.empty() && host != "localhost") all.push_back(host + ".local");
  all.insert(all.end(), six.begin(), six.end());
  // An address two interfaces share is one way to the page.
  std::vector<std::string> hosts;
  for (const std::string& each : all)
    if (std::find(hosts.begin(), hosts.end(), each) == hosts.end()) hosts.push_back(each);
  if (hosts.empty()) hosts.push_back("localhost");
  return hosts;
}

std::string PageUrl(const std::string& host) { return "https://" + host + ":" + std::to_string(kPagePort) + "/"; }

std::string FingerprintLine(const std::string& fingerprint, bool chinese) {
  return (chinese ? "证书 SHA-256 指纹：" : "certificate SHA-256 fingerprint: ") + fingerprint + "\n";
}

// "2027-01-03 12:04" in the guard's own time: the UTC seconds moved by the
// guard's offset from UTC now.
std::string LocalTimeText(const GuardTime& now, std::int64_t utc_seconds) {
  const std::int64_t local_now = DayNumber(now.date) * 86400 + now.seconds_into_day;
  const std::int64_t local = utc_seconds + (local_now - now.utc_seconds);
  std::int64_t day = local / 86400;
  std::int64_t seconds = local % 86400;
  if (seconds < 0) seconds += 86400, --day;
  const auto two = [](std::int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); };
  return IsoDateText(DateOfDayNumber(day)) + " " + two(seconds / 3600) + ":" + two(seconds / 60 % 60);
}

struct WebCall {
  VerbContext& context;
  WebSwitch& web;
  const std::string folder;  // the certificate's
  bool chinese() const { return context.chinese; }
  void Say(const std::string& english, const std::string& chinese) {
    context.out += (context.chinese ? chinese : english) + "\n";
  }
};

int TurnOn(WebCall& call) {
  const std::string fingerprint = call.web.MakeCertificate(call.folder, call.context.now.utc_seconds);
  call.web.TurnOn();
  const std::vector<std::string> hosts = PageHosts(call.web);
  call.Say("the parent's page is on, on this computer's network:", "家长页面已开启，在本机所在的网络上：");
  for (const std::string& host : hosts) call.context.out += "  " + PageUrl(host) + "\n";
  call.context.out += FingerprintLine(fingerprint, call.chinese());
  call.Say("pair a phone with: daylimit-guard web pair", "配对手机：daylimit-guard web pair");
  return 0;
}

int TurnOff(WebCall& call) {
  // A code given out but not yet used goes with the page.
  ClosePairing(call.context.system, call.context.paths.web_pairing);
  call.web.TurnOff();
  call.Say("the parent's page is off: nothing listens on port " + std::to_string(kPagePort) +
               "; paired phones stay paired for when it is on again (web devices, web revoke ID)",
           "家长页面已关闭：端口 " + std::to_string(kPagePort) +
               " 上不再有任何监听；已配对的手机仍然保留，再次开启时可用（web devices，web revoke ID）");
  return 0;
}

int SayStatus(WebCall& call) {
  const bool on = call.web.IsOn();
  const std::string fingerprint = call.web.CertificateFingerprint(call.folder);
  call.Say(on ? "the parent's page: on" : "the parent's page: off (daylimit-guard web on turns it on)",
           on ? "家长页面：已开启" : "家长页面：已关闭（daylimit-guard web on 可开启）");
  if (on) {
    for (const std::string& host : PageHosts(call.web)) call.context.out += "  " + PageUrl(host) + "\n";
  }
  if (!fingerprint.empty()) call.context.out += FingerprintLine(fingerprint, call.chinese());
  const std::size_t devices = ReadDevices(call.context.system, call.context.paths.web_devices).size();
  call.Say("paired phones: " + std::to_string(devices) + " (daylimit-guard web devices)",
           "已配对的手机：" + std::to_string(devices) + " 部（daylimit-guard web devices）");
  return 0;
}

int Pair(WebCall& call) {
  const std::string fingerprint = call.web.CertificateFingerprint(call.folder);
  if (fingerprint.empty() || !call.web.IsOn()) {
    call.context.err += call.chinese() ? "daylimit-guard web pair: 家长页面已关闭：请先运行 daylimit-guard web on\n"
                                       : "daylimit-guard web pair: the parent's page is off: turn it on first with "
                                         "daylimit-guard web on\n";
    return kVerbFailed;
  }
  const std::string code = NewPairing(call.context.system, call.context.paths.web_pairing, call.context.now.utc_seconds);
  const std::string link = "https://" + PageHosts(call.web).front() + ":" + std::to_string(kPagePort) +
                           "/pair?code=" + code;
  call.Say("Scan this with the parent's phone, or open the link on it (valid 10 minutes, once):",
           "用家长的手机扫描此二维码，或在手机上打开下面的链接（10 分钟内有效，仅可使用一次）：");
  call.context.out += QrText(link);
  call.context.out += link + "\n";
  call.context.out += FingerprintLine(fingerprint, call.chinese());
  call.Say("The phone warns that it does not know the page's certificate: go on only if it shows this fingerprint.",
           "手机会提示不认识页面的证书：只有当它显示的指纹与上面的一致时才继续。");
  return 0;
}

int ListDevices(WebCall& call) {
  const std::vector<PairedDevice> devices = ReadDevices(call.context.system, call.context.paths.web_devices);
  if (devices.empty()) {
    call.Say("no phone is paired (daylimit-guard web pair pairs one)",
             "没有已配对的手机（daylimit-guard web pair 可配对一部）");
    return 0;
  }
  const bool chinese = call.chinese();
  std::size_t id_width = DisplayWidth("ID"), name_width = DisplayWidth(chinese ? "名称" : "name");
  for (const PairedDevice& device : devices) {
    id_width = std::max(id_width, DisplayWidth(device.id));
    name_width = std::max(name_width, DisplayWidth(device.name));
  }
  call.context.out += Padded("ID", id_width + 2) + Padded(chinese ? "名称" : "name", name_width + 2) +
                      (chinese ? "配对时间" : "paired") + "\n";
  for (const PairedDevice& device : devices) {
    call.context.out += Padded(device.id, id_width + 2) + Padded(device.name, name_width + 2) +
                        LocalTimeText(call.context.now, device.paired_at) + "\n";
  }
  return 0;
}

int Revoke(WebCall& call, const std::string& id) {
  std::string name;
  for (const PairedDevice& device : ReadDevices(call.context.system, call.context.paths.web_devices))
    if (device.id == id) name = device.name;
  if (!RevokeDevice(call.context.system, call.context.paths.web_devices, id)) {
    throw UsageError("no paired phone has the ID " + id + " (daylimit-guard web devices lists them)");
  }
  call.Say("revoked " + id + " (" + name + "): the page refuses it from its next request",
           "已撤销 " + id + "（" + name + "）：页面从它的下一个请求起拒绝它");
  return 0;
}

}  // namespace

int WebVerb(VerbContext& context, const std::vector<std::string>& arguments) {
  static const char* const kWords[] = {"on", "off", "status", "pair", "devices", "revoke"};
  if (arguments.empty()) throw UsageError("give on, off, status, pair, devices or revoke ID");
  const std::string& word = arguments.front();
  if (std::find(std::begin(kWords), std::end(kWords), word) == std::end(kWords)) {
    throw UsageError("unknown web verb " + word + ": give on, off, status, pair, devices or revoke ID");
  }
  if (word == "revoke" && arguments.size() != 2) throw UsageError("revoke takes the ID of one phone (web devices)");
  if (word != "revoke" && arguments.size() != 1) throw UsageError(word + " takes no arguments, not " + arguments[1]);
  if (!context.account.empty()) throw UsageError("the page is the computer's: web takes no --account");

  const bool chinese = context.chinese;
  const auto refused = [&](const std::string& why) {
    context.err += chinese ? "daylimit-guard web " + word + ": 只有管理员（root）才能管理家长页面" +
                                 (why.empty() ? "" : "（" + why + "）") + "\n"
                           : "daylimit-guard web " + word + ": only root or an administrator may manage the parent's page" +
                                 (why.empty() ? "" : " (" + why + ")") + "\n";
    return kVerbRefused;
  };
  if (!context.caller.parent) return refused("");
  if (!context.web) {
    context.err += "daylimit-guard web " + word + ": this build cannot switch the page\n";
    return kVerbFailed;
  }
  WebCall call{context, *context.web, CertificateFolderOf(context.paths.conf)};
  try {
    if (word == "on") return TurnOn(call);
    if (word == "off") return TurnOff(call);
    if (word == "status") return SayStatus(call);
    if (word == "pair") return Pair(call);
    if (word == "devices") return ListDevices(call);
    return Revoke(call, arguments[1]);
  } catch (const IoError& error) {
    // The guard's folder and the certificate's are the system's to refuse.
    if (error.code() == IoError::kAccessDenied) return refused(error.what());
    context.err += "daylimit-guard web " + word + ": " + error.what() + "\n";
    return kVerbFailed;
  } catch (const UsageError&) {
    throw;
  } catch (const Error& error) {
    context.err += "daylimit-guard web " + word + ": " + error.what() + "\n";
    return kVerbFailed;
  }
}

}  // namespace daylimit
