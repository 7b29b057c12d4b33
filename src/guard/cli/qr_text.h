// A QR code drawn with text, for a terminal: two rows of modules a line in
// UTF-8 half blocks, so that it is about square in a usual font. The light
// modules and the quiet zone are the blocks, as on a terminal with light
// letters on a dark ground; phone cameras read it either way round.
#pragma once

#include <string>

namespace daylimit {

// Lines ending in "\n". Throws Error when the text does not fit a QR code.
std::string QrText(const std::string& text);

}  // namespace daylimit
