#include "guard/files/web_devices.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_system.h"
#include "support/sandbox.h"

namespace daylimit {
namespace {

constexpr std::int64_t kNow = 1800000000;
constexpr const char* kPairing = "web-pairing.txt";
constexpr const char* kDevices = "web-devices.txt";

class WebDevicesTest : public testing::SandboxTest {
 protected:
  PairAnswer Pair(const std::string& code, std::int64_t at = kNow + 10, const std::string& name = "Mum's phone") {
    return TryPair(system_, kPairing, kDevices, code, name, at);
  }
  testing::FakeSystem system_;
};

// A wrong code of the same shape as the right one.
std::string OtherCode(const std::string& code) {
  std::string other = code;
  other[0] = other[0] == 'A' ? 'B' : 'A';
  return other;
}

TEST_F(WebDevicesTest, TheCodeIsOfTheAlphabetAndOnlyItsHashIsWritten) {
  const std::string code = NewPairing(system_, kPairing, kNow);
  ASSERT_EQ(code.size(), kCodeLength);
  EXPECT_EQ(code.find_first_not_of(kCodeAlphabet), std::string::npos) << code;
  const std::string file = ReadBytes(kPairing);
  EXPECT_EQ(file.find(code), std::string::npos) << file;
  EXPECT_NE(file.find(Sha256Hex(code)), std::string::npos) << file;
  EXPECT_NE(NewPairing(system_, kPairing, kNow), code);  // 50 bits: a repeat would be a broken generator
}

TEST_F(WebDevicesTest, TheRightCodePairsOnceAndGivesAFreshTokenKeptOnlyAsItsHash) {
  const std::string code = NewPairing(system_, kPairing, kNow);
  const PairAnswer paired = Pair(code);
  ASSERT_EQ(paired.result, PairResult::kPaired);
  EXPECT_EQ(paired.token.size(), 43u);  // 32 bytes, base64url unpadded
  EXPECT_EQ(paired.token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(paired.device.name, "Mum's phone");
  EXPECT_EQ(paired.device.paired_at, kNow + 10);
  EXPECT_FALSE(paired.device.id.empty());
  EXPECT_GE(paired.device.csrf.size(), 22u);

  const std::string file = ReadBytes(kDevices);
  EXPECT_EQ(file.find(paired.token), std::string::npos) << file;
  EXPECT_NE(file.find(Sha256Hex(paired.token)), std::string::npos) << file;

  EXPECT_EQ(Pair(code).result, PairResult::kClosed);  // used
  ASSERT_EQ(ReadDevices(system_, kDevices).size(), 1u);
}

TEST_F(WebDevicesTest, ACodeTypedInSmallLettersOrWithDashesIsTheSame) {
  const std::string code = NewPairing(system_, kPairing, kNow);
  std::string typed;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i == 5) typed += '-';
    typed += static_cast<char>(code[i] >= 'A' && code[i] <= 'Z' ? code[i] - 'A' + 'a' : code[i]);
  }
  EXPECT_EQ(Pair(typed).result, PairResult::kPaired) << typed;
}

TEST_F(WebDevicesTest, ACodeIsGoodForTenMinutes) {
  static constexpr std::array kCases{
      std::pair{std::int64_t{0}, PairResult::kPaired},
      std::pair{std::int64_t{599}, PairResult::kPaired},
      std::pair{std::int64_t{600}, PairResult::kExpired},
      std::pair{std::int64_t{86400}, PairResult::kExpired},
  };
  for (const auto& [after, result] : kCases) {
    SCOPED_TRACE(after);
    const std::string code = NewPairing(system_, kPairing, kNow);
    EXPECT_EQ(Pair(code, kNow + after).result, result);
  }
}

TEST_F(WebDevicesTest, AWrongCodeAfterTheTimeIsNotCountedAgainstTheParent) {
  const std::string code = NewPairing(system_, kPairing, kNow);
  EXPECT_EQ(Pair(OtherCode(code), kNow + kPairingSeconds).result, PairResult::kExpired);
  EXPECT_EQ(ParsePairing(ReadBytes(kPairing))->wrong, 0);
}

TEST_F(WebDevicesTest, TheFifthWrongCodeClosesThePairingUntilAnother) {
  const std::string code = NewPairing(system_, kPairing, kNow);
  for (int wrong = 1; wrong < kMostWrongCodes; ++wrong) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(Pair(OtherCode(code)).result, PairResult::kWrongCode);
  }
  EXPECT_EQ(Pair(OtherCode(code)).result, PairResult::kClosed);  // the fifth closes it
  EXPECT_EQ(Pair(code).result, PairResult::kClosed);  // the right one too, now
  EXPECT_EQ(Pair(OtherCode(code)).result, PairResult::kClosed);
  EXPECT_EQ(ParsePairing(ReadBytes(kPairing))->wrong, kMostWrongCodes);  // no longer counted
  EXPECT_TRUE(ReadDevices(system_, kDevices).empty());

