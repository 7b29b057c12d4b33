// Reads text lines out of an InputFile the way the usage files are read:
// a line ends at LF or CR LF, a lone CR is dropped from the text, the byte
// 0x1A ends the data, the last line needs no line end, lines have no length
// limit, and reading at the end gives "" without error.
#pragma once

#include <string>

#include "usage/system.h"

namespace daylimit {

class LineReader {
 public:
  explicit LineReader(InputFile& file) : file_(file) {}
  std::string ReadLine();

 private:
  bool Fill();

  InputFile& file_;
  char buffer_[4096];
  std::size_t position_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
};

}  // namespace daylimit
