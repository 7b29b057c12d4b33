// LineReader over an in-memory file that hands its bytes out in chunks of
// varying size, compared line by line with a plain reference splitter.
//
// Input: byte 0 gives the number n of chunk sizes (its value modulo 8), the
// next n bytes the sizes, used in turn; the rest is the file. A size byte b
// is b + 1 bytes below 0xF0 and (b - 0xEF) * 4096 bytes from there on; with
// n = 0 every read gets as much as it asks for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "usage/line_reader.h"
#include "usage/system.h"

namespace {

using daylimit::fuzz::Escaped;

class ChunkedFile : public daylimit::InputFile {
 public:
  ChunkedFile(std::string bytes, std::vector<std::size_t> chunks)
      : bytes_(std::move(bytes)), chunks_(std::move(chunks)) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    FUZZ_CHECK(buffer != nullptr && size > 0, "a read of " + std::to_string(size) + " bytes");
    // A reader that has seen the end does not come back for more.
    FUZZ_CHECK(!at_end_, "a read after the end was reported");
    std::size_t n = std::min(size, bytes_.size() - at_);
    if (!chunks_.empty()) n = std::min(n, chunks_[next_chunk_++ % chunks_.size()]);
    bytes_.copy(buffer, n, at_);
    at_ += n;
    if (n == 0) at_end_ = true;
    return n;
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> chunks_;
  std::size_t at_ = 0;
  std::size_t next_chunk_ = 0;
  bool at_end_ = false;
};

// The lines as the usage files define them, worked out on the whole text:
// the data ends at the first 0x1A, the lines are the pieces between LFs, and
// every CR is dropped (the one of a CR LF pair and the lone ones alike). The
// piece after a final LF is no line; reading there gives "" all the same.
std::vector<std::string> ReferenceLines(const std::string& bytes) {
  const std::string data = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::string line;
  for (const char c : data) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t count = std::min<std::size_t>(data[0] % 8, size - 1);
  std::vector<std::size_t> chunks;
  for (std::size_t i = 1; i <= count; ++i) {
    const std::size_t b = data[i];
    chunks.push_back(b < 0xF0 ? b + 1 : (b - 0xEF) * 4096);
  }
  const std::string bytes(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);

  const std::vector<std::string> expected = ReferenceLines(bytes);
  ChunkedFile file(bytes, chunks);
  daylimit::LineReader reader(file);
  std::size_t total = 0;
  for (std::size_t i = 0; i < expected.size() + 2; ++i) {
    const std::string line = reader.ReadLine();
    const std::string want = i < expected.size() ? expected[i] : std::string();
    FUZZ_CHECK(line.find_first_of("\r\n\x1A") == std::string::npos, "line " + std::to_string(i) + " '" + Escaped(line) + "'");
    FUZZ_CHECK(line == want, "line " + std::to_string(i) + ": read '" + Escaped(line) + "', reference '" + Escaped(want) +
                                 "' in '" + Escaped(bytes) + "'");
    total += line.size();
  }
  // Nothing is lost or made up: the lines hold exactly the text bytes before
  // the first 0x1A.
  const std::string before_end = bytes.substr(0, bytes.find('\x1A'));
  const auto text_bytes = static_cast<std::size_t>(
      std::count_if(before_end.begin(), before_end.end(), [](char c) { return c != '\r' && c != '\n'; }));
  FUZZ_CHECK(total == text_bytes, "the lines hold " + std::to_string(total) + " bytes, the data " + std::to_string(text_bytes));
  return 0;
}