  const std::string again = NewPairing(system_, kPairing, kNow + 60);
  EXPECT_EQ(Pair(again, kNow + 70).result, PairResult::kPaired);
}

TEST_F(WebDevicesTest, WithoutAPairingOrAfterItIsClosedNoCodePairs) {
  EXPECT_EQ(Pair("ABCDEFGHJK").result, PairResult::kClosed);
  const std::string code = NewPairing(system_, kPairing, kNow);
  ClosePairing(system_, kPairing);
  EXPECT_EQ(Pair(code).result, PairResult::kClosed);
  WriteBytes(kPairing, "not a pairing\r\n");
  EXPECT_EQ(Pair(code).result, PairResult::kClosed);
}

TEST_F(WebDevicesTest, ATokenFindsItsDeviceUntilRevoked) {
  const PairAnswer mum = Pair(NewPairing(system_, kPairing, kNow), kNow + 1, "Mum");
  const PairAnswer dad = Pair(NewPairing(system_, kPairing, kNow), kNow + 2, "Dad");
  ASSERT_EQ(mum.result, PairResult::kPaired);
  ASSERT_EQ(dad.result, PairResult::kPaired);
  EXPECT_NE(mum.device.id, dad.device.id);
  EXPECT_NE(mum.device.csrf, dad.device.csrf);

  ASSERT_TRUE(FindDevice(system_, kDevices, mum.token));
  EXPECT_EQ(FindDevice(system_, kDevices, mum.token)->name, "Mum");
  EXPECT_EQ(FindDevice(system_, kDevices, dad.token)->csrf, dad.device.csrf);
  // The stored hash is no token, nor is a token cut short or nothing.
  EXPECT_FALSE(FindDevice(system_, kDevices, Sha256Hex(mum.token)));
  EXPECT_FALSE(FindDevice(system_, kDevices, mum.token.substr(1)));
  EXPECT_FALSE(FindDevice(system_, kDevices, ""));

  EXPECT_TRUE(RevokeDevice(system_, kDevices, mum.device.id));
  EXPECT_FALSE(FindDevice(system_, kDevices, mum.token));
  EXPECT_TRUE(FindDevice(system_, kDevices, dad.token));
  EXPECT_FALSE(RevokeDevice(system_, kDevices, mum.device.id));
  const std::vector<PairedDevice> left = ReadDevices(system_, kDevices);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "Dad");
}

TEST_F(WebDevicesTest, NoDevicesFileIsNoDevices) {
  EXPECT_TRUE(ReadDevices(system_, kDevices).empty());
  EXPECT_FALSE(FindDevice(system_, kDevices, "x"));
  EXPECT_FALSE(RevokeDevice(system_, kDevices, "abc"));
}

