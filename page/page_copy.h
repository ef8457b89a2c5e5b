// Copying a rectangle of one pixel store into another of the rectangle's size.
#pragma once

#include "zorlib40.h"

namespace zor {

// `area` lies inside `source`; `target` is area-sized with the same bits per pixel.
// Progress one tick per row on `callback` (null: none); a stop gives RC_CANCELLED.
ZRESULT CopyPixelRect(DFrameBuffer* source, const ZB_RECT& area, DFrameBuffer* target, DCallback_* callback);

}  // namespace zor
