// The Page record and the checks and helpers every page operation shares.
//
// A page is 1288 bytes; hosts see only the tag in its first four bytes and the size
// that IMG_IsValidPageHandle tests. Pixels live in a DFrameBuffer (row 0 is the top
// row); palette pages carry up to 256 RGBQUADs right after a BITMAPINFOHEADER so the
// two form a ready BITMAPINFO for GDI.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zorlib40.h"

struct VectorPageHandlers;  // the plug-in interface (include/zorplugin40.h)

namespace zor {

constexpr uint32_t kPageTag = 0x50414745;  // "EGAP" as stored bytes
constexpr uint32_t kImageTag = 0x58494D47;  // "GMIX"
constexpr uint32_t kPageRecordSize = 1288;

// changeFlags bits
constexpr uint32_t kChangedPixels = 1;
constexpr uint32_t kChangedGeometry = 2;

struct BitmapInfoHeader {  // the layout of BITMAPINFOHEADER
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct FormatParameterList;  // page/format_params.h
struct Image;  // image/image.h

// Format modules see the record from its format field on ("pageContent"), so the fields
// from `format` to `vectorHandlers` sit at fixed offsets from `format` (asserted below);
// the library's own fields fill the gaps and the tail.
struct Page {
  uint32_t tag;  // kPageTag while the page lives; cleared when destroyed
  uint32_t swapViewSize;
  DStringW_ name;
  uint32_t format;  // PageFormat; 0 while the page has no content
  int32_t sourceIndex;  // -1: holds its content; >= 0: index in the image's source file
  FormatParameterList* params;  // owned, never null after creation
  BitmapInfoHeader bitmapInfo;  // width and height of the page are read from here
  uint32_t palette[256];  // RGBQUAD entries; bitmapInfo.biClrUsed is the count
  uint32_t bgColor;
  uint32_t transparentColor;
  DFrameBuffer* frameBuffer;  // owned pixel store; null for vector or undecoded pages
  void* dcOldBitmap;  // device context handed out (GDI exchange)
  void* dcBitmap;
  void* emf;  // the enhanced metafile of a vector page
  uint32_t moduleValue;  // the format module's own value; copied by clone
  uint32_t changeFlags;  // kChangedPixels | kChangedGeometry
  uint64_t gdiLock;  // non-zero while a DC or DIB is out
  const VectorPageHandlers* vectorHandlers;
  ZB_RECT dcRect;
  DCallback_ callback;
  DStringW_ swapFolder;  // always ends in a backslash
  uint32_t swapThreshold;
  uint32_t swapMode;
  Image* ownerImage;
  void* decodeExtra;  // the load pipeline's per-page data (post-decode operations)

