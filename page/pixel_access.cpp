// Single pixels, palette entries and blocks, and the rules that map an interface colour
// (0xAABBGGRR) onto each PageFormat.
#include <string.h>

#include "page/page.h"

namespace zor {

namespace {

// The low two bits of a caller's flags choose how ResolveColor treats a colour. Higher bits are
// dropped there, and IMG_PageSetPixel tests IMG_COLOR_WITH_ALPHA on its own.
constexpr uint32_t kModeMask = 3;

inline uint32_t RedOf(uint32_t c) { return c & 0xFF; }
inline uint32_t GreenOf(uint32_t c) { return (c >> 8) & 0xFF; }
inline uint32_t BlueOf(uint32_t c) { return (c >> 16) & 0xFF; }
// Palette entries are RGBQUADs: blue in the low byte.
inline uint32_t EntryAsColour(uint32_t e) { return ((e >> 16) & 0xFF) | (e & 0xFF00) | ((e & 0xFF) << 16); }
// Swaps red and blue and leaves the top byte zero: colour 0xFF3366CC (red CC, green 66, blue 33)
// becomes entry 0x00CC6633. FindExact relies on that zero when it compares 24-bit values.
inline uint32_t ColourAsEntry(uint32_t c) { return BlueOf(c) | (GreenOf(c) << 8) | (RedOf(c) << 16); }

// Compares the three colour channels and ignores alpha. The scan runs downwards, so when a colour
// occurs twice the highest index is returned. On failure *index is left as it was.
bool FindExact(const Page* page, uint32_t colour, uint32_t* index) {
  const uint32_t wanted = ColourAsEntry(colour);
  for (uint32_t i = page->PaletteCount(); i-- > 0;) {
    if ((page->palette[i] & 0xFFFFFF) == wanted) {
      *index = i;
      return true;
    }
  }
  return false;
}

// Picks the entry with the smallest squared RGB distance. The comparison is strict, so the lowest
// index wins a tie, the opposite of FindExact.
bool FindNearest(const Page* page, uint32_t colour, uint32_t* index) {
  // The largest possible distance is 3 * 255 * 255 = 195075, so the first entry always beats this
  // start value and the search fails only on an empty palette.
  uint32_t best = UINT32_MAX;
  bool found = false;
  for (uint32_t i = 0; i < page->PaletteCount(); ++i) {
    const uint32_t e = EntryAsColour(page->palette[i]);
    const int32_t dr = int32_t(RedOf(e)) - int32_t(RedOf(colour));
    const int32_t dg = int32_t(GreenOf(e)) - int32_t(GreenOf(colour));
    const int32_t db = int32_t(BlueOf(e)) - int32_t(BlueOf(colour));
    const uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
    if (d < best) {
      best = d;
      *index = i;
      found = true;
    }
  }
  return found;
}

const FormatQuery kAnyRasterSuggest6 = {kRasterFormats, PF_RGBA32};
const FormatQuery kSetIndexQuery = {0x1F, PF_INDEXED8};  // values 0..4

// Locks the one-pixel rectangle (1-bit stores lock from the byte that holds it).
ZRESULT LockPixel(Page* page, int32_t x, int32_t y, uint32_t mode, DBitsData* bits) {
  ZB_RECT r = {x, y, x + 1, y + 1};
  // Eight pixels share a byte, so the left edge moves down to a multiple of 8: x = 13 locks from
  // 8. ReadPixel and WritePixel then find the bit from bits.rect.left.
  if (page->format == PF_BILEVEL) r.left = x & ~7;
  return page->frameBuffer->LockRect(&r, mode, bits);
}

// The sign tests must come before the casts, since a negative coordinate would turn into a large
// unsigned one. Width and height themselves are already outside.
bool Inside(const Page* page, int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && uint32_t(x) < page->Width() && uint32_t(y) < page->Height();
}

// Returns red in the low byte whatever the page's byte order. For palette formats the top byte
// carries the pixel's index instead of alpha, and IMG_PageGetPixelIndex depends on that.
uint32_t ReadPixel(const Page* page, const DBitsData& bits, int32_t x) {
  const uint8_t* p = bits.bits;
  switch (page->format) {
    case PF_BILEVEL: {
      const uint32_t offset = uint32_t(x - bits.rect.left);
      // The leftmost pixel is the highest bit of its byte: x = 13 locked from 8 gives offset 5 and
      // mask 0x80 >> 5 = 0x04.
      const uint32_t b = (p[offset / 8] & (0x80u >> (offset % 8))) ? 1 : 0;
      return (EntryAsColour(page->palette[b]) & 0xFFFFFF) | (b << 24);
    }
    case PF_INDEXED8: return (EntryAsColour(page->palette[p[0]]) & 0xFFFFFF) | (uint32_t(p[0]) << 24);
    // The multiplication copies the gray level into all three channels, so 0x80 becomes 0x808080.
    // Formats without stored alpha report it as 0xFF.
    case PF_GRAY8: return p[0] * 0x010101u | 0xFF000000u;
    case PF_GRAYALPHA16: return p[0] * 0x010101u | (uint32_t(p[1]) << 24);
    case PF_RGB24: return p[2] | (p[1] << 8) | (uint32_t(p[0]) << 16) | 0xFF000000u;
    case PF_RGBA32: return p[2] | (p[1] << 8) | (uint32_t(p[0]) << 16) | (uint32_t(p[3]) << 24);
    default: return 0;
  }
}

// Palette and gray formats store value, the result of ResolveColor, while RGB formats take their
// channels straight from colour. Without withAlpha the alpha byte already in the pixel is kept.
void WritePixel(const Page* page, const DBitsData& bits, int32_t x, uint32_t value, uint32_t colour, bool withAlpha) {
  uint8_t* p = bits.bits;
  switch (page->format) {
    case PF_BILEVEL: {
      const uint32_t offset = uint32_t(x - bits.rect.left);
      const uint8_t mask = uint8_t(0x80u >> (offset % 8));
      // Only this pixel's bit changes. The other seven pixels in the byte must survive, which is
      // why IMG_PageSetPixel locks for reading as well as writing.
      if (value)
        p[offset / 8] |= mask;
      else
        p[offset / 8] &= uint8_t(~mask);
      break;
    }
    case PF_INDEXED8:
    case PF_GRAY8: p[0] = uint8_t(value); break;
    case PF_GRAYALPHA16:
      p[0] = uint8_t(value);
      if (withAlpha) p[1] = uint8_t(colour >> 24);
      break;
    case PF_RGB24:
    case PF_RGBA32:
      p[0] = uint8_t(BlueOf(colour));
      p[1] = uint8_t(GreenOf(colour));
      p[2] = uint8_t(RedOf(colour));
      if (page->format == PF_RGBA32 && withAlpha) p[3] = uint8_t(colour >> 24);
      break;
    default: break;
  }
}

}  // namespace

// Turns a colour into what WritePixel stores: a palette index, a gray level or the colour itself.
// *resolved is written only on success. In add mode the call may also extend the page's palette.
ZRESULT ResolveColor(Page* page, uint32_t colour, uint32_t flags, uint32_t* resolved) {
  const uint32_t mode = flags & kModeMask;
  switch (page->format) {
    case PF_BILEVEL:
    case PF_INDEXED8: {
      const uint32_t limit = PaletteSizeOf(page->format);
      uint32_t index = 0;
      switch (mode) {
        case IMG_RESOLVE_EXACT:
          if (!FindExact(page, colour, &index)) return RC_INVALID_COLOR;
          break;
        case IMG_RESOLVE_INDEX:
          // In index mode the colour's low byte is the index itself, and it must name an entry in
          // use: with 16 entries, 15 is accepted and 16 is refused.
          index = RedOf(colour);
          if (index >= page->PaletteCount()) return RC_INVALID_COLOR;
          break;
        case IMG_RESOLVE_NEAREST:
          if (!FindNearest(page, colour, &index)) return RC_INVALID_COLOR;
          break;
        default:  // add to the palette
          // An existing entry is reused before a new one is added, so setting the same colour
          // repeatedly takes one slot. A new entry goes right after the last used one and
          // biClrUsed grows to include it; a full palette refuses the colour.
          if (!FindExact(page, colour, &index)) {
            if (page->PaletteCount() >= limit) return RC_INVALID_COLOR;
            index = page->PaletteCount();
            page->palette[index] = ColourAsEntry(colour);
            page->bitmapInfo.biClrUsed = index + 1;
          }
          break;
      }
      *resolved = index;
      return RC_OK;
    }
    case PF_GRAY8:
    case PF_GRAYALPHA16:
      switch (mode) {
        case IMG_RESOLVE_INDEX: *resolved = RedOf(colour); return RC_OK;
        case IMG_RESOLVE_NEAREST: *resolved = GrayOf(colour); return RC_OK;
        default:  // exact, and add (a gray ramp cannot grow)
          // Only a true gray has an exact level: 0x808080 resolves to 0x80, while 0x808081 is
          // refused. Alpha plays no part in the test.
          if (RedOf(colour) != GreenOf(colour) || RedOf(colour) != BlueOf(colour)) return RC_INVALID_COLOR;
          *resolved = RedOf(colour);
          return RC_OK;
      }
    case PF_RGB24:
    case PF_RGBA32:
      // RGB pixels have no index to set, so index mode is an error here, while the other modes
      // pass the colour through unchanged.
      if (mode == IMG_RESOLVE_INDEX) return RC_INVALID_ARG;
      *resolved = colour;
      return RC_OK;
    default: return RC_INVALID_PAGE_FORMAT;
  }
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetPixel(HPAGE handle, int32_t x, int32_t y, uint32_t* colour) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &kAnyRasterSuggest6, &rc);
  if (!page) return rc;
  if (!Inside(page, x, y) || !colour) return RC_INVALID_ARG;
  DBitsData bits = {};
  rc = LockPixel(page, x, y, ZB_LOCK_READ, &bits);
  if (rc != RC_OK) return rc;
  *colour = ReadPixel(page, bits, x);
  page->frameBuffer->UnlockRect(&bits);
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetPixel(HPAGE handle, int32_t x, int32_t y, uint32_t colour, uint32_t flags) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &kAnyRasterSuggest6, &rc);
  if (!page) return rc;
  if (!Inside(page, x, y)) return RC_INVALID_ARG;
  uint32_t value = 0;
  // The colour is resolved after the coordinate check and before the lock, so a bad position
  // cannot add a palette entry and a refused colour leaves the pixels untouched.
  rc = ResolveColor(page, colour, flags, &value);
  if (rc != RC_OK) return rc;
  DBitsData bits = {};
  rc = LockPixel(page, x, y, ZB_LOCK_READWRITE, &bits);
  if (rc != RC_OK) return rc;
  WritePixel(page, bits, x, value, colour, (flags & IMG_COLOR_WITH_ALPHA) != 0);
  page->frameBuffer->UnlockRect(&bits);
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetPixelIndex(HPAGE handle, int32_t x, int32_t y, uint32_t* index) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &kAnyRasterSuggest6, &rc);
  if (!page) return rc;
  uint32_t colour = 0;
  // Goes through IMG_PageGetPixel for the coordinate check and the read, then takes the index back
  // out of the packed colour: the top byte for palette pages, the low byte for gray ones. RGB
  // pages give 0xFFFFFFFF.
  rc = IMG_PageGetPixel(handle, x, y, &colour);
  if (rc != RC_OK) return rc;
  if (index) {
    switch (page->format) {
      case PF_BILEVEL:
      case PF_INDEXED8: *index = colour >> 24; break;
      case PF_GRAY8:
      case PF_GRAYALPHA16: *index = colour & 0xFF; break;
      default: *index = 0xFFFFFFFF; break;
    }
  }
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetPixelIndex(HPAGE handle, int32_t x, int32_t y, uint32_t index) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &kSetIndexQuery, &rc);
  if (!page) return rc;
  // Only the low byte counts, so index 0x105 acts as 5. Index mode then checks it against the
  // palette entries in use.
  return IMG_PageSetPixel(handle, x, y, index & 0xFF, IMG_RESOLVE_INDEX);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetPalette(HPAGE handle, uint32_t* entries, uint32_t* count) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckTag | kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!page) return rc;
  if (!count) return RC_INVALID_ARG;
  if (page->format == PF_VECTOR) return RC_INVALID_PAGE_FORMAT;
  const uint32_t size = PaletteSizeOf(page->format);
  // On entry *count is the room in entries, on return the full palette size. With a size of 256
  // and *count = 16, 16 entries are copied and 256 is reported. A null entries just asks for the
  // size.
  if (entries) memcpy(entries, page->palette, (size < *count ? size : *count) * sizeof(uint32_t));
  *count = size;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetPalette(HPAGE handle, const uint32_t* entries, uint32_t count) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckTag | kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!page) return rc;
  if (!entries || !count) return RC_INVALID_ARG;
  if (page->format == PF_VECTOR) return RC_INVALID_PAGE_FORMAT;
  const uint32_t size = PaletteSizeOf(page->format);
  const uint32_t copied = size < count ? size : count;
  memcpy(page->palette, entries, copied * sizeof(uint32_t));
  // The used count only grows here. A shorter list replaces the first entries and leaves the later
  // ones and the count as they were.
  if (copied > page->PaletteCount()) page->bitmapInfo.biClrUsed = copied;
  return RC_OK;
}