TEST(WebDevicesFileTest, DevicesReadBackAsWrittenAndABadLineCostsOnlyItself) {
  const std::string hash(64, 'a');
  const std::vector<StoredDevice> devices{{"k2m3n4", "Mum's phone", 1800000000, hash, "c5rf-_"},
                                          {"p5q6r7", "", 1800000001, std::string(64, 'b'), "x"},
                                          {"s8t9u2", "两 个  spaces", 1800000002, std::string(64, 'c'), "y"}};
  const std::string bytes = FormatDevices(devices);
  const std::vector<StoredDevice> back = ParseDevices(bytes);
  ASSERT_EQ(back.size(), devices.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i].id, devices[i].id);
    EXPECT_EQ(back[i].name, devices[i].name);
    EXPECT_EQ(back[i].paired_at, devices[i].paired_at);
    EXPECT_EQ(back[i].token_hash, devices[i].token_hash);
    EXPECT_EQ(back[i].csrf, devices[i].csrf);
  }

  static constexpr std::array kBad{
      "device k2m3n4 1800000000 aaaa c5rf name",                // short hash
      "device k2m3n4 soon " /* 64 */ "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa c name",
      "device k2m3n4 1800000000 AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA c name",
      "device k2m3n4 1800000000 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",  // no csrf
      "phone k2m3n4 1800000000 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa c name",
      "device k2/m3 1800000000 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa c name",
  };
  for (const char* bad : kBad) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseDevices(bytes + bad + "\r\n").size(), devices.size());
    EXPECT_EQ(ParseDevices(std::string(bad) + "\r\n" + bytes).size(), devices.size());
  }
}

TEST(WebDevicesFileTest, APairingReadsBackAndAForeignOneDoesNot) {
  const Pairing pairing{std::string(64, 'f'), 1800000600, 3, false};
  const std::optional<Pairing> back = ParsePairing(FormatPairing(pairing));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->code_hash, pairing.code_hash);
  EXPECT_EQ(back->expires, pairing.expires);
  EXPECT_EQ(back->wrong, 3);
  EXPECT_FALSE(back->used);
  Pairing used = pairing;
  used.used = true;
  EXPECT_TRUE(ParsePairing(FormatPairing(used))->used);

  static constexpr std::array kForeign{
      "",
      "code=abc\r\nexpires=1\r\nwrong=0\r\n",
      "code=ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff\r\nexpires=1\r\n",
      "code=ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff\r\nexpires=x\r\nwrong=0\r\n",
      "code=ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff\r\nexpires=1\r\nwrong=-1\r\n",
      "code=ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff\r\nexpires=1\r\nwrong=6\r\n",
  };
  for (const char* foreign : kForeign) {
    SCOPED_TRACE(foreign);
    EXPECT_FALSE(ParsePairing(foreign));
  }
}

TEST(WebDevicesFileTest, ANameIsKeptAsTextOnOneLine) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kCases{{
      {"Mum's phone", "Mum's phone"},
      {"next\xC2\x85line\x7F", "next line"},  // NEL and DEL
      {"  padded  ", "padded"},
      {"two\r\nlines\there", "two  lines here"},
      {"妈妈的手机", "妈妈的手机"},
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut \xE5\xA6", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\x01\x02", ""},
  }};
  for (const auto& [given, kept] : kCases) {
    SCOPED_TRACE(std::string(given));
    EXPECT_EQ(CleanDeviceName(std::string(given)), kept);
  }
  // Long names are cut at a character, never inside one.
  std::string long_name;
  for (int i = 0; i < 40; ++i) long_name += "妈";
  const std::string cut = CleanDeviceName(long_name);
  EXPECT_LE(cut.size(), kMostNameBytes);
  EXPECT_EQ(cut.size() % 3, 0u);
  EXPECT_EQ(CleanDeviceName(std::string(200, 'x')).size(), kMostNameBytes);
}

TEST(WebDevicesFileTest, HashAndBase64AreTheStandardOnes) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kBase64{{
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"},
      {"\xfb\xff\xbf", "-_-_"},
  }};
  for (const auto& [bytes, text] : kBase64) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(Base64Url(std::string(bytes)), text);
  }
  EXPECT_TRUE(SameSecret("abc", "abc"));
  EXPECT_FALSE(SameSecret("abc", "abd"));
  EXPECT_FALSE(SameSecret("abc", "abcd"));
  EXPECT_EQ(RandomBytes(32).size(), 32u);
}

}  // namespace
}  // namespace daylimit