  uint32_t Width() const { return static_cast<uint32_t>(bitmapInfo.biWidth); }
  uint32_t Height() const { return static_cast<uint32_t>(bitmapInfo.biHeight); }
  uint32_t BitsPerPixel() const { return bitmapInfo.biBitCount; }
  uint32_t PaletteCount() const { return bitmapInfo.biClrUsed; }
  // The part of the record format modules read and write.
  void* Content() { return &format; }
  const void* Content() const { return &format; }
};
static_assert(sizeof(Page) == kPageRecordSize, "the page record is 1288 bytes");
static_assert(offsetof(Page, tag) == 0);
static_assert(offsetof(Page, palette) == offsetof(Page, bitmapInfo) + 40, "bitmapInfo and palette form a BITMAPINFO");
// pageContent offsets, relative to `format`.
static_assert(offsetof(Page, format) % 8 == 0);
static_assert(offsetof(Page, sourceIndex) - offsetof(Page, format) == 4);
static_assert(offsetof(Page, params) - offsetof(Page, format) == 8);
static_assert(offsetof(Page, bitmapInfo) - offsetof(Page, format) == 16);
static_assert(offsetof(Page, palette) - offsetof(Page, format) == 56);
static_assert(offsetof(Page, bgColor) - offsetof(Page, format) == 1080);
static_assert(offsetof(Page, transparentColor) - offsetof(Page, format) == 1084);
static_assert(offsetof(Page, frameBuffer) - offsetof(Page, format) == 1088);
static_assert(offsetof(Page, emf) - offsetof(Page, format) == 1112);
static_assert(offsetof(Page, moduleValue) - offsetof(Page, format) == 1120);
static_assert(offsetof(Page, changeFlags) - offsetof(Page, format) == 1124);
static_assert(offsetof(Page, vectorHandlers) - offsetof(Page, format) == 1136);
// The page whose pageContent this is.
inline Page* PageFromContent(void* content) {
  return reinterpret_cast<Page*>(static_cast<uint8_t*>(content) - offsetof(Page, format));
}

// Bits per pixel of a raster PageFormat (0 for anything else).
uint32_t BitsPerPixelOf(uint32_t format);
// Palette size of a format: 2 for bilevel, 256 for indexed and gray, else 0.
uint32_t PaletteSizeOf(uint32_t format);
inline bool IsRasterFormat(uint32_t f) { return f >= PF_BILEVEL && f <= PF_RGBA32; }

// ---- The checks every page operation makes ------------------------------------------
// Bit set of formats for format queries: bit f set = format f accepted.
constexpr uint32_t FormatBit(uint32_t f) { return f < 32 ? (1u << f) : 0u; }
constexpr uint32_t kRasterFormats = FormatBit(1) | FormatBit(2) | FormatBit(3) | FormatBit(4) | FormatBit(5) | FormatBit(6);

enum PageChecks : uint32_t {
  kCheckTag = 0,  // property calls: the tag only
  kCheckDecoded = 1,  // sourceIndex < 0 else RC_PAGE_NOT_DECODED
  kCheckNoDC = 2,  // gdiLock == 0 else RC_PAGE_DC_IN_USE
  kCheckRaster = 4,  // format != PF_VECTOR else RC_INVALID_PAGE_FORMAT
  kCheckAll = 7,
};

// What an operation answers to a format query.
struct FormatQuery {
  uint32_t accepted;  // FormatBit set; a query with one of these gets RC_OK
  uint32_t suggestion;  // written back otherwise, with RC_WARN_CONVERSION_NEEDED
  bool echo = false;  // write the asked value back instead of `suggestion`
};

// The entry of every page operation. Returns the page to work on, or null with *rc
// holding the answer: RC_INVALID_ARG for a null or foreign handle, the answer to a
// format query (query may be null: the operation takes no queries), or the failed
// check's code.
Page* EnterPage(const void* handle, uint32_t checks, const FormatQuery* query, ZRESULT* rc);
// The tag test alone (no query).
Page* AsPage(const void* handle);

// ---- Creation and stores ------------------------------------------------------------
// Allocates a page record initialised as at creation: no content (format 0, size 0),
// empty parameter list, the process swap defaults, colours 0xFF000000.
ZRESULT AllocatePage(Page** out);
// Sets format and size (bitmapInfo fields, gray ramp for formats 3 and 4, palette count
// 0 otherwise) and creates the pixel store with rows aligned to 4 bytes. Does not fill.
ZRESULT InitPageContent(Page* page, uint32_t width, uint32_t height, uint32_t format);
// Installs the fixed gray ramp (entry i = (i, i, i)) and palette count 256.
void SetGrayRamp(Page* page);
// A new free page of the format, size and colour (IMG_PageCreateNew's work): the colour
// is added to the palette of formats 1 and 2, alpha is written for formats 4 and 6.
ZRESULT CreateFilledPage(uint32_t width, uint32_t height, uint32_t format, uint32_t colour, Page** out);
// Gives a new page what it inherits from the page it is made from: name, format
// parameters (a copy), resolution fields, the format module's value and the progress
// callback. RC_OUT_OF_MEMORY leaves some of them copied; the caller frees the page.
ZRESULT CopyPageProperties(Page* to, const Page* from);
// Frees everything the page owns and the record (the page must not be in an image's
// list any more).
void FreePage(Page* page);
// Gives back what a page holds of the Windows graphics exchange (a device context it
// handed out) when the page is freed. Set by gdi/ in the builds that have it.
extern void (*g_releasePageGdiState)(Page* page);
// Resets the page before it receives new content: sourceIndex -1, format 0, size 0,
// store and vector data freed, parameters emptied, changeFlags = 2.
void ResetPage(Page* page);

// Makes a new pixel store for the page by its swap settings (size rule, swap mode,
// memory first then a "zor" temporary file in the swap folder). align: 4 for new pages,
// the old store's alignment when a store is rebuilt.
ZRESULT CreatePixelStore(Page* page, uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t align, DFrameBuffer** out);
// Installs a new store and its geometry (width, height, bit count) on the page,
// destroying the old one. Used by operations that change size or format on success.
void InstallPixelStore(Page* page, DFrameBuffer* store, uint32_t format);
// The end of an operation that built `made` (which may be null) to replace the page's
// store: on success (rc RC_OK) the page takes it in `format` and its changeFlags gain
// `changes`; on failure it is freed and the page keeps its own. Returns rc.
ZRESULT FinishWithStore(Page* page, ZRESULT rc, DFrameBuffer* made, uint32_t format, uint32_t changes);

// ---- Colours ------------------------------------------------------------------------
// Resolves an interface colour against a page of format 1-4 (index or gray level) by
// the mode in the low two bits of flags; for 5 and 6 passes it through (mode 1 is
// RC_INVALID_ARG there). Mode 3 may append to the palette.
ZRESULT ResolveColor(Page* page, uint32_t colour, uint32_t flags, uint32_t* resolved);
// Gray level of a colour: (306 r + 601 g + 117 b) >> 10.
inline uint32_t GrayOf(uint32_t colour) {
  return (306u * (colour & 0xFF) + 601u * ((colour >> 8) & 0xFF) + 117u * ((colour >> 16) & 0xFF)) >> 10;
}
// Fills the rectangle (null: the whole page) clipped to the page, row by row with
// progress; the colour is resolved once by flags.
ZRESULT FillPage(Page* page, const ZB_RECT* rect, uint32_t colour, uint32_t flags);

// True when the host asked the operation to stop: low 16 bits 500, facility not 500.
inline bool IsCancelCode(ZRESULT rc) { return (rc & 0xFFFF) == 0x1F4 && ((rc >> 16) & 0x1FF) != 500; }

}  // namespace zor
