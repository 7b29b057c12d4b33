#include "usage/line_reader.h"

namespace daylimit {

bool LineReader::Fill() {
  if (ended_) return false;
  if (position_ < size_) return true;
  position_ = 0;
  size_ = file_.Read(buffer_, sizeof buffer_);
  if (size_ == 0) ended_ = true;
  return size_ != 0;
}

std::string LineReader::ReadLine() {
  std::string line;
  while (Fill()) {
    const char c = buffer_[position_++];
    if (c == '\x1A') {
      ended_ = true;
      break;
    }
    if (c == '\n') break;
    if (c == '\r') {
      if (Fill() && buffer_[position_] == '\n') {
        ++position_;
        break;
      }
      continue;  // a lone CR is dropped and does not end the line
    }
    line += c;
  }
  return line;
}

}  // namespace daylimit
