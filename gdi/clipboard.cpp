// The clipboard: IMG_PageCopyToClipboard puts a page region on it as a palette, a DIB
// and a device bitmap (a vector page as its enhanced metafile); IMG_PageCreateFromClipboard
// makes a page from the first format of a list that yields one.
//
// The clipboard is opened with a message-only window of the call's own as its owner:
// after EmptyClipboard the system hands data only to an owner, and the data stays when
// the window is gone. Formats are put in the order palette, DIB, bitmap.
//
// Reading: a DIB through the memory import of pages (gdi/clipboard_dib.h checks the
// block against its size first), a bitmap through IMG_PageCreateFromHBITMAP with the
// clipboard's palette, metafiles and TIFF data through the load pipeline (the bytes are
// copied or locked for as long as the first page decodes).
#include <windows.h>

#include <string.h>

#include "base/zb_util.h"
#include "color/channels.h"
#include "color/composite.h"
#include "gdi/clipboard_dib.h"
#include "gdi/gdi_common.h"
#include "gdi/region_dib.h"
#include "geometry/transform.h"
#include "page/format_params.h"
#include "page/page.h"
#include "zorlib40.h"

namespace zor::gdi {

namespace {

constexpr uint32_t kCopyBitmap = 0x0001;
constexpr uint32_t kCopyDib = 0x0002;
constexpr uint32_t kCopyPalette = 0x0004;
constexpr uint32_t kCopyEmptyFirst = 0x1000;

constexpr UINT kTiff = 6;  // CF_TIFF
const int32_t kDefaultOrder[5] = {CF_DIB, CF_BITMAP, CF_ENHMETAFILE, CF_METAFILEPICT, kTiff};

// The clipboard, open for the lifetime of the object.
class OpenedClipboard {
 public:
  // With an owner: a message-only window made for the call.
  explicit OpenedClipboard(bool owned) {
    if (owned) m_owner = CreateWindowExW(0, L"Message", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    m_open = OpenClipboard(m_owner) != FALSE;
    if (!m_open) m_error = LastWindowsError();
  }
  ~OpenedClipboard() {
    if (m_open) CloseClipboard();
    if (m_owner) DestroyWindow(m_owner);
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool open() const { return m_open; }
  ZRESULT error() const { return m_error; }

 private:
  HWND m_owner = nullptr;
  bool m_open = false;
  ZRESULT m_error = RC_OK;
};

// Hands a handle to the clipboard; false (the handle still the caller's) when refused.
bool Put(UINT format, HANDLE handle) { return SetClipboardData(format, handle) != nullptr; }

ZRESULT PutPalette(const Page* page) {
  const uint32_t count = page->PaletteCount() < 256 ? page->PaletteCount() : 256;
  struct {
    WORD version, entries;
    PALETTEENTRY colours[256];
  } description = {0x300, WORD(count), {}};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t e = page->palette[i];  // blue, green, red, reserved
    description.colours[i] = PALETTEENTRY{BYTE(e >> 16), BYTE(e >> 8), BYTE(e), 0};
  }
  HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&description));
  if (!palette) return RC_GDI_ERROR;
  if (Put(CF_PALETTE, palette)) return RC_OK;
  const ZRESULT rc = LastWindowsError();
  DeleteObject(palette);
  return rc;
}

// The region's pixels into the DIB block: a byte-for-byte copy for the page's own
// layout (palette indices as they are), the gray levels for a gray and alpha page.
ZRESULT CopyRegionPixels(Page* page, const ZB_RECT& region, uint8_t* pixels, const clip::DibLayout& layout) {
  const uint32_t width = uint32_t(region.right - region.left), height = uint32_t(region.bottom - region.top);
  DFrameBuffer* rows = WrapBottomUpDib(pixels, width, height, layout.header.biBitCount);
  if (!rows) return RC_OUT_OF_MEMORY;
  PixelSurface dib;
  dib.format = page->format == PF_GRAYALPHA16 ? PF_GRAY8 : page->format;
  dib.frameBuffer = rows;
  ZRESULT rc;
  if (page->format == PF_GRAYALPHA16) {
    rc = PlacePixels(dib, ZB_RECT{0, 0, int32_t(width), int32_t(height)}, SurfaceOf(page), region.left, region.top, 0, &page->callback, Progress::kCancel);
  } else {
    rc = CopyPixelsAsStored(dib, SurfaceOf(page), region, &page->callback, Progress::kCancel);
  }
  zb_Release(rows);
  return rc;
}

ZRESULT PutDib(Page* page, const ZB_RECT& region) {
  const uint32_t width = uint32_t(region.right - region.left), height = uint32_t(region.bottom - region.top);
  clip::DibLayout layout;
  ZRESULT rc = clip::LayoutForPage(*page, width, height, PelsPerMeterOf(page, kKeyDpiX), PelsPerMeterOf(page, kKeyDpiY), &layout);
  if (rc != RC_OK) return rc;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(layout.size));
  if (!block) return RC_OUT_OF_MEMORY;
  uint8_t* bytes = static_cast<uint8_t*>(GlobalLock(block));
  if (!bytes) {
    GlobalFree(block);
    return RC_OUT_OF_MEMORY;
  }
  clip::WriteDibHead(*page, layout, bytes);
  rc = CopyRegionPixels(page, region, bytes + layout.pixelOffset, layout);
  GlobalUnlock(block);
  if (ZB_FAILED(rc)) {
    GlobalFree(block);
    return rc;
  }
  if (Put(CF_DIB, block)) return RC_OK;
  rc = LastWindowsError();
  GlobalFree(block);
  return rc;
}

