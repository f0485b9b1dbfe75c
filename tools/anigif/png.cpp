/*
 * Encodes an image as PNG into a memory buffer, then copies the bytes to out; returns false, with
 * out untouched, when the buffer does not open or the encoding fails.
 */
#include "tools/anigif/png.h"

#include <QBuffer>
#include <QByteArray>

namespace anigif {

bool EncodePng(const QImage& img, std::vector<uint8_t>* out) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !img.save(&buffer, "PNG")) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace anigif