// Palette items take an 8-bit index.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetPaletteItem(HPAGE handle, uint32_t* entry, uint32_t index) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckTag | kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!page) return rc;
  if (!entry) return RC_INVALID_ARG;
  *entry = page->palette[index & 0xFF];
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetPaletteItem(HPAGE handle, const uint32_t* entry, uint32_t index) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckTag | kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!page) return rc;
  if (!entry) return RC_INVALID_ARG;
  page->palette[index & 0xFF] = *entry;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageLockBlock(HPAGE handle, const ZB_RECT* rect, uint32_t flags, DBitsData* bits) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &kAnyRasterSuggest6, &rc);
  if (!page) return rc;
  if (!bits) return RC_INVALID_ARG;
  // A given rectangle must be non-empty and lie wholly inside the page; right and bottom are
  // exclusive and may equal the width and height. The earlier tests make both positive before they
  // are cast. A null rectangle goes on to LockRect unchecked.
  if (rect && (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
               uint32_t(rect->right) > page->Width() || uint32_t(rect->bottom) > page->Height()))
    return RC_INVALID_ARG;
  return page->frameBuffer->LockRect(rect, flags, bits);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageUnlockBlock(HPAGE handle, DBitsData* bits) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckTag, &kAnyRasterSuggest6, &rc);
  if (!page) return rc;
  if (!bits) return RC_INVALID_ARG;
  // Entry checks only the page's tag here, unlike in IMG_PageLockBlock, so the frame buffer is
  // tested before it is used.
  if (!page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  return page->frameBuffer->UnlockRect(bits);
}
