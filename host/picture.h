// A picture object: the image bytes it was made from and, when it could be
// decoded as a GIF, its first image as colour indices.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace qm {

struct Picture {
  std::vector<uint8_t> imageBytes;  // exactly the data the picture was made from
  bool decoded = false;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> indices;         // width * height, top row first
  std::array<uint32_t, 256> palette{};  // 0x00RRGGBB
  int32_t paletteSize = 0;
  int32_t transIndex = -1;
};

using PicturePtr = std::shared_ptr<const Picture>;

}  // namespace qm
