// Pages from the clipboard: DIBs other programs put (every bit depth and compression
// the reader knows, both row orders, headers of 40, 108 and 124 bytes) come in upright
// with their colours; hostile blocks are refused without a byte read past them; the
// format order, empty clipboards and unsupported formats give their codes; metafiles
// and other files go through the load pipeline.
#include <gtest/gtest.h>

#include <vector>

#include "clipboard_test_util.h"
#include "gdi/clipboard_dib.h"

using namespace cliptest;
using pagetest::PageOwner;

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The picture every foreign DIB holds: 13 x 7 pixels of four colours in diagonal bands,
// so that rows and columns in the wrong order show.
constexpr uint32_t kW = 13, kH = 7;
const uint32_t kColours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};  // 0x00RRGGBB
uint32_t IndexAt(uint32_t x, uint32_t y, uint32_t colours) { return (x / 3 + y) % colours; }

struct Foreign {
  const char* what;
  uint16_t bits;
  uint32_t compression;
  bool topDown;
  uint32_t headerSize;  // 40, 108 (V4) or 124 (V5)
  uint32_t clrUsed;  // the header's value; for 16 to 32 bits a palette hint of that many
};

uint32_t Pack16(uint32_t rgb, bool is565) {
  const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return is565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3) : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
}

// A packed DIB as another program would put it on the clipboard.
std::vector<uint8_t> MakeDib(const Foreign& k) {
  const uint32_t colours = k.bits == 1 ? 2 : 4;
  const uint32_t tableEntries = k.bits <= 8 ? (k.clrUsed ? k.clrUsed : 1u << k.bits) : k.clrUsed;
  const bool masksAfter = k.compression == BI_BITFIELDS && k.headerSize == 40;
  std::vector<uint8_t> dib(k.headerSize + (masksAfter ? 12 : 0) + 4 * tableEntries, 0);
  Put32(dib, 0, k.headerSize);
  Put32(dib, 4, kW);
  Put32(dib, 8, k.topDown ? uint32_t(-int32_t(kH)) : kH);
  dib[12] = 1;
  dib[14] = uint8_t(k.bits);
  Put32(dib, 16, k.compression);
  Put32(dib, 24, 3780);  // 96 dots per inch
  Put32(dib, 28, 2835);  // 72
  Put32(dib, 32, k.clrUsed);
  uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  if (k.bits == 16) masks[0] = 0xF800, masks[1] = 0x07E0, masks[2] = 0x001F;
  if (k.compression == BI_BITFIELDS)
    for (int i = 0; i < 3; ++i) Put32(dib, (masksAfter ? 40 : 40) + 4 * i, masks[i]);
  if (k.headerSize >= 108) Put32(dib, 56, 0x73524742);  // LCS_sRGB
  const size_t table = k.headerSize + (masksAfter ? 12 : 0);
  for (uint32_t i = 0; i < tableEntries; ++i) Put32(dib, table + 4 * i, i < colours ? kColours[i] : 0x123456);

  const uint32_t stride = ((kW * k.bits + 31) / 32) * 4;
  for (uint32_t stored = 0; stored < kH; ++stored) {
    const uint32_t y = k.topDown ? stored : kH - 1 - stored;  // the picture row it holds
    if (k.compression == BI_RLE8 || k.compression == BI_RLE4) {
      // Runs of one index: (count, index) pairs, then the end of the line.
      for (uint32_t x = 0; x < kW;) {
        uint32_t n = 1;
        while (x + n < kW && IndexAt(x + n, y, colours) == IndexAt(x, y, colours)) ++n;
        const uint8_t i = uint8_t(IndexAt(x, y, colours));
        dib.push_back(uint8_t(n));
        dib.push_back(k.compression == BI_RLE8 ? i : uint8_t((i << 4) | i));
        x += n;
      }
      dib.push_back(0);
      dib.push_back(stored + 1 == kH ? 1 : 0);
      continue;
    }
    std::vector<uint8_t> row(stride, 0);
    for (uint32_t x = 0; x < kW; ++x) {
      const uint32_t i = IndexAt(x, y, colours), rgb = kColours[i];
      switch (k.bits) {
        case 1:
          row[x / 8] |= uint8_t(i << (7 - x % 8));
          break;
        case 4:
          row[x / 2] |= uint8_t(i << (x % 2 ? 0 : 4));
          break;
        case 8:
          row[x] = uint8_t(i);
          break;
        case 16: {
          const uint32_t v = Pack16(rgb, k.compression == BI_BITFIELDS);
          row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8);
          break;
        }
        default:
          row[x * (k.bits / 8)] = uint8_t(rgb), row[x * (k.bits / 8) + 1] = uint8_t(rgb >> 8), row[x * (k.bits / 8) + 2] = uint8_t(rgb >> 16);
          break;
      }
    }
    dib.insert(dib.end(), row.begin(), row.end());
  }
  return dib;
}

