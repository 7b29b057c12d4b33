#include "guard/files/web_devices.h"

#include <algorithm>

#include "guard/files/sealed_file.h"
#include "platform/system_crypto.h"
#include "usage/errors.h"
#include "web/page/html.h"

namespace daylimit {

namespace {

constexpr const char* kDeviceWord = "device";
constexpr std::size_t kIdLength = 6;
constexpr std::size_t kCsrfBytes = 16;
constexpr std::size_t kHashLength = 64;

std::string NumberText(std::int64_t value) { return std::to_string(value); }

bool IsHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsBase64Url(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Letters of the code's alphabet, each from 5 bits of its own byte (256 is
// a multiple of 32: no letter comes more often).
std::string RandomLetters(std::size_t count) {
  const std::string bytes = RandomBytes(count);
  std::string letters;
  for (const char byte : bytes) letters += kCodeAlphabet[static_cast<unsigned char>(byte) % 32];
  return letters;
}

std::string ReadIfThere(System& system, const std::string& path) {
  try {
    return ReadSmallFile(system, path);
  } catch (const IoError& error) {
    if (error.missing()) return std::string();
    throw;
  }
}

std::vector<StoredDevice> ReadStored(System& system, const std::string& devices_path) {
  return ParseDevices(ReadIfThere(system, devices_path));
}

PairedDevice Shown(const StoredDevice& stored) { return {stored.id, stored.name, stored.paired_at, stored.csrf}; }

}  // namespace

std::string FormatPairing(const Pairing& pairing) {
  std::string bytes = "code=" + pairing.code_hash + "\r\nexpires=" + NumberText(pairing.expires) +
                      "\r\nwrong=" + NumberText(pairing.wrong) + "\r\n";
  if (pairing.used) bytes += "used=1\r\n";
  return bytes;
}

std::optional<Pairing> ParsePairing(const std::string& bytes) {
  const std::optional<std::string> code = ValueOf(bytes, "code");
  const std::optional<std::string> expires = ValueOf(bytes, "expires");
  const std::optional<std::string> wrong = ValueOf(bytes, "wrong");
  if (!code || !expires || !wrong || code->size() != kHashLength || !IsHex(*code)) return std::nullopt;
  const std::optional<std::int64_t> expires_at = PlainNumber(*expires);
  const std::optional<std::int64_t> wrong_count = PlainNumber(*wrong);
  if (!expires_at || !wrong_count || *wrong_count < 0 || *wrong_count > kMostWrongCodes) return std::nullopt;
  Pairing pairing;
  pairing.code_hash = *code;
  pairing.expires = *expires_at;
  pairing.wrong = static_cast<int>(*wrong_count);
  pairing.used = ValueOf(bytes, "used").has_value();
  return pairing;
}

std::string FormatDevices(const std::vector<StoredDevice>& devices) {
  std::string bytes;
  for (const StoredDevice& device : devices) {
    bytes += std::string(kDeviceWord) + " " + device.id + " " + NumberText(device.paired_at) + " " +
             device.token_hash + " " + device.csrf + " " + device.name + "\r\n";
  }
  return bytes;
}

std::vector<StoredDevice> ParseDevices(const std::string& bytes) {
  std::vector<StoredDevice> devices;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(at, end - at);
    at = end + 1;

    // Five words and the name, which may hold spaces and be empty.
    std::vector<std::string> words;
    std::size_t from = 0;
    while (words.size() < 5) {
      const std::size_t space = line.find(' ', from);
      if (space == std::string::npos) break;
      words.push_back(line.substr(from, space - from));
      from = space + 1;
    }
    if (words.size() < 5 || words[0] != kDeviceWord) continue;
    const std::optional<std::int64_t> paired_at = PlainNumber(words[2]);
    if (words[1].empty() || !IsBase64Url(words[1]) || !paired_at || words[3].size() != kHashLength ||
        !IsHex(words[3]) || words[4].empty() || !IsBase64Url(words[4])) {
      continue;
    }
    devices.push_back({words[1], line.substr(from), *paired_at, words[3], words[4]});
  }
  return devices;
}

std::string Base64Url(const std::string& bytes) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char byte : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(byte);
    held += 8;
    while (held >= 6) {
      held -= 6;
      text += kLetters[(bits >> held) & 63];
    }
  }
  if (held > 0) text += kLetters[(bits << (6 - held)) & 63];
  return text;
}

std::string Sha256Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const char byte : Sha256(bytes)) {
    text += kHex[static_cast<unsigned char>(byte) >> 4];
    text += kHex[static_cast<unsigned char>(byte) & 15];
  }
  return text;
}

bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

