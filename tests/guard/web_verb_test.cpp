// daylimit-guard web against the guard's files in a sandbox and a switch
// that writes down what it was asked: who may use it, the link and the
// code it prints (which then pairs once), the devices, what off closes.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "guard/cli/command_line.h"
#include "guard/cli/guard_verbs.h"
#include "guard/cli/qr_text.h"
#include "guard/files/guard_texts.h"
#include "guard/files/web_devices.h"
#include "guard/time/calendar.h"
#include "platform/native_system.h"
#include "support/sandbox.h"

namespace daylimit {
namespace {

constexpr std::int64_t kNow = 1709640000;  // UTC seconds: 2024-03-05 12:00 UTC, 13:00 for the guard
constexpr const char* kFingerprint = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";

class RecordingWebSwitch : public WebSwitch {
 public:
  bool IsOn() override { return on; }
  void TurnOn() override {
    asked.push_back("on");
    on = true;
  }
  void TurnOff() override {
    asked.push_back("off");
    on = false;
  }
  std::string MakeCertificate(const std::string& folder, std::int64_t now_utc) override {
    asked.push_back("certificate " + folder + " " + std::to_string(now_utc));
    made = true;
    return kFingerprint;
  }
  std::string CertificateFingerprint(const std::string&) override { return made ? kFingerprint : ""; }
  std::string HostName() override { return host; }
  std::vector<std::string> Addresses() override { return addresses; }

  bool on = false;
  bool made = false;
  std::string host = "study";
  std::vector<std::string> addresses = {"127.0.0.1", "::1", "fe80::1c2:3ff:fe44:5566", "192.168.1.20"};
  std::vector<std::string> asked;
};

class WebVerbTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    std::filesystem::create_directories("state");
    std::filesystem::create_directories("etc");
  }

  int Run(std::vector<const char*> arguments, bool chinese = false) {
    arguments.insert(arguments.begin(), "daylimit-guard");
    arguments.push_back("--state-dir");
    arguments.push_back("state");
    GuardOptions defaults;
    defaults.conf_path = "etc/conf.dat";
    const GuardOptions options = ParseGuardOptions(static_cast<int>(arguments.size()), arguments.data(), defaults);
    const GuardTime now{ParseIsoDate("2024-03-05").value(), 13 * 3600, kNow, 0, {}};
    VerbContext context{system_, GuardPathsOf(options, {"status", "notice"}), now, chinese, {}, {}, caller_, {},
                        &web_};
    const int code = RunGuardVerb(options, context);
    out_ = context.out;
    err_ = context.err;
    return code;
  }

  // The line of the output that starts so; empty when none does.
  std::string LineStarting(std::string_view start) const {
    std::istringstream lines(out_);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(start, 0) == 0) return line;
    return "";
  }

  // The code of the link web pair printed on a line of its own.
  std::string PairedCode() const {
    const std::string link = LineStarting("https://");
    const std::string::size_type at = link.find("/pair?code=");
    return at == std::string::npos ? "" : link.substr(at + 11);
  }

  NativeSystem system_;
  VerbCaller caller_;
  RecordingWebSwitch web_;
  std::string out_, err_;
};

// Only root or an administrator: the verb asks nothing of the system and
// writes nothing for anyone else.
TEST_F(WebVerbTest, EveryWebVerbIsRefusedToAChild) {
  caller_.parent = false;
  web_.on = true;
  web_.made = true;
  static constexpr std::array<std::array<const char*, 2>, 6> kVerbs = {
      {{"on", nullptr}, {"off", nullptr}, {"status", nullptr}, {"pair", nullptr}, {"devices", nullptr}, {"revoke", "abc"}}};
  for (const auto& [verb, argument] : kVerbs) {
    SCOPED_TRACE(verb);
    std::vector<const char*> arguments = {"web", verb};
    if (argument) arguments.push_back(argument);
    EXPECT_EQ(Run(arguments), kVerbRefused);
    EXPECT_EQ(err_, std::string("daylimit-guard web ") + verb +
                        ": only root or an administrator may manage the parent's page\n");
    EXPECT_EQ(out_, "");
  }
  EXPECT_TRUE(web_.asked.empty());
  EXPECT_FALSE(Exists("state/web-pairing.txt"));
}