TEST(CreateFromClipboard, ForeignDibsComeInUpright) {
  const Foreign cases[] = {
      {"1 bit", 1, BI_RGB, false, 40, 0},
      {"1 bit, top-down", 1, BI_RGB, true, 40, 2},
      {"4 bits", 4, BI_RGB, false, 40, 16},
      {"4 bits, top-down, 4 colours", 4, BI_RGB, true, 40, 4},
      {"4 bits, RLE4", 4, BI_RLE4, false, 40, 4},
      {"8 bits", 8, BI_RGB, false, 40, 4},
      {"8 bits, top-down, full table", 8, BI_RGB, true, 40, 0},
      {"8 bits, RLE8", 8, BI_RLE8, false, 40, 0},
      {"16 bits 5-5-5", 16, BI_RGB, false, 40, 0},
      {"16 bits 5-6-5 bit fields, top-down", 16, BI_BITFIELDS, true, 40, 0},
      {"24 bits", 24, BI_RGB, false, 40, 0},
      {"24 bits, top-down", 24, BI_RGB, true, 40, 0},
      {"24 bits with a palette hint", 24, BI_RGB, false, 40, 3},
      {"32 bits", 32, BI_RGB, false, 40, 0},
      {"32 bits, bit fields after the header", 32, BI_BITFIELDS, false, 40, 0},
      {"32 bits, V4 header with its masks", 32, BI_BITFIELDS, false, 108, 0},
      {"32 bits, V5 header with its masks, top-down", 32, BI_BITFIELDS, true, 124, 0},
  };
  for (const Foreign& k : cases) {
    PutOnly(CF_DIB, MakeDib(k));
    int32_t formats[1] = {CF_DIB};
    uint32_t count = 1;
    HPAGE made = nullptr;
    ASSERT_EQ(IMG_PageCreateFromClipboard(&made, formats, &count), RC_OK) << k.what;
    PageOwner page(made);
    EXPECT_EQ(count, 0u);
    uint32_t format = 0, w = 0, h = 0;
    IMG_PageGetFormat(page, &format);
    IMG_PageGetSize(page, &w, &h);
    const uint32_t expected = k.bits == 1 ? PF_BILEVEL : k.bits <= 8 ? PF_INDEXED8 : k.bits == 32 ? PF_RGBA32 : PF_RGB24;
    EXPECT_EQ(format, expected) << k.what;
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    const std::vector<uint32_t> colours = ColoursOf(page);
    int bad = 0;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) {
        const uint32_t want = 0xFF000000u | kColours[IndexAt(x, y, k.bits == 1 ? 2 : 4)];
        if (colours[y * kW + x] != want && bad++ < 3) ADD_FAILURE() << k.what << ": (" << x << ", " << y << ") is " << std::hex << colours[y * kW + x];
      }
    EXPECT_EQ(bad, 0) << k.what;
    uint32_t dpiX = 0, dpiY = 0;
    IMG_PageGetDPI(page, &dpiX, &dpiY);
    EXPECT_EQ(dpiX, 96u) << k.what;
    EXPECT_EQ(dpiY, 72u) << k.what;
  }
}

TEST(CreateFromClipboard, ABitmapDrawnByGdi) {
  // A DIB section painted with GDI and put as a bitmap: read as the bitmap itself and
  // as the DIB the system makes of it.
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 10, 6, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT top = {0, 0, 10, 3}, bottom = {0, 3, 10, 6};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &top, red);
  FillRect(dc, &bottom, blue);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(red);
  DeleteObject(blue);
  {
    Opened c;
    EmptyClipboard();
    ASSERT_NE(SetClipboardData(CF_BITMAP, bitmap), nullptr);
  }
  for (int32_t format : {CF_BITMAP, CF_DIB}) {
    int32_t formats[1] = {format};
    uint32_t count = 1;
    HPAGE made = nullptr;
    ASSERT_FALSE(RC_FAILED_CODE(IMG_PageCreateFromClipboard(&made, formats, &count))) << format;
    PageOwner page(made);
    const std::vector<uint32_t> colours = ColoursOf(page);
    ASSERT_EQ(colours.size(), 60u);
    EXPECT_EQ(colours[0] & 0xFFFFFF, 0xFF0000u) << format;
    EXPECT_EQ(colours[59] & 0xFFFFFF, 0x0000FFu) << format;
  }
}

