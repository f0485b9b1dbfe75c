// The widget's former header path. Kept for one release so that code and
// Designer forms written against it still build; include
// <quillmere/anigif_widget.h> instead.
#pragma once

#include "quillmere/anigif_widget.h"
