// Reading a rectangle of a pixel store row by row, in bands of as many rows as one lock
// of the store may cover (a memory store: all of them; a swapped store: what its views
// hold), for the operations that only look at pixels (statistics, crop boxes, deskew).
#pragma once

#include <stdint.h>

#include "zorbase40.h"

namespace zor {

// Calls fn(row, y) for y = area.top .. area.bottom - 1, where row points at the byte
// holding the area's left column (for bilevel stores the byte of pixel area.left,
// whose bit is 0x80 >> (area.left % 8)). fn returns false to end the walk early (a
// success). With a callback, it is started with the row count, ticked once per row
// and finished; a stop answer ends the walk with RC_CANCELLED when `stoppable`.
// Returns RC_OK, RC_CANCELLED or the failing lock's code.
template <class RowFn>
ZRESULT ReadRowBands(DFrameBuffer* fb, const ZB_RECT& area, DCallback_* cb, bool stoppable, RowFn&& fn) {
  const uint32_t columns = static_cast<uint32_t>(area.right - area.left);
  const uint32_t rows = static_cast<uint32_t>(area.bottom - area.top);
  uint32_t band = fb->GetMaxRows(columns);
  if (band == 0) band = 1;
  if (cb) zb_Cb_Start(cb, rows, 1);
  ZRESULT rc = RC_OK;
  bool more = true;
  for (uint32_t done = 0; done < rows && more && rc == RC_OK;) {
    const uint32_t n = rows - done < band ? rows - done : band;
    const ZB_RECT lockRect{area.left, area.top + static_cast<int32_t>(done), area.right, area.top + static_cast<int32_t>(done + n)};
    DBitsData bits{};
    rc = fb->LockRect(&lockRect, ZB_LOCK_READ, &bits);
    if (ZB_FAILED(rc)) break;
    rc = RC_OK;
    const uint8_t* p = bits.bits;
    for (uint32_t i = 0; i < n; ++i, p += bits.stride) {
      more = fn(p, static_cast<uint32_t>(area.top) + done + i);
      if (cb && !zb_Cb_Tick(cb, 1) && stoppable) {
        rc = RC_CANCELLED;
        break;
      }
      if (!more) break;
    }
    fb->UnlockRect(&bits);
    done += n;
  }
  if (cb) zb_Cb_Finish(cb);
  return rc;
}

}  // namespace zor