// Blocks that lie about their contents. Each is checked at the very end of readable
// memory (a page without access right after it), so that reading one byte too many
// faults.
struct Hostile {
  const char* what;
  std::vector<uint8_t> block;
  ZRESULT rc;
};

std::vector<uint8_t> Header(uint32_t size, int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t used, size_t total) {
  std::vector<uint8_t> b(total, 0);
  Put32(b, 0, size);
  Put32(b, 4, uint32_t(w));
  Put32(b, 8, uint32_t(h));
  b[12] = 1;
  b[14] = uint8_t(bits);
  Put32(b, 16, compression);
  Put32(b, 32, used);
  return b;
}

std::vector<Hostile> HostileBlocks() {
  return {
      {"no more than a header", Header(40, 1, 1, 24, 0, 0, 40), RC_NOT_FOUND},
      {"7 bits per pixel", Header(40, 1, 1, 7, 0, 0, 60), RC_NOT_FOUND},
      {"header size past the block", Header(2000, 4, 4, 24, 0, 0, 100), RC_BAD_FILE_DATA},
      {"header smaller than its fields", Header(12, 4, 4, 24, 0, 0, 100), RC_BAD_FILE_DATA},
      {"colour count past the block", Header(40, 4, 4, 8, 0, 256, 40 + 100 * 4), RC_BAD_FILE_DATA},
      {"colour count overflowing", Header(40, 4, 4, 8, 0, 0x40000001, 200), RC_BAD_FILE_DATA},
      {"rows past the block", Header(40, 1000, 1000, 24, 0, 0, 200), RC_BAD_FILE_DATA},
      {"the last row one byte short", Header(40, 4, 2, 24, 0, 0, 40 + 2 * 12 - 1), RC_BAD_FILE_DATA},
      {"width times bits overflowing", Header(40, 0x7FFFFFFF, 0x7FFFFFFF, 32, 0, 0, 100), RC_BAD_FILE_DATA},
      {"height times stride overflowing", Header(40, 0x10000000, -0x7FFFFFFF, 24, 0, 0, 100), RC_BAD_FILE_DATA},
      {"width 0", Header(40, 0, 4, 24, 0, 0, 100), RC_BAD_FILE_DATA},
      {"negative width", Header(40, -4, 4, 24, 0, 0, 100), RC_BAD_FILE_DATA},
      {"height 0", Header(40, 4, 0, 24, 0, 0, 100), RC_BAD_FILE_DATA},
      {"smallest height", Header(40, 4, INT32_MIN, 24, 0, 0, 100), RC_BAD_FILE_DATA},
      {"masks cut off", Header(40, 1, 1, 32, BI_BITFIELDS, 0, 48), RC_BAD_FILE_DATA},
      {"masks in a header too small for them", Header(44, 1, 1, 32, BI_BITFIELDS, 0, 100), RC_BAD_FILE_DATA},
      {"run-length rows top-down", Header(40, 4, -4, 8, BI_RLE8, 2, 100), RC_BAD_FILE_DATA},
      {"run-length without data", Header(40, 4, 4, 8, BI_RLE8, 2, 48), RC_BAD_FILE_DATA},
  };
}