std::string NormalCode(const std::string& code) {
  std::string normal;
  for (const char c : code) {
    if (c == ' ' || c == '-') continue;
    normal += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return normal;
}

std::string CleanDeviceName(const std::string& name) {
  const std::string valid = ValidUtf8(name);
  std::string clean;
  for (std::size_t at = 0; at < valid.size();) {
    const unsigned char lead = static_cast<unsigned char>(valid[at]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::string piece = valid.substr(at, length);
    // A control character, a line break or tab above all, would split the
    // file's line: C0, DEL and C1 (U+0080 to U+009F) become blanks.
    const bool control = (length == 1 && (lead < 0x20 || lead == 0x7F)) ||
                         (length == 2 && lead == 0xC2 && static_cast<unsigned char>(valid[at + 1]) < 0xA0);
    if (control) piece = " ";
    if (clean.size() + piece.size() > kMostNameBytes) break;
    clean += piece;
    at += length;
  }
  const std::size_t first = clean.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return clean.substr(first, clean.find_last_not_of(' ') - first + 1);
}

std::string NewPairing(System& system, const std::string& pairing_path, std::int64_t now) {
  const std::string code = RandomLetters(kCodeLength);
  Pairing pairing;
  pairing.code_hash = Sha256Hex(code);
  pairing.expires = now + kPairingSeconds;
  system.ReplaceFileContents(pairing_path, FormatPairing(pairing));
  return code;
}

void ClosePairing(System& system, const std::string& pairing_path) {
  const std::optional<Pairing> pairing = ParsePairing(ReadIfThere(system, pairing_path));
  if (!pairing || pairing->used) return;
  Pairing closed = *pairing;
  closed.used = true;
  system.ReplaceFileContents(pairing_path, FormatPairing(closed));
}

PairAnswer TryPair(System& system, const std::string& pairing_path, const std::string& devices_path,
                   const std::string& code, const std::string& name, std::int64_t now) {
  PairAnswer answer;
  std::optional<Pairing> pairing = ParsePairing(ReadIfThere(system, pairing_path));
  if (!pairing || pairing->used || pairing->wrong >= kMostWrongCodes) {
    answer.result = PairResult::kClosed;
    return answer;
  }
  if (now >= pairing->expires) {
    answer.result = PairResult::kExpired;
    return answer;
  }
  if (!SameSecret(Sha256Hex(NormalCode(code)), pairing->code_hash)) {
    ++pairing->wrong;
    system.ReplaceFileContents(pairing_path, FormatPairing(*pairing));
    answer.result = pairing->wrong >= kMostWrongCodes ? PairResult::kClosed : PairResult::kWrongCode;
    return answer;
  }

  std::vector<StoredDevice> devices = ReadStored(system, devices_path);
  if (devices.size() >= kMostDevices) {
    answer.result = PairResult::kClosed;
    return answer;
  }
  // Used before the device is written: a failure between the two loses
  // the pairing, never lets the code in twice.
  pairing->used = true;
  system.ReplaceFileContents(pairing_path, FormatPairing(*pairing));

  StoredDevice device;
  do {
    device.id = RandomLetters(kIdLength);
    std::transform(device.id.begin(), device.id.end(), device.id.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  } while (std::any_of(devices.begin(), devices.end(), [&](const StoredDevice& d) { return d.id == device.id; }));
  device.name = CleanDeviceName(name);
  device.paired_at = now;
  const std::string token = Base64Url(RandomBytes(kTokenBytes));
  device.token_hash = Sha256Hex(token);
  device.csrf = Base64Url(RandomBytes(kCsrfBytes));
  devices.push_back(device);
  system.ReplaceFileContents(devices_path, FormatDevices(devices));

  answer.result = PairResult::kPaired;
  answer.token = token;
  answer.device = Shown(device);
  return answer;
}

std::vector<PairedDevice> ReadDevices(System& system, const std::string& devices_path) {
  std::vector<PairedDevice> shown;
  for (const StoredDevice& device : ReadStored(system, devices_path)) shown.push_back(Shown(device));
  return shown;
}

std::optional<PairedDevice> FindDevice(System& system, const std::string& devices_path, const std::string& token) {
  if (token.empty()) return std::nullopt;
  const std::string hash = Sha256Hex(token);
  std::optional<PairedDevice> found;
  // Every hash compared, so the time says nothing of which one was near.
  for (const StoredDevice& device : ReadStored(system, devices_path)) {
    if (SameSecret(hash, device.token_hash) && !found) found = Shown(device);
  }
  return found;
}

bool RevokeDevice(System& system, const std::string& devices_path, const std::string& id) {
  std::vector<StoredDevice> devices = ReadStored(system, devices_path);
  const auto kept = std::remove_if(devices.begin(), devices.end(), [&](const StoredDevice& d) { return d.id == id; });
  if (kept == devices.end()) return false;
  devices.erase(kept, devices.end());
  system.ReplaceFileContents(devices_path, FormatDevices(devices));
  return true;
}

}  // namespace daylimit