ZRESULT PutBitmap(HPAGE handle, const ZB_RECT& region) {
  HBITMAP bitmap = nullptr;
  const ZRESULT rc = IMG_PageGetHBITMAP(handle, &bitmap, &region, nullptr);
  if (ZB_FAILED(rc)) return rc;
  if (Put(CF_BITMAP, bitmap)) return RC_OK;
  const ZRESULT refused = LastWindowsError();
  DeleteObject(bitmap);
  return refused;
}

ZRESULT PutMetafile(const Page* page) {
  HENHMETAFILE copy = CopyEnhMetaFileW(static_cast<HENHMETAFILE>(page->emf), nullptr);
  if (!copy) return LastWindowsError();
  if (Put(CF_ENHMETAFILE, copy)) return RC_OK;
  const ZRESULT rc = LastWindowsError();
  DeleteEnhMetaFile(copy);
  return rc;
}

// ---- readers ----------------------------------------------------------------------------

// The first page of a picture in memory, decoded and taken out of its image. The
// result is the load's: the reading format's index on success.
ZRESULT LoadBytes(const void* bytes, uint64_t size, Page** out) {
  HIMAGE image = nullptr;
  ZRESULT rc = IMG_ImageCreateEmpty(&image);
  if (ZB_FAILED(rc)) return rc;
  rc = IMG_ImageLoadFromMemory(image, bytes, size);
  if (!ZB_FAILED(rc)) {
    HPAGE page = nullptr;
    ZRESULT step = IMG_ImageGetPage(image, 0, &page);
    if (!ZB_FAILED(step)) step = IMG_PageDecode(page);
    if (!ZB_FAILED(step)) step = IMG_ImageRemovePage(image, 0, &page);
    if (ZB_FAILED(step)) {
      rc = step;
    } else {
      *out = reinterpret_cast<Page*>(page);
    }
  }
  IMG_ImageDestroy(image);
  return rc;
}

// A global block locked for the lifetime of the object.
class LockedBlock {
 public:
  explicit LockedBlock(HGLOBAL block) : m_block(block), m_bytes(static_cast<const uint8_t*>(GlobalLock(block))), m_size(m_bytes ? GlobalSize(block) : 0) {}
  ~LockedBlock() {
    if (m_bytes) GlobalUnlock(m_block);
  }
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;
  const uint8_t* bytes() const { return m_bytes; }
  uint64_t size() const { return m_size; }

 private:
  HGLOBAL m_block;
  const uint8_t* m_bytes;
  uint64_t m_size;
};

// The data handle of an available format, or null with *rc saying why.
HANDLE DataOf(UINT format, ZRESULT* rc) {
  if (!IsClipboardFormatAvailable(format)) {
    *rc = RC_NOT_FOUND;
    return nullptr;
  }
  HANDLE data = GetClipboardData(format);
  *rc = data ? RC_OK : LastWindowsError();
  return data;
}

