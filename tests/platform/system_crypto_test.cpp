// Random bytes and SHA-256 as each system's file gives them (OpenSSL on
// Linux, CNG under Wine): the same known answers for both.
#include "platform/system_crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace daylimit {
namespace {

std::string Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const char byte : bytes) {
    text += kHex[static_cast<unsigned char>(byte) >> 4];
    text += kHex[static_cast<unsigned char>(byte) & 15];
  }
  return text;
}

TEST(SystemCryptoTest, Sha256GivesTheStandardsAnswers) {
  static constexpr std::pair<std::string_view, std::string_view> kAnswers[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string_view("\0", 1), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
  };
  for (const auto& [bytes, digest] : kAnswers) {
    SCOPED_TRACE(std::string(digest));
    EXPECT_EQ(Hex(Sha256(std::string(bytes))), digest);
  }
  // Beyond one piece of what the system is handed at a time.
  EXPECT_EQ(Hex(Sha256(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(SystemCryptoTest, RandomBytesHaveTheLengthAskedAndDiffer) {
  static constexpr std::size_t kLengths[] = {0, 1, 16, 32, 3 * 1024 * 1024};
  for (const std::size_t length : kLengths) {
    SCOPED_TRACE(length);
    EXPECT_EQ(RandomBytes(length).size(), length);
  }
  // 32 bytes alike twice in twenty draws is a broken generator.
  std::set<std::string> drawn;
  for (int i = 0; i < 20; ++i) drawn.insert(RandomBytes(32));
  EXPECT_EQ(drawn.size(), 20u);
  // And not a run of one byte, nor the start of a zeroed buffer.
  const std::string big = RandomBytes(3 * 1024 * 1024);
  EXPECT_NE(big.substr(big.size() - 64), std::string(64, '\0'));
  EXPECT_NE(big.find_first_not_of(big[0]), std::string::npos);
}

}  // namespace
}  // namespace daylimit
