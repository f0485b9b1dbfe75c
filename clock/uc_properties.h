// The saved properties of the form's animated picture `uc`, as the form
// description stores them.
#pragma once

#include "host/property_bag.h"

namespace qm {

// "_extentx", "_extenty" (HIMETRIC), "gif" (the animation, lower bound 1) and
// "stretch" 10 (fill, each direction on its own, with AutoSize).
PropertyBag UcStoredProperties();

}  // namespace qm
