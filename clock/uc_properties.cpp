/*
 * Builds the property bag for uc from a fixed extent, a stretch of 10 and the animation read from
 * the program's resources; a missing resource throws instead of returning a bag.
 */
#include "clock/uc_properties.h"

#include <QFile>
#include <stdexcept>

namespace qm {

PropertyBag UcStoredProperties() {
  QFile file(QStringLiteral(":/clock/animation.gif"));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the animation picture is missing from the program");
  const QByteArray gif = file.readAll();
  PropertyBag bag;
  bag.Write("_extentx", int32_t{13414}, std::nullopt);
  bag.Write("_extenty", int32_t{13520}, std::nullopt);
  bag.Write("gif", ByteArray{1, std::vector<uint8_t>(gif.begin(), gif.end())}, std::nullopt);
  bag.Write("stretch", int32_t{10}, std::nullopt);
  return bag;
}

}  // namespace qm
