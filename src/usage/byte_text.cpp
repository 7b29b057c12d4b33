/*
 * Cuts and searches byte strings by converting between 1-based positions and the 0-based ones of
 * std::string.
 */
#include "usage/byte_text.h"

namespace daylimit {

std::string CopyBytes(const std::string& text, int start, int count) {
  if (start < 1) start = 1;
  const auto size = static_cast<long long>(text.size());
  if (start > size || count <= 0) return std::string();
  // At least 1 here: for "abcde" with start 4 and count 10, 2 bytes are available and "de" is
  // returned.
  const long long available = size - start + 1;
  const long long take = count < available ? count : available;
  return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(take));
}

int BytePosition(char needle, const std::string& text) {
  const auto at = text.find(needle);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace daylimit