TEST_F(WebVerbTest, BadWordsAreUsageErrors) {
  static constexpr std::array<std::array<const char*, 3>, 6> kCases = {{
      {"web", nullptr, nullptr},
      {"web", "start", nullptr},
      {"web", "revoke", nullptr},
      {"web", "on", "now"},
      {"web", "revoke", "a"},  // with a second ID below
      {"web", "status", "--account"},
  }};
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    const auto& [verb, first, second] = kCases[i];
    SCOPED_TRACE(i);
    std::vector<const char*> arguments = {verb};
    if (first) arguments.push_back(first);
    if (second) arguments.push_back(second);
    if (i == 4) arguments.push_back("b");
    if (i == 5) arguments.push_back("anna");
    EXPECT_EQ(Run(arguments), kVerbUsage);
    EXPECT_NE(err_.find("usage: daylimit-guard web on|off|status|pair|devices|revoke ID"), std::string::npos) << err_;
  }
  EXPECT_TRUE(web_.asked.empty());
}

TEST_F(WebVerbTest, OnMakesTheCertificateBesideConfDatAndStartsThePage) {
  ASSERT_EQ(Run({"web", "on"}), 0) << err_;
  EXPECT_EQ(web_.asked, (std::vector<std::string>{"certificate etc/web " + std::to_string(kNow), "on"}));
  // The address first, which a phone reaches without a name to look up; no
  // loopback, no link-local address.
  EXPECT_EQ(out_, std::string("the parent's page is on, on this computer's network:\n"
                              "  https://192.168.1.20:8427/\n"
                              "  https://study.local:8427/\n"
                              "certificate SHA-256 fingerprint: ") +
                      kFingerprint + "\npair a phone with: daylimit-guard web pair\n");
}

TEST_F(WebVerbTest, PairIsRefusedWhileThePageIsOff) {
  static constexpr std::array<std::array<bool, 2>, 3> kStates = {{{false, false}, {true, false}, {false, true}}};
  for (const auto& [made, on] : kStates) {
    SCOPED_TRACE(std::to_string(made) + " " + std::to_string(on));
    web_.made = made;
    web_.on = on;
    EXPECT_EQ(Run({"web", "pair"}), kVerbFailed);
    EXPECT_EQ(err_, "daylimit-guard web pair: the parent's page is off: turn it on first with daylimit-guard web on\n");
    EXPECT_FALSE(Exists("state/web-pairing.txt"));
  }
}

// The link on a line of its own holds a code that pairs one phone, once;
// the QR code and the fingerprint are beside it.
TEST_F(WebVerbTest, PairPrintsALinkWhoseCodePairsOncePlusItsQrCodeAndTheFingerprint) {
  ASSERT_EQ(Run({"web", "on"}), 0);
  ASSERT_EQ(Run({"web", "pair"}), 0) << err_;
  const std::string link = LineStarting("https://");
  const std::string code = PairedCode();
  ASSERT_EQ(code.size(), kCodeLength) << out_;
  EXPECT_EQ(link, "https://192.168.1.20:8427/pair?code=" + code);
  EXPECT_NE(out_.find(QrText(link)), std::string::npos) << out_;
  EXPECT_NE(out_.find("(valid 10 minutes, once)"), std::string::npos) << out_;
  EXPECT_EQ(LineStarting("certificate"), std::string("certificate SHA-256 fingerprint: ") + kFingerprint);
  EXPECT_EQ(ReadBytes("state/web-pairing.txt").find(code), std::string::npos);

  const PairAnswer paired = TryPair(system_, "state/web-pairing.txt", "state/web-devices.txt", code, "Mum's phone", kNow + 599);
  EXPECT_EQ(paired.result, PairResult::kPaired);
  EXPECT_EQ(TryPair(system_, "state/web-pairing.txt", "state/web-devices.txt", code, "Dad's phone", kNow + 599).result,
            PairResult::kClosed);
}

