// Integer texts as the usage files hold them.
#pragma once

#include <cstdint>
#include <string>

namespace daylimit {

// Plain signed decimal: "-" for a negative value, no "+", no leading zeros.
std::string IntegerText(std::int32_t value);

// Leading blanks, one optional sign, then decimal digits (-2147483648 to
// 2147483647) or a hexadecimal number after "$", "x", "X", "0x" or "0X" with
// at most eight significant digits, taken as a 32-bit pattern. Nothing may
// follow. Anything else throws ConvertError naming the whole text.
std::int32_t ReadIntegerText(const std::string& text);

}  // namespace daylimit