// True when every pixel of a 32-bit page has alpha 0 (or a row cannot be read).
bool AllTransparent(Page* page) {
  const uint32_t width = page->Width();
  for (uint32_t y = 0; y < page->Height(); ++y) {
    DBitsData lock{};
    ZRESULT rc = RC_OK;
    const uint8_t* row = page->frameBuffer->LockRow(y, ZB_LOCK_READ, &lock, &rc);
    if (!row) return true;
    bool any = false;
    for (uint32_t x = 0; x < width && !any; ++x) any = row[4 * size_t(x) + 3] != 0;
    page->frameBuffer->UnlockRow(&lock);
    if (any) return false;
  }
  return true;
}

ZRESULT ReadDib(Page** out) {
  ZRESULT rc;
  HANDLE data = DataOf(CF_DIB, &rc);
  if (!data) return rc;
  LockedBlock block(data);
  if (!block.bytes()) return LastWindowsError();
  clip::DibContents dib;
  rc = clip::ParseDib(block.bytes(), block.size(), &dib);
  if (rc != RC_OK) return rc;
  HPAGE made = nullptr;
  rc = IMG_PageCreateFromMemoryEx(dib.width, dib.height, dib.memoryFormat, block.bytes() + dib.pixelOffset, dib.stride, uint32_t(dib.pixelBytes),
                                  dib.paletteCount, dib.paletteCount ? block.bytes() + dib.paletteOffset : nullptr, &made, 0);
  Page* page = reinterpret_cast<Page*>(made);
  if (ZB_FAILED(rc)) {
    if (page) FreePage(page);
    return rc;
  }
  // The import reads rows bottom-up; a top-down DIB is turned upright. 32-bit DIBs whose
  // fourth bytes are all 0 carry no alpha (GDI writes them so): they are opaque.
  ZRESULT step = dib.topDown ? FlipPage(page, 1) : RC_OK;
  if (step == RC_OK && page->format == PF_RGBA32 && AllTransparent(page)) step = FillPageChannel(page, 3, nullptr, 255);
  if (step == RC_OK) {
    page->bitmapInfo.biXPelsPerMeter = dib.ppmX;
    page->bitmapInfo.biYPelsPerMeter = dib.ppmY;
    const int32_t dpiX = DpiFromPelsPerMeter(dib.ppmX), dpiY = DpiFromPelsPerMeter(dib.ppmY);
    if ((dpiX && ParamsSetLong(page->params, kKeyDpiX, dpiX) != RC_OK) || (dpiY && ParamsSetLong(page->params, kKeyDpiY, dpiY) != RC_OK))
      step = RC_OUT_OF_MEMORY;
  }
  if (ZB_FAILED(step)) {
    FreePage(page);
    return step;
  }
  *out = page;
  return rc;
}

ZRESULT ReadBitmap(Page** out) {
  ZRESULT rc;
  HANDLE data = DataOf(CF_BITMAP, &rc);
  if (!data) return rc;
  HPALETTE palette = IsClipboardFormatAvailable(CF_PALETTE) ? static_cast<HPALETTE>(GetClipboardData(CF_PALETTE)) : nullptr;
  HPAGE made = nullptr;
  rc = IMG_PageCreateFromHBITMAP(static_cast<HBITMAP>(data), palette, &made);
  if (ZB_FAILED(rc)) return rc;
  *out = reinterpret_cast<Page*>(made);
  return rc;
}

// A library block of `size` bytes for a metafile's bits.
struct Bytes {
  uint8_t* data = nullptr;
  ~Bytes() { MKfree(data); }
};

ZRESULT ReadEnhancedMetafile(Page** out) {
  ZRESULT rc;
  HANDLE data = DataOf(CF_ENHMETAFILE, &rc);
  if (!data) return rc;
  HENHMETAFILE emf = static_cast<HENHMETAFILE>(data);
  const UINT size = GetEnhMetaFileBits(emf, 0, nullptr);
  if (size == 0) return LastWindowsError();
  Bytes bytes;
  bytes.data = static_cast<uint8_t*>(MKallocI(size, 255));
  if (!bytes.data) return RC_OUT_OF_MEMORY;
  if (GetEnhMetaFileBits(emf, size, bytes.data) != size) return LastWindowsError();
  return LoadBytes(bytes.data, size, out);
}

