#include "guard/files/account_paths.h"

namespace daylimit {

namespace {

bool Plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// "record.txt" -> "record-anna.txt"; "status" -> "status-anna".
std::string Tagged(const std::string& path, const std::string& tag) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find('.', name);
  if (dot == std::string::npos) return path + "-" + tag;
  return path.substr(0, dot) + "-" + tag + path.substr(dot);
}

}  // namespace

std::string AccountFileTag(const std::string& account) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string tag;
  for (const char c : account) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (Plain(byte)) {
      tag += c;
    } else {
      tag += '%';
      tag += kHex[byte >> 4];
      tag += kHex[byte & 0x0F];
    }
  }
  return tag;
}

GuardPaths AccountPaths(const GuardPaths& computer, const std::string& account) {
  const std::string tag = AccountFileTag(account);
  GuardPaths paths = computer;
  paths.record = Tagged(computer.record, tag);
  paths.grant = Tagged(computer.grant, tag);
  paths.history = Tagged(computer.history, tag);
  paths.status = Tagged(computer.status, tag);
  paths.notice = Tagged(computer.notice, tag);
  return paths;
}

}  // namespace daylimit
