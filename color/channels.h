// Channel operations other parts of the library reuse.
#pragma once

#include <stdint.h>

#include "page/page.h"

namespace zor {

// IMG_PageFillChannel on a page: sets one channel (0 blue, 1 green, 2 red, 3 alpha)
// inside rect (null: the whole page); palette pages through their entries.
ZRESULT FillPageChannel(Page* page, uint32_t channel, const ZB_RECT* rect, uint8_t value);

}  // namespace zor
