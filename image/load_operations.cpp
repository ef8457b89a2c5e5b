// Post-decode operations: what a decoder asks the library to do to a page right after
// decoding it (channel orders, inversion, mirrors, turns, gamma), carried out by the
// colour and geometry code.
#include <math.h>

#include "color/adjust.h"
#include "geometry/transform.h"
#include "image/load.h"

namespace zor {

namespace {

ZRESULT ApplyGamma(Page* page, double gamma) {
  if (!(gamma > 0.0) || !isfinite(gamma)) return RC_INVALID_ARG;
  uint8_t table[256];
  BuildBcgTable(0.0, 1.0, gamma, table);
  return ApplyLevelTables(page, nullptr, table, table, table);
}

ZRESULT ApplyOne(Page* page, const FormatOperation& op) {
  if (!IsRasterFormat(page->format)) return RC_INVALID_PAGE_FORMAT;
  switch (op.code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: return SwapPageChannels(page, op.code);
    case FMT_OP_INVERT: return InvertPage(page, nullptr);
    case FMT_OP_MIRROR_HORIZONTAL: return FlipPage(page, 0);  // each row reversed
    case FMT_OP_MIRROR_VERTICAL: return FlipPage(page, 1);  // row order reversed
    case FMT_OP_HALF_TURN: return RotatePage(page, 1);
    case FMT_OP_QUARTER_TURN_2: return RotatePage(page, 2);
    case FMT_OP_QUARTER_TURN_0: return RotatePage(page, 0);
    case FMT_OP_GAMMA: return ApplyGamma(page, op.value.doubleValue);
    default: return RC_INVALID_PAGE_FORMAT;
  }
}

}  // namespace

ZRESULT ApplyPostDecodeOperations(Page* page, const FormatOperationList& operations) {
  if (!operations.entries) return RC_OK;
  for (uint64_t i = 0; i < operations.count; ++i) {
    ZRESULT rc = ApplyOne(page, operations.entries[i]);
    if (ZB_FAILED(rc)) return rc;
  }
  return RC_OK;
}

}  // namespace zor