TEST(CreateFromClipboard, HostileDibsAreRefusedWithinTheBlock) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  const size_t pageSize = si.dwPageSize;
  for (const Hostile& k : HostileBlocks()) {
    const size_t span = (k.block.size() + pageSize - 1) / pageSize * pageSize;
    uint8_t* area = static_cast<uint8_t*>(VirtualAlloc(nullptr, span + pageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(area, nullptr);
    DWORD was;
    ASSERT_TRUE(VirtualProtect(area + span, pageSize, PAGE_NOACCESS, &was));
    uint8_t* at = area + span - k.block.size();
    memcpy(at, k.block.data(), k.block.size());
    zor::clip::DibContents contents;
    EXPECT_EQ(zor::clip::ParseDib(at, k.block.size(), &contents), k.rc) << k.what;
    VirtualFree(area, 0, MEM_RELEASE);
  }
  // The same blocks through the clipboard: no page, and the reader's code. (The system
  // may round a block's size up, so the blocks that are short by a byte are left out.)
  for (const Hostile& k : HostileBlocks()) {
    if (std::string(k.what) == "the last row one byte short") continue;
    PutOnly(CF_DIB, k.block);
    int32_t formats[1] = {CF_DIB};
    uint32_t count = 1;
    HPAGE made = reinterpret_cast<HPAGE>(1);
    EXPECT_EQ(IMG_PageCreateFromClipboard(&made, formats, &count), k.rc) << k.what;
    EXPECT_EQ(made, nullptr) << k.what;
  }
}

TEST(CreateFromClipboard, AGoodBlockAtTheEndOfMemoryIsReadWhole) {
  // The import reads exactly the pixels the header promises.
  const Foreign k = {"24 bits", 24, BI_RGB, true, 40, 0};
  const std::vector<uint8_t> block = MakeDib(k);
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  const size_t span = (block.size() + si.dwPageSize - 1) / si.dwPageSize * si.dwPageSize;
  uint8_t* area = static_cast<uint8_t*>(VirtualAlloc(nullptr, span + si.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD was;
  VirtualProtect(area + span, si.dwPageSize, PAGE_NOACCESS, &was);
  uint8_t* at = area + span - block.size();
  memcpy(at, block.data(), block.size());
  zor::clip::DibContents c;
  ASSERT_EQ(zor::clip::ParseDib(at, block.size(), &c), RC_OK);
  EXPECT_TRUE(c.topDown);
  EXPECT_EQ(c.pixelOffset, 40u);
  EXPECT_EQ(c.pixelBytes, uint64_t(kH) * 40);
  HPAGE page = nullptr;
  EXPECT_EQ(IMG_PageCreateFromMemoryEx(c.width, c.height, c.memoryFormat, at + c.pixelOffset, c.stride, uint32_t(c.pixelBytes), 0, nullptr, &page, 0), RC_OK);
  IMG_PageDestroy(page);
  VirtualFree(area, 0, MEM_RELEASE);
}

TEST(CreateFromClipboard, OrderAndAbsence) {
  // An empty clipboard.
  Empty();
  HPAGE made = reinterpret_cast<HPAGE>(1);
  EXPECT_EQ(IMG_PageCreateFromClipboard(&made, nullptr, nullptr), RC_NOT_FOUND);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(IMG_PageCreateFromClipboard(nullptr, nullptr, nullptr), RC_INVALID_ARG);

  // Only text, or only a format of another program's (registered at run time).
  const UINT registered = RegisterClipboardFormatW(L"zorlib40 test data");
  ASSERT_NE(registered, 0u);
  const std::vector<uint8_t> text = {'h', 0, 'i', 0, 0, 0};
  for (UINT format : {UINT(CF_UNICODETEXT), registered}) {
    PutOnly(format, text);
    EXPECT_EQ(IMG_PageCreateFromClipboard(&made, nullptr, nullptr), RC_NOT_FOUND) << format;
    EXPECT_EQ(made, nullptr);
  }
  // A list the reader understands nothing of yields no page either.
  int32_t unknown[2] = {CF_UNICODETEXT, int32_t(registered)};
  uint32_t count = 2;
  EXPECT_EQ(IMG_PageCreateFromClipboard(&made, unknown, &count), RC_NOT_FOUND);
  EXPECT_EQ(count, 2u);

  // Only a DIB: the list (metafile, DIB) takes the DIB, the second entry.
  PutOnly(CF_DIB, MakeDib({"24 bits", 24, BI_RGB, false, 40, 0}));
  int32_t list[2] = {CF_ENHMETAFILE, CF_DIB};
  count = 2;
  ASSERT_EQ(IMG_PageCreateFromClipboard(&made, list, &count), RC_OK);
  EXPECT_EQ(count, 1u);
  IMG_PageDestroy(made);
  // A count of 0 is the default order; the count is left alone.
  count = 0;
  ASSERT_EQ(IMG_PageCreateFromClipboard(&made, list, &count), RC_OK);
  EXPECT_EQ(count, 0u);
  IMG_PageDestroy(made);
}

// The bytes of an enhanced metafile painting a red square on white.
HENHMETAFILE RedSquare() {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  RECT all = {0, 0, 60, 40}, square = {20, 10, 40, 30};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255)), red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, white);
  FillRect(dc, &square, red);
  DeleteObject(white);
  DeleteObject(red);
  return CloseEnhMetaFile(dc);
}

