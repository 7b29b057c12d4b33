/*
 * Feeds LineReader the same bytes in reads of different sizes and expects the same lines each
 * time, then repeats the exercise with a line of several megabytes from a real file. The table
 * fixes how CR, LF, NUL and 0x1A are treated.
 */
#include "usage/line_reader.h"

#include <gtest/gtest.h>

#include <array>

#include "support/fake_system.h"
#include "support/sandbox.h"

namespace daylimit {
namespace {

// Bytes handed out a few at a time, so that line ends fall across reads.
class BytesFile : public InputFile {
 public:
  BytesFile(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    // A short count does not mean the end. Once at_ reaches the size, the third term makes the
    // result 0, which tells the reader that the data is over.
    const std::size_t n = std::min({size, step_, bytes_.size() - at_});
    bytes_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t at_ = 0;
};

struct LineCase {
  const char* name;
  std::string bytes;
  // Reads past the end give "" too, so an empty line and the end of the data look alike here.
  std::array<std::string, 3> lines;  // the first three reads
};

TEST(LineReaderTest, SplitsLinesAsTheUsageFilesAreRead) {
  // Rows with an explicit length cut or keep bytes on purpose: without the 5, the NUL row would
  // stop after its a.
  const std::array<LineCase, 12> kCases{{
      {"LF", "one\ntwo\n", {"one", "two", ""}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two", ""}},
      {"last line without end", "one\r\ntwo", {"one", "two", ""}},
      {"lone CR is dropped", "o\rne\r\ntwo", {"one", "two", ""}},
      {"CR at the end", "one\r", {"one", "", ""}},
      {"CR CR LF", "one\r\r\ntwo", {"one", "two", ""}},
      {"LF CR", "one\n\rtwo", {"one", "two", ""}},
      {"empty lines", "\r\n\nx", {"", "", "x"}},
      {"0x1A ends the data", std::string("one\x1Atwo\r\nthree", 14), {"one", "", ""}},
      {"0x1A after a line", std::string("one\r\n\x1A\r\nmore", 11), {"one", "", ""}},
      {"empty file", "", {"", "", ""}},
      {"NUL bytes are text", std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c", ""}},
  }};
  for (const auto& [name, bytes, lines] : kCases) {
    // Step 1 puts a read boundary between each CR and its LF.
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(name) + ", read step " + std::to_string(step));
      BytesFile file(bytes, step);
      LineReader reader(file);
      for (const auto& expected : lines) EXPECT_EQ(reader.ReadLine(), expected);
    }
  }
}

class LineReaderFileTest : public testing::SandboxTest {};

TEST_F(LineReaderFileTest, ReadsALongLineFromARealFileWhole) {
  // The length is odd, so the line cannot end exactly at a power-of-two buffer boundary.
  const std::string line(3 * 1024 * 1024 + 7, 'x');
  WriteBytes("long.txt", line + "\r\nsecond");
  testing::FakeSystem system;
  auto file = system.OpenForReading("long.txt");
  // The reader works on a file it does not own, so the file is declared first and outlives it.
  LineReader reader(*file);
  EXPECT_EQ(reader.ReadLine(), line);
  EXPECT_EQ(reader.ReadLine(), "second");
  EXPECT_EQ(reader.ReadLine(), "");
}

}  // namespace
}  // namespace daylimit
