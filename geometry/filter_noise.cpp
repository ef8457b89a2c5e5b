// Additive noise (IMG_PageFilterNoise): every channel inside the rectangle gets an
// offset drawn from the C runtime's per-thread generator, row by row from the top,
// pixels left to right, blue before green before red. The library never seeds the
// generator: each thread starts from the runtime's initial state.
#include <algorithm>

#include "color/adjust.h"
#include "geometry/filter.h"
#include "platform/platform.h"

namespace zor {

int32_t filter::NoiseOffset(int32_t random, int32_t amount) {
  // |offset| <= |amount| / 2: the conversion cannot overflow.
  return static_cast<int32_t>((random / 32767.0 - 0.5) * amount);
}

namespace {
inline uint8_t Add(uint8_t v, int32_t offset) { return static_cast<uint8_t>(std::clamp<int64_t>(int64_t(v) + offset, 0, 255)); }
}  // namespace

ZRESULT AddPageNoise(Page* page, const ZB_RECT* rect, int32_t amount, uint32_t flags) {
  ZB_RECT area;
  if (!ClipToPage(page, rect, &area)) return RC_OK;
  const uint32_t bpp = page->BitsPerPixel() / 8, columns = uint32_t(area.right - area.left);
  const bool colour = bpp >= 3, mono = (flags & IMG_NOISE_MONO) != 0;
  auto next = [amount] { return filter::NoiseOffset(zp::RuntimeRandom(), amount); };
  return WalkRows(page, area, Progress::kTicks, [&](uint8_t* p, uint32_t) {
    for (uint32_t x = 0; x < columns; ++x, p += bpp) {
      if (!colour) {
        p[0] = Add(p[0], next());  // the gray byte; alpha stays
      } else if (mono) {
        const int32_t offset = next();
        for (int c = 0; c < 3; ++c) p[c] = Add(p[c], offset);
      } else {
        for (int c = 0; c < 3; ++c) p[c] = Add(p[c], next());
      }
    }
  });
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterNoise(HPAGE handle, const ZB_RECT* rect, int32_t amount, uint32_t flags) {
  static const FormatQuery query = {filter::kChannelFormats, filter::kSuggestedFormat};
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &query, &rc);
  if (!page) return rc;
  if (!(filter::kChannelFormats & FormatBit(page->format))) return RC_INVALID_PAGE_FORMAT;
  return AddPageNoise(page, rect, amount, flags);
}