TEST(CreateFromClipboard, MetafilesBecomeVectorPages) {
  {
    Opened c;
    EmptyClipboard();
    ASSERT_NE(SetClipboardData(CF_ENHMETAFILE, RedSquare()), nullptr);
  }
  HPAGE made = nullptr;
  // The default order finds no DIB or bitmap, then the metafile.
  const ZRESULT rc = IMG_PageCreateFromClipboard(&made, nullptr, nullptr);
  ASSERT_FALSE(RC_FAILED_CODE(rc));
  PageOwner vector(made);
  uint32_t format = 0, w = 0, h = 0;
  IMG_PageGetFormat(vector, &format);
  IMG_PageGetSize(vector, &w, &h);
  EXPECT_EQ(format, PF_VECTOR);
  EXPECT_EQ(w, 60u);
  EXPECT_EQ(h, 40u);

  // A vector page goes back as its metafile, and only whole.
  const ZB_RECT part = {0, 0, 10, 10};
  EXPECT_EQ(IMG_PageCopyToClipboard(vector, IMG_CLIP_EMPTY | IMG_CLIP_DIB, &part), RC_INVALID_PAGE_FORMAT);
  ASSERT_EQ(IMG_PageCopyToClipboard(vector, IMG_CLIP_EMPTY | IMG_CLIP_DIB, nullptr), RC_OK);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_ENHMETAFILE));

  // The standard metafile of a METAFILEPICT.
  {
    HDC dc = CreateMetaFileW(nullptr);
    Rectangle(dc, 0, 0, 50, 30);
    HMETAFILE wmf = CloseMetaFile(dc);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
    METAFILEPICT* picture = static_cast<METAFILEPICT*>(GlobalLock(block));
    *picture = {MM_ANISOTROPIC, 5000, 3000, wmf};
    GlobalUnlock(block);
    Opened c;
    EmptyClipboard();
    ASSERT_NE(SetClipboardData(CF_METAFILEPICT, block), nullptr);
  }
  int32_t list[1] = {CF_METAFILEPICT};
  uint32_t count = 1;
  ASSERT_FALSE(RC_FAILED_CODE(IMG_PageCreateFromClipboard(&made, list, &count)));
  PageOwner fromPicture(made);
  IMG_PageGetFormat(fromPicture, &format);
  EXPECT_EQ(format, PF_VECTOR);
}

TEST(CreateFromClipboard, TiffDataGoesThroughTheLoadPipeline) {
  // Whatever format module recognises the bytes reads them: a bitmap file put as CF_TIFF
  // comes in as the bitmap module reads it; bytes no module knows give RC_NOT_FOUND.
  const std::vector<uint8_t> dib = MakeDib({"24 bits", 24, BI_RGB, false, 40, 0});
  std::vector<uint8_t> bytes(14 + dib.size(), 0);
  bytes[0] = 'B', bytes[1] = 'M';
  Put32(bytes, 2, uint32_t(bytes.size()));
  Put32(bytes, 10, 14 + 40);
  memcpy(bytes.data() + 14, dib.data(), dib.size());

  PutOnly(CF_TIFF, bytes);
  int32_t list[1] = {CF_TIFF};
  uint32_t count = 1;
  HPAGE made = nullptr;
  ASSERT_FALSE(RC_FAILED_CODE(IMG_PageCreateFromClipboard(&made, list, &count)));
  PageOwner page(made);
  const std::vector<uint32_t> colours = ColoursOf(page);
  ASSERT_EQ(colours.size(), size_t(kW * kH));
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) ASSERT_EQ(colours[y * kW + x], 0xFF000000u | kColours[IndexAt(x, y, 4)]);

  PutOnly(CF_TIFF, std::vector<uint8_t>(64, 0x5A));
  EXPECT_EQ(IMG_PageCreateFromClipboard(&made, list, &count), RC_NOT_FOUND);
  EXPECT_EQ(made, nullptr);
}

}  // namespace