TEST_F(WebVerbTest, ANewPairingTakesThePlaceOfTheOneBefore) {
  ASSERT_EQ(Run({"web", "on"}), 0);
  ASSERT_EQ(Run({"web", "pair"}), 0);
  const std::string first = PairedCode();
  ASSERT_EQ(Run({"web", "pair"}), 0);
  const std::string second = PairedCode();
  ASSERT_NE(first, second);
  EXPECT_EQ(TryPair(system_, "state/web-pairing.txt", "state/web-devices.txt", first, "x", kNow + 1).result,
            PairResult::kWrongCode);
  EXPECT_EQ(TryPair(system_, "state/web-pairing.txt", "state/web-devices.txt", second, "x", kNow + 1).result,
            PairResult::kPaired);
}

TEST_F(WebVerbTest, DevicesListsEachPhoneAndRevokeDropsOne) {
  ASSERT_EQ(Run({"web", "devices"}), 0);
  EXPECT_EQ(out_, "no phone is paired (daylimit-guard web pair pairs one)\n");
  std::vector<PairedDevice> paired;
  for (const char* name : {"Mum's phone", "爸爸的手机"}) {
    ASSERT_EQ(Run({"web", "on"}), 0);
    ASSERT_EQ(Run({"web", "pair"}), 0);
    const PairAnswer answer =
        TryPair(system_, "state/web-pairing.txt", "state/web-devices.txt", PairedCode(), name, kNow - 86400 + 60);
    ASSERT_EQ(answer.result, PairResult::kPaired);
    paired.push_back(answer.device);
  }
  ASSERT_EQ(Run({"web", "devices"}), 0);
  const std::size_t id = std::max<std::size_t>(2, std::max(paired[0].id.size(), paired[1].id.size())) + 2;
  const auto column = [&](std::string text, std::size_t width) { return Padded(std::move(text), width); };
  // Paired a day and a minute ago, in the guard's time: UTC+1.
  EXPECT_EQ(out_, column("ID", id) + column("name", 13) + "paired\n" + column(paired[0].id, id) +
                      column("Mum's phone", 13) + "2024-03-04 13:01\n" + column(paired[1].id, id) +
                      column("爸爸的手机", 13) + "2024-03-04 13:01\n");

  ASSERT_EQ(Run({"web", "revoke", paired[0].id.c_str()}), 0) << err_;
  EXPECT_EQ(out_, "revoked " + paired[0].id + " (Mum's phone): the page refuses it from its next request\n");
  const std::vector<PairedDevice> left = ReadDevices(system_, "state/web-devices.txt");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, paired[1].id);

  EXPECT_EQ(Run({"web", "revoke", paired[0].id.c_str()}), kVerbUsage);
  EXPECT_NE(err_.find("no paired phone has the ID " + paired[0].id), std::string::npos) << err_;
}

// Off ends the service and the code given out; the phones stay paired.
TEST_F(WebVerbTest, OffStopsThePageAndClosesAnOpenPairing) {
  ASSERT_EQ(Run({"web", "on"}), 0);
  ASSERT_EQ(Run({"web", "pair"}), 0);
  const std::string code = PairedCode();
  ASSERT_EQ(Run({"web", "off"}), 0) << err_;
  EXPECT_EQ(web_.asked.back(), "off");
  EXPECT_FALSE(web_.on);
  EXPECT_EQ(TryPair(system_, "state/web-pairing.txt", "state/web-devices.txt", code, "x", kNow + 1).result,
            PairResult::kClosed);
  EXPECT_EQ(out_.rfind("the parent's page is off: nothing listens on port 8427", 0), 0u) << out_;
}

