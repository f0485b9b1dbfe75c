// PNG encoding for anigif's pictures, into memory so the write can be checked.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

namespace anigif {

bool EncodePng(const QImage& img, std::vector<uint8_t>* out);

}  // namespace anigif
