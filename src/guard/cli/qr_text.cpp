#include "guard/cli/qr_text.h"

#include <qrencode.h>

#include <memory>

#include "usage/errors.h"

namespace daylimit {

namespace {

constexpr int kQuietModules = 2;

}  // namespace

std::string QrText(const std::string& text) {
  // Medium error correction: a phone reads it off a screen with glare.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) throw Error("cannot draw a QR code of " + std::to_string(text.size()) + " bytes");
  const int width = code->width;
  const auto light = [&](int row, int column) {
    if (row < 0 || column < 0 || row >= width || column >= width) return true;
    return (code->data[row * width + column] & 1) == 0;
  };
  std::string lines;
  for (int row = -kQuietModules; row < width + kQuietModules; row += 2) {
    for (int column = -kQuietModules; column < width + kQuietModules; ++column) {
      const bool top = light(row, column);
      const bool bottom = light(row + 1, column);
      lines += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    lines += "\n";
  }
  return lines;
}

}  // namespace daylimit