TEST_F(WebVerbTest, StatusSaysOnOrOffTheLinksTheFingerprintAndThePhones) {
  ASSERT_EQ(Run({"web", "status"}), 0);
  EXPECT_EQ(out_, "the parent's page: off (daylimit-guard web on turns it on)\npaired phones: 0 (daylimit-guard web devices)\n");
  web_.addresses = {"10.0.0.7", "2001:db8::7", "169.254.3.4", "10.0.0.7"};
  ASSERT_EQ(Run({"web", "on"}), 0);
  ASSERT_EQ(Run({"web", "status"}, true), 0);
  EXPECT_EQ(out_, std::string("家长页面：已开启\n"
                              "  https://10.0.0.7:8427/\n"
                              "  https://study.local:8427/\n"
                              "  https://[2001:db8::7]:8427/\n"
                              "证书 SHA-256 指纹：") +
                      kFingerprint + "\n已配对的手机：0 部（daylimit-guard web devices）\n");
}

// Where the guard's folder refuses the caller, the system decides: refused
// like grant, not a fault.
TEST_F(WebVerbTest, AGuardsFolderThatRefusesTheCallerRefusesTheVerb) {
  ASSERT_EQ(Run({"web", "on"}), 0);
  if (!MakeReadOnly("state")) GTEST_SKIP() << "this system cannot make a folder refuse the current user";
  EXPECT_EQ(Run({"web", "pair"}), kVerbRefused);
  EXPECT_EQ(err_.rfind("daylimit-guard web pair: only root or an administrator may manage the parent's page (", 0), 0u)
      << err_;
}

// The QR code read back from its half blocks: a square of modules with the
// three finder patterns in their corners and the quiet zone all round.
TEST(QrTextTest, HalfBlocksDrawTheCodesModulesTwoRowsALine) {
  const std::string text = QrText("https://192.168.1.20:8427/pair?code=ABCDEFGHJK");
  std::vector<std::vector<bool>> light;  // rows of modules, quiet zone included
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<bool> top, bottom;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        top.push_back(false), bottom.push_back(false), ++i;
        continue;
      }
      const std::string block = line.substr(i, 3);
      ASSERT_TRUE(block == "\u2588" || block == "\u2580" || block == "\u2584") << line;
      top.push_back(block != "\u2584");
      bottom.push_back(block != "\u2580");
      i += 3;
    }
    light.push_back(top);
    light.push_back(bottom);
  }
  const std::size_t side = light.front().size();
  ASSERT_GE(side, 21u + 4u);
  const std::size_t width = side - 4;  // two modules of quiet zone each side
  ASSERT_EQ((width - 21) % 4, 0u) << "a QR code is 21, 25, 29... modules wide";
  ASSERT_GE(light.size(), side);  // the last line's lower half may be one more quiet row
  for (const auto& row : light) ASSERT_EQ(row.size(), side);
  const auto dark = [&](std::size_t row, std::size_t column) { return !light[row + 2][column + 2]; };
  for (const auto& [top, left] : std::array<std::pair<std::size_t, std::size_t>, 3>{
           {{0, 0}, {0, width - 7}, {width - 7, 0}}}) {
    SCOPED_TRACE(std::to_string(top) + "," + std::to_string(left));
    for (std::size_t r = 0; r < 7; ++r) {
      for (std::size_t c = 0; c < 7; ++c) {
        const bool ring = r == 0 || r == 6 || c == 0 || c == 6;
        const bool core = r >= 2 && r <= 4 && c >= 2 && c <= 4;
        EXPECT_EQ(dark(top + r, left + c), ring || core) << r << "," << c;
      }
    }
  }
  for (std::size_t i = 0; i < side; ++i) {
    EXPECT_TRUE(light[0][i] && light[1][i] && light[i][0] && light[i][1] && light[i][side - 1] && light[side - 1][i]);
  }
}

}  // namespace
}  // namespace daylimit
