// Tone and colour adjustments: what the adjustment files share, and the two pieces
// other operations reuse (the level-table builder and the table applier, used by
// auto-contrast and by the conversion engine's gamma hint).
//
// Every operation follows one pattern: EnterPage (handle, decoded, no DC, format
// query), a worker picked from a table keyed by PageFormat (the same table answers the
// query), then the worker. Palette pages (1, 2) are adjusted through their 256 palette
// entries, never their pixels; pixel pages are worked in place, row by row, in bands
// of rows locked at once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "page/page.h"

namespace zor {

// ---- Reused by other operations ----------------------------------------------------
// The 256-entry level table of brightness (-255..255), contrast (0..2) and gamma
// (0.125..8); arguments outside those ranges are clamped.
void BuildBcgTable(double brightness, double contrast, double gamma, uint8_t table[256]);

// Puts the page through three level tables: palette pages through their 256 entries
// (rect absent or the whole page, else RC_INVALID_PAGE_FORMAT), pixel pages inside
// rect (null: the whole page) with progress and cancel (rows done stay changed). Gray
// pages use the blue table. Null tables are the identity. Progress goes to `progress`,
// or the page's callback when it is null.
ZRESULT ApplyLevelTables(Page* page, const ZB_RECT* rect, const uint8_t* blue, const uint8_t* green, const uint8_t* red, DCallback_* progress = nullptr);

// Complements the colour bytes inside rect (null: whole page; palette pages only
// without a rect, through their entries). Used for post-decode inversion.
ZRESULT InvertPage(Page* page, const ZB_RECT* rect);

// Permutes blue, green and red (modes 0-5) of a colour page or a palette.
ZRESULT SwapPageChannels(Page* page, uint32_t mode);

// Hue (degrees, 0..360), lightness and saturation (0..1) of a colour, as the hue,
// lightness and saturation adjustment computes them.
void RgbToHls(uint32_t red, uint32_t green, uint32_t blue, double* hue, double* lightness, double* saturation);

// ---- Shared by the adjustment files -------------------------------------------------
// A format query answer whose suggestion depends on the format asked about:
// suggestions[f] for f in 1..6, `other` for anything else.
FormatQuery QueryFor(const void* handle, uint32_t accepted, const uint8_t suggestions[7], uint32_t other);
// Formats with a worker in a table of seven entries indexed by PageFormat.
template <class W>
uint32_t AcceptedFormats(const W (&workers)[7]) {
  uint32_t bits = 0;
  for (uint32_t f = 1; f < 7; ++f)
    if (workers[f]) bits |= FormatBit(f);
  return bits;
}

// The rectangle (null: all of it) intersected with a width x height area; false when empty.
bool ClipToArea(uint32_t width, uint32_t height, const ZB_RECT* rect, ZB_RECT* out);
// The rectangle (null: whole page) intersected with the page; false when empty.
bool ClipToPage(const Page* page, const ZB_RECT* rect, ZB_RECT* out);
// True when rect is absent or exactly the whole page (palette workers' rule).
bool IsWholePage(const Page* page, const ZB_RECT* rect);

// How a row walk treats the page's progress callback.
enum class Progress {
  kNone,  // no progress at all
  kTicks,  // one tick per row; the answer is not looked at
  kCancel,  // one tick per row; a stop ends the walk with RC_CANCELLED
};

// Walks the rows of `area` top to bottom in bands locked for reading and writing (as
// many rows per lock as the store allows) and calls row(bytes, y) with the first byte
// of the area's left column. Returns the last lock's code, RC_CANCELLED, or the failing lock's code.
// Rows done before a stop or a failed lock stay changed. Progress goes to cb, or the
// page's callback when it is null.
template <class RowFn>
ZRESULT WalkRows(Page* page, const ZB_RECT& area, Progress progress, RowFn&& row, DCallback_* cb = nullptr) {
  DFrameBuffer* fb = page->frameBuffer;
  if (!fb) return RC_FAILED;
  const uint32_t columns = static_cast<uint32_t>(area.right - area.left);
  const uint32_t rows = static_cast<uint32_t>(area.bottom - area.top);
  uint32_t band = fb->GetMaxRows(columns);
  if (band == 0) band = 1;  // the store decides; one row is always worth a try
  if (!cb) cb = &page->callback;
  if (progress != Progress::kNone) zb_Cb_Start(cb, rows, 1);
  ZRESULT rc = RC_OK;
  ZRESULT lockRc = RC_OK;
  for (uint32_t done = 0; done < rows && rc == RC_OK;) {
    const uint32_t n = rows - done < band ? rows - done : band;
    ZB_RECT lockRect{area.left, area.top + static_cast<int32_t>(done), area.right, area.top + static_cast<int32_t>(done + n)};
    DBitsData bits{};
    lockRc = fb->LockRect(&lockRect, ZB_LOCK_READWRITE, &bits);
    if (ZB_FAILED(lockRc)) {
      rc = lockRc;
      break;
    }
    uint8_t* p = bits.bits;
    for (uint32_t i = 0; i < n; ++i, p += bits.stride) {
      row(p, done + i);
      if (progress != Progress::kNone && !zb_Cb_Tick(cb, 1) && progress == Progress::kCancel) {
        rc = RC_CANCELLED;
        break;
      }
    }
    fb->UnlockRect(&bits);
    done += n;
  }
  if (progress != Progress::kNone) zb_Cb_Finish(cb);
  return rc == RC_OK ? lockRc : rc;
}

}  // namespace zor
