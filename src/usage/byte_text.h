// Byte-string helpers with the file formats' 1-based positions.
#pragma once

#include <string>

namespace daylimit {

// count bytes from position start (1-based). A start of 0 or less counts as
// 1 without shortening the count; a start past the end or a count of 0 or
// less gives ""; a count past the end stops at the end.
std::string CopyBytes(const std::string& text, int start, int count);

// Position (1-based) of the first occurrence of needle, 0 if none.
int BytePosition(char needle, const std::string& text);

}  // namespace daylimit
