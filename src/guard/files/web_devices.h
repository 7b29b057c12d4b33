// The parent's page keeps two files in the guard's state folder, which only
// root or an administrator may read:
//   web-pairing.txt  the open pairing: the code's SHA-256, when it expires
//                    and how many wrong codes were tried, as key=value lines
//                      code=9f86d0...  expires=1735689600  wrong=0  [used=1]
//   web-devices.txt  one line a paired device:
//                      device ID PAIRED_AT TOKEN_SHA256 CSRF NAME
// Neither holds a code or a token, only their hashes, so that reading the
// folder's backup gives nobody a way in. Both are replaced whole, never
// written in place. The channel calls these one at a time (its listener
// answers one connection after the other); they are not made for two
// writers at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_crypto.h"
#include "usage/system.h"
#include "web/page/guard_link.h"

namespace daylimit {

// A code is good this long after `web pair`, and once.
inline constexpr std::int64_t kPairingSeconds = 600;
// The wrong code that closes the pairing until the parent starts another.
inline constexpr int kMostWrongCodes = 5;
// Letters and digits nobody mistakes for another when typing the link from
// the terminal: no 0/O, no 1/I. 32 of them, so each is 5 random bits.
inline constexpr const char* kCodeAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::size_t kCodeLength = 10;  // 50 bits
inline constexpr std::size_t kTokenBytes = 32;
inline constexpr std::size_t kMostDevices = 100;
// Bytes of a device's name kept; longer names are cut at a character.
inline constexpr std::size_t kMostNameBytes = 64;

struct Pairing {
  std::string code_hash;  // SHA-256 of the code in capitals, hex
  std::int64_t expires = 0;  // UTC seconds
  int wrong = 0;
  bool used = false;
};

struct StoredDevice {
  std::string id;
  std::string name;
  std::int64_t paired_at = 0;
  std::string token_hash;  // SHA-256 of the token, hex
  std::string csrf;
};

std::string FormatPairing(const Pairing& pairing);
// No value for a file that is not a pairing.
std::optional<Pairing> ParsePairing(const std::string& bytes);
std::string FormatDevices(const std::vector<StoredDevice>& devices);
// The devices of the file, in their order; a line that is not a device's is
// left out, so one damaged line costs one device, not all.
std::vector<StoredDevice> ParseDevices(const std::string& bytes);

// The crypto the files need, from the system's (platform/system_crypto.h).
std::string Base64Url(const std::string& bytes);  // unpadded
std::string Sha256Hex(const std::string& bytes);
// Equal, in a time that depends on the lengths only.
bool SameSecret(const std::string& a, const std::string& b);

// A code as typed or scanned, in capitals, without spaces or dashes.
std::string NormalCode(const std::string& code);
// A name as the parent gave it, fit to keep: valid UTF-8 (a bad byte
// becomes U+FFFD), no control characters, trimmed, at most kMostNameBytes.
std::string CleanDeviceName(const std::string& name);

// Starts a pairing, over any before it, and returns its code; only its hash
// is written. Throws IoError.
std::string NewPairing(System& system, const std::string& pairing_path, std::int64_t now);
// Ends an open pairing (`web off`); nothing when there is none. Throws IoError.
void ClosePairing(System& system, const std::string& pairing_path);
// The right code in time pairs a device once: it gets a fresh token and
// csrf, and the pairing is used. A wrong code counts (kWrongCode), and the
// fifth closes the pairing: it and every code after it, the right one too,
// get kClosed. Past its time: kExpired, whatever the code. No pairing, a
// used or closed one: kClosed. Throws IoError.
PairAnswer TryPair(System& system, const std::string& pairing_path, const std::string& devices_path,
                   const std::string& code, const std::string& name, std::int64_t now);

// The paired devices, oldest first; none without the file. Throws IoError.
std::vector<PairedDevice> ReadDevices(System& system, const std::string& devices_path);
// The device whose token this is; none for a token never given or revoked.
std::optional<PairedDevice> FindDevice(System& system, const std::string& devices_path, const std::string& token);
// False when no device has that id. Throws IoError.
bool RevokeDevice(System& system, const std::string& devices_path, const std::string& id);

}  // namespace daylimit
