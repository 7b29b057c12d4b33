// ReadIntegerText over any bytes: it returns a value or throws ConvertError
// naming the whole text, and agrees with the reference reading on which.
// The input is the text itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "reference_integer.h"
#include "usage/errors.h"
#include "usage/integer_text.h"

using daylimit::fuzz::Escaped;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::optional<std::int32_t> read;
  try {
    read = daylimit::ReadIntegerText(text);
  } catch (const daylimit::ConvertError& error) {
    FUZZ_CHECK(error.text() == text, "the error names '" + Escaped(error.text()) + "' for '" + Escaped(text) + "'");
    // what() is a C string: a NUL in the text ends the message there.
    const std::string message = "'" + text + "' is not a valid integer value";
    FUZZ_CHECK(std::string(error.what()) == message.substr(0, message.find('\0')),
               "message '" + Escaped(error.what()) + "'");
  }
  // Any other exception leaves this function and ends the run as a crash.

  const std::optional<std::int32_t> expected = daylimit::fuzz::ReferenceIntegerText(text);
  FUZZ_CHECK(read == expected,
             "text '" + Escaped(text) + "': read " + (read ? std::to_string(*read) : "error") + ", reference " +
                 (expected ? std::to_string(*expected) : "error"));

  if (read) {
    // What IntegerText writes reads back as the same value.
    const std::string written = daylimit::IntegerText(*read);
    FUZZ_CHECK(daylimit::ReadIntegerText(written) == *read, "round trip of " + written);
  }
  return 0;
}