ZRESULT ReadMetafilePicture(Page** out) {
  ZRESULT rc;
  HANDLE data = DataOf(CF_METAFILEPICT, &rc);
  if (!data) return rc;
  HMETAFILE wmf = nullptr;
  {
    LockedBlock block(data);
    if (!block.bytes()) return LastWindowsError();
    if (block.size() < sizeof(METAFILEPICT)) return RC_BAD_FILE_DATA;
    METAFILEPICT picture;
    memcpy(&picture, block.bytes(), sizeof picture);
    wmf = picture.hMF;
  }
  const UINT size = GetMetaFileBitsEx(wmf, 0, nullptr);
  if (size == 0) return LastWindowsError();
  Bytes bytes;
  bytes.data = static_cast<uint8_t*>(MKallocI(size, 255));
  if (!bytes.data) return RC_OUT_OF_MEMORY;
  if (GetMetaFileBitsEx(wmf, size, bytes.data) != size) return LastWindowsError();
  return LoadBytes(bytes.data, size, out);
}

ZRESULT ReadTiff(Page** out) {
  ZRESULT rc;
  HANDLE data = DataOf(kTiff, &rc);
  if (!data) return rc;
  LockedBlock block(data);
  if (!block.bytes()) return LastWindowsError();
  return LoadBytes(block.bytes(), block.size(), out);
}

// Runs the reader of a clipboard format; false for a format no reader understands.
bool RunReader(int32_t format, Page** out, ZRESULT* rc) {
  switch (format) {
    case CF_DIB:
      *rc = ReadDib(out);
      return true;
    case CF_BITMAP:
      *rc = ReadBitmap(out);
      return true;
    case CF_ENHMETAFILE:
      *rc = ReadEnhancedMetafile(out);
      return true;
    case CF_METAFILEPICT:
      *rc = ReadMetafilePicture(out);
      return true;
    case kTiff:
      *rc = ReadTiff(out);
      return true;
    default:
      return false;
  }
}

}  // namespace

}  // namespace zor::gdi

using namespace zor;
using namespace zor::gdi;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCopyToClipboard(HPAGE handle, uint32_t flags, const ZB_RECT* rect) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!page) return rc;
  ZB_RECT region;
  if (!ChooseRegion(page, rect, &region)) return RC_INVALID_ARG;
  const bool vector = page->format == PF_VECTOR;
  if (vector) {
    // A picture is put whole, as it is cloned whole.
    if (region.left != 0 || region.top != 0 || uint32_t(region.right) != page->Width() || uint32_t(region.bottom) != page->Height())
      return RC_INVALID_PAGE_FORMAT;
    if (!page->emf) return RC_FAILED;
  } else if (!IsRasterFormat(page->format) || !page->frameBuffer) {
    return RC_INVALID_PAGE_FORMAT;
  }

  OpenedClipboard clipboard(true);
  if (!clipboard.open()) return clipboard.error();
  if (flags & kCopyEmptyFirst) EmptyClipboard();
  // Every format asked for is tried; the first that could not be put is the result.
  ZRESULT result = RC_OK;
  auto keep = [&result](ZRESULT step) {
    if (ZB_FAILED(step) && !ZB_FAILED(result)) result = step;
  };
  if (vector) {
    if (flags & (kCopyBitmap | kCopyDib)) keep(PutMetafile(page));
    return result;
  }
  if ((flags & kCopyPalette) && page->PaletteCount() > 0) keep(PutPalette(page));
  if (flags & kCopyDib) keep(PutDib(page, region));
  if (flags & kCopyBitmap) keep(PutBitmap(handle, region));
  return result;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateFromClipboard(HPAGE* out, int32_t* formats, uint32_t* count) {
  if (!out) return RC_INVALID_ARG;
  *out = nullptr;
  const bool ownList = formats && count && *count != 0;
  const int32_t* list = ownList ? formats : kDefaultOrder;
  const uint32_t n = ownList ? *count : 5;

  OpenedClipboard clipboard(false);
  if (!clipboard.open()) return clipboard.error();
  // A list of formats none of which a reader understands yields no page either.
  ZRESULT rc = RC_NOT_FOUND;
  Page* page = nullptr;
  uint32_t used = 0;
  for (uint32_t i = 0; i < n && !page; ++i) {
    if (RunReader(list[i], &page, &rc)) used = i;
  }
  if (!page) return ZB_FAILED(rc) ? rc : RC_NOT_FOUND;
  *out = reinterpret_cast<HPAGE>(page);
  if (ownList) *count = used;
  return rc;
}
