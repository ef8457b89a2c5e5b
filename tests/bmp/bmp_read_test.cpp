// Reading: the module's records, the header check behind probe, readPageInfo's page and
// parameters, hostile headers, and what decodePage adds (alpha, flips, pixel offsets).
#include <gtest/gtest.h>

#include "api/startup.h"
#include "bmp_test_util.h"
#include "image/bmp/bmp_headers.h"
#include "zorcodec40.h"

using namespace bmptest;
namespace bmp = zor::bmp;

namespace {

// Feeds small bitmaps, assembled in memory by BmpBuilder, to the module and checks what comes
// back. Header, palette and pixel cases go through DecodeBmp, which reports the probe,
// readPageInfo and decodePage results together. Tests about handles, stream positions and codec
// errors call the handlers themselves, where readPageInfo must fill the page before MakeStore
// gives it memory for the pixels. The BmpParams tests at the end do not use this fixture: they
// fetch the entry's parameter blocks through ParamBlock and compare them with tables of keys,
// names and values.
class BmpRead : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so that each test can take an attached library
  // for granted.
  static void SetUpTestSuite() { zor::LibraryAttach(); }
};

// Copies up to the terminating zero, so that names compare directly with u"" literals; a null
// pointer gives an empty string.
std::u16string Wide(const zb_wchar* s) {
  std::u16string r;
  while (s && *s) r.push_back(char16_t(*s++));
  return r;
}

TEST_F(BmpRead, ModuleRecordsCarryTheFormatsValues) {
  const BmpRecords& r = Bmp();
  ASSERT_EQ(r.describeResult, ZB_RC_OK);
  EXPECT_EQ(r.module.version, 0x30001u);
  EXPECT_EQ(r.module.formatCount, 1u);
  ASSERT_NE(r.module.init, nullptr);
  ASSERT_NE(r.module.done, nullptr);
  // init takes a writable record, so it gets a copy and cannot alter the records behind Bmp().
  FormatModule copy = r.module;
  EXPECT_EQ(r.module.init(&copy), ZB_RC_OK);
  // The same number that readPageInfo stores under FMT_KEY_FORMAT, checked in
  // PageInfoParametersAndPalette; the two have to change together.
  EXPECT_EQ(r.entry.id, 0x424D5020u);
  EXPECT_EQ(Wide(r.entry.name), u"BMP - Windows Bitmap");
  EXPECT_EQ(Wide(r.entry.extensions), u"*.bmp;*.dib;*.rle");
  EXPECT_EQ(Wide(r.entry.description), u"Windows Bitmap Files");
  EXPECT_EQ(Wide(r.entry.mimeType), u"image/bmp");
  EXPECT_EQ(r.entry.saveKind, 21u);
  const std::vector<std::pair<uint32_t, uint32_t>> readWant = {{1, 2}, {2, 9}, {3, 9}, {4, 21}, {5, 16}, {6, 21}};
  const std::vector<std::pair<uint32_t, uint32_t>> writeWant = {{3, 5}, {4, 5}, {6, 9}, {7, 9}, {8, 9}, {10, 9}, {11, 9}, {12, 9}, {17, 16}, {18, 16}};
  // Asserted, not just expected, because the loop below indexes the module's array by the length
  // of the wanted list.
  ASSERT_EQ(r.entry.readFormatsCount, readWant.size());
  for (size_t i = 0; i < readWant.size(); ++i) EXPECT_EQ(std::make_pair(r.entry.readFormats[i].from, r.entry.readFormats[i].to), readWant[i]) << "readFormats[" << i << "]";
  ASSERT_EQ(r.entry.writeFormatsCount, writeWant.size());
  for (size_t i = 0; i < writeWant.size(); ++i) EXPECT_EQ(std::make_pair(r.entry.writeFormats[i].from, r.entry.writeFormats[i].to), writeWant[i]) << "writeFormats[" << i << "]";
  // Single-page: no decodeAll, insertPages, deletePages, movePages.
  const FormatHandlers& h = r.handlers;
  EXPECT_TRUE(h.probe && h.create && h.close && h.open && h.readPageInfo && h.decodePage && h.prepareSave && h.save);
  EXPECT_FALSE(h.decodeAll || h.insertPages || h.deletePages || h.movePages);
  EXPECT_EQ(zor::ValidateFormat(&const_cast<BmpRecords&>(r).entry, &h, &r.pageHandlers), ZB_RC_OK);
}

// Each size case makes one record a single byte shorter than in the other rows, so a refusal can
// be traced to that record. A wrong index has a result code of its own, distinct from the one for
// short records.
TEST_F(BmpRead, DescribeRefusesOtherIndicesAndSmallRecords) {
  const BmpRecords& r = Bmp();
  struct Case {
    const char* name;
    uint32_t index, entrySize, handlersSize, pageSize;
    ZRESULT want;
  } cases[] = {
      {"index 1", 1, 96, 104, 80, 0x82640008u},
      {"entry 95", 0, 95, 104, 80, 0x826402BCu},
      {"handlers 103", 0, 96, 103, 80, 0x826402BCu},
      {"vector handlers 79", 0, 96, 104, 79, 0x826402BCu},
  };
  for (const Case& c : cases) {
    FormatEntry e{};
    FormatHandlers h{};
    VectorPageHandlers v{};
    // The caller states the size of each record before the call; describe judges the records by
    // these fields, not by the real structures, which are full size here.
    e.size = c.entrySize;
    h.size = c.handlersSize;
    v.size = c.pageSize;
    EXPECT_EQ(r.module.describe(c.index, &e, &h, &v), c.want) << c.name << ": have " << Hex(r.module.describe(c.index, &e, &h, &v)) << ", want " << Hex(c.want);
  }
  FormatModule small{};
  small.size = 71;
  EXPECT_EQ(zor::BmpModuleInfo(&small, 0), 0x826402BCu);
}

// One synthetic header: the probe's answer, readPageInfo's result and the page format.
struct HeaderCase {
  const char* name;
  BmpBuilder file;
  int32_t probe;
  ZRESULT info;
  // Compared only when info is ZB_RC_OK; refused cases leave it 0.
  uint32_t format;
};

// Starts from the default builder, a plain 24-bit file that reads without error, so each table row
// names only what differs from it. The parameter is a plain function pointer, so the lambdas
// passed in cannot capture anything.
BmpBuilder With(void (*edit)(BmpBuilder&)) {
  BmpBuilder b;
  edit(b);
  return b;
}

// The probe and readPageInfo are judged separately because they look at different things. The
// probe answers 1 when header size, depth and compression go together, 3 when a known header holds
// a combination the module does not take, and 4 when the header itself is not recognised. A 1 is
// no promise that the page can be read: width 0 or a palette past the end still gets 1, and only
// readPageInfo refuses it.
TEST_F(BmpRead, HeaderKindsDepthsAndHostileHeaders) {
  const ZRESULT ok = ZB_RC_OK, refused = 0x82640005u;
  const HeaderCase cases[] = {
      {"info 24-bit", BmpBuilder{}, 1, ok, PF_RGB24},
      {"52-byte header 24-bit", With([](BmpBuilder& b) { b.headerSize = 52; }), 1, ok, PF_RGB24},
      {"V4 8-bit", With([](BmpBuilder& b) { b.headerSize = 108; b.bitCount = 8; b.paletteEntries = 256; }), 1, ok, PF_INDEXED8},
      {"V5 32-bit bit fields", With([](BmpBuilder& b) { b.headerSize = 124; b.bitCount = 32; b.compression = 3; b.masks = {0xFF0000, 0xFF00, 0xFF}; }), 1, ok, PF_RGBA32},
      {"info 16-bit bit fields", With([](BmpBuilder& b) { b.bitCount = 16; b.compression = 3; b.masks = {0xF800, 0x7E0, 0x1F}; }), 1, ok, PF_RGB24},
      {"info 1-bit", With([](BmpBuilder& b) { b.bitCount = 1; b.paletteEntries = 2; }), 1, ok, PF_BILEVEL},
      {"core 8-bit", With([](BmpBuilder& b) { b.headerSize = 12; b.bitCount = 8; b.paletteEntries = 256; }), 1, ok, PF_INDEXED8},
      {"core 24-bit", With([](BmpBuilder& b) { b.headerSize = 12; }), 1, ok, PF_RGB24},
      {"OS/2 2.x 4-bit", With([](BmpBuilder& b) { b.headerSize = 64; b.bitCount = 4; b.paletteEntries = 16; }), 1, ok, PF_INDEXED8},
      {"core 16-bit", With([](BmpBuilder& b) { b.headerSize = 12; b.bitCount = 16; }), 3, refused, 0},
      {"OS/2 2.x 16-bit", With([](BmpBuilder& b) { b.headerSize = 64; b.bitCount = 16; }), 3, refused, 0},
      {"OS/2 2.x 8-bit RLE4", With([](BmpBuilder& b) { b.headerSize = 64; b.bitCount = 8; b.compression = 2; b.paletteEntries = 256; }), 3, refused, 0},
      {"24-bit RLE8", With([](BmpBuilder& b) { b.compression = 1; }), 3, refused, 0},
      {"planes 2", With([](BmpBuilder& b) { b.planes = 2; }), 3, refused, 0},
      {"2-bit", With([](BmpBuilder& b) { b.bitCount = 2; b.paletteEntries = 4; }), 3, refused, 0},
      {"header size 20", With([](BmpBuilder& b) { b.headerSize = 20; }), 4, refused, 0},
      {"embedded PNG", With([](BmpBuilder& b) { b.bitCount = 0; b.compression = 5; b.pixels = {1, 2, 3, 4}; }), 1, refused, 0},
      {"width 0", With([](BmpBuilder& b) { b.width = 0; b.pixels = {0}; }), 1, refused, 0},
      {"negative width", With([](BmpBuilder& b) { b.width = -4; b.pixels = {0}; }), 1, refused, 0},
      {"height 0", With([](BmpBuilder& b) { b.height = 0; b.pixels = {0}; }), 1, refused, 0},
      {"height INT32_MIN", With([](BmpBuilder& b) { b.height = INT32_MIN; b.pixels = {0}; }), 1, refused, 0},
      {"pixels past the end", With([](BmpBuilder& b) { b.width = 1000; b.height = 1000; b.pixels = {1, 2, 3}; }), 1, refused, 0},
      {"height 2^31-1 over a small file", With([](BmpBuilder& b) { b.height = INT32_MAX; b.pixels = std::vector<uint8_t>(64); }), 1, refused, 0},
      {"palette past the end", With([](BmpBuilder& b) { b.bitCount = 8; b.clrUsed = 256; b.paletteEntries = 2; b.pixels = {0, 0, 0, 0}; }), 1, refused, 0},
      {"colours used 2^32-1", With([](BmpBuilder& b) { b.bitCount = 8; b.clrUsed = 0xFFFFFFFFu; b.paletteEntries = 4; }), 1, refused, 0},
      {"offset 0: pixels follow the header", With([](BmpBuilder& b) { b.width = 1; b.height = 1; b.offBitsOverride = 0; }), 1, ok, PF_RGB24},
      {"RLE8 promising 10^10 pixels from 6 bytes", With([](BmpBuilder& b) { b.bitCount = 8; b.compression = 1; b.paletteEntries = 2; b.clrUsed = 2; b.width = 100000; b.height = 100000; b.pixels = {2, 1, 0, 0, 0, 1}; }), 1, refused, 0},
  };
  for (const HeaderCase& c : cases) {
    const std::vector<uint8_t> bytes = c.file.Build();
    DecodeOutcome d = DecodeBmp(bytes);
    EXPECT_EQ(d.probe, c.probe) << c.name << ": probe have " << d.probe << ", want " << c.probe;
    EXPECT_EQ(d.info, c.info) << c.name << ": readPageInfo have " << Hex(d.info) << ", want " << Hex(c.info);
    // A refused header has no page format and nothing to decode, so these checks apply to the
    // accepted cases alone.
    if (c.info == ZB_RC_OK) {
      EXPECT_EQ(d.format, c.format) << c.name;
      EXPECT_TRUE(d.decoded) << c.name << ": decode " << Hex(d.decode);
    }
  }
  // A stream too short for a file header, or not starting with "BM", is no candidate.
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{'B', 'M', 1, 2}, std::vector<uint8_t>(64, 'A')}) EXPECT_EQ(DecodeBmp(bytes).probe, 4);
  // A header longer than the file.
  BmpBuilder longHeader;
  longHeader.headerSize = 4000;
  std::vector<uint8_t> bytes = longHeader.Build();
  bytes.resize(200);
  EXPECT_EQ(DecodeBmp(bytes).info, refused);
}

TEST_F(BmpRead, PageInfoParametersAndPalette) {
  struct Case {
    const char* name;
    BmpBuilder file;
    // Resolutions are stored per metre and reported per inch, rounded to the nearest whole number:
    // 11811 * 0.0254 = 299.9994 gives 300, and 100 * 0.0254 = 2.54 gives 3. A file that states
    // none, or a core header, which has no such field, reports 72.
    int32_t kind, bpp, imageType, dpiX, dpiY, compression;  // compression -1: not set
    uint32_t paletteCount;
  } cases[] = {
      {"4-bit", With([](BmpBuilder& b) { b.bitCount = 4; b.paletteEntries = 16; b.xPpm = 2835; b.yPpm = 11811; }), 1, 4, 5, 72, 300, 1, 16},
      {"8-bit, 5 colours used, no resolution", With([](BmpBuilder& b) { b.bitCount = 8; b.clrUsed = 5; b.paletteEntries = 5; }), 1, 8, 9, 72, 72, 1, 5},
      {"8-bit RLE8", With([](BmpBuilder& b) { b.bitCount = 8; b.compression = 1; b.paletteEntries = 256; b.pixels = {0, 1}; b.xPpm = 3780; b.yPpm = 3780; }), 1, 8, 9, 96, 96, 0x8005, 256},
      {"OS/2 2.x 1-bit", With([](BmpBuilder& b) { b.headerSize = 64; b.bitCount = 1; b.paletteEntries = 2; b.xPpm = 100; }), 2, 1, 2, 3, 72, 1, 2},
      {"core 4-bit", With([](BmpBuilder& b) { b.headerSize = 12; b.bitCount = 4; b.paletteEntries = 16; }), 0, 4, 5, 72, 72, -1, 16},
      {"16-bit", With([](BmpBuilder& b) { b.bitCount = 16; }), 1, 16, 20, 72, 72, 1, 0},
      {"24-bit", BmpBuilder{}, 1, 24, 16, 72, 72, 1, 0},
      {"32-bit", With([](BmpBuilder& b) { b.bitCount = 32; }), 1, 32, 21, 72, 72, 1, 0},
  };
  for (const Case& c : cases) {
    TestContent page;
    // Passing a page keeps what readPageInfo stored in it, so that its parameters can be examined
    // after the decode.
    DecodeOutcome d = DecodeBmp(c.file.Build(), &page);
    ASSERT_EQ(d.info, ZB_RC_OK) << c.name << ": have " << Hex(d.info);
    EXPECT_EQ(page.LongOr(FMT_KEY_FORMAT, 0), int32_t(0x424D5020)) << c.name;
    EXPECT_EQ(page.LongOr(bmp::kKeyType, -1), c.kind) << c.name;
    EXPECT_EQ(page.LongOr(bmp::kKeyBitsPerPixel, -1), c.bpp) << c.name;
    EXPECT_EQ(page.LongOr(FMT_KEY_IMAGE_TYPE, -1), c.imageType) << c.name;
    EXPECT_EQ(page.LongOr(FMT_KEY_DPIX, -1), c.dpiX) << c.name;
    EXPECT_EQ(page.LongOr(FMT_KEY_DPIY, -1), c.dpiY) << c.name;
    // The fallback of -1 stands for a key that was not set. The core header has no compression
    // field, so its row expects the key to be absent rather than 1.
    EXPECT_EQ(page.LongOr(bmp::kKeyCompression, -1), c.compression) << c.name;
    EXPECT_EQ(page.content.bitmapInfo.biWidth, c.file.width) << c.name;
    EXPECT_EQ(page.content.bitmapInfo.biHeight, c.file.height) << c.name;
    // The count is the number of colours really in the file, 5 in the second row and not the 256
    // that 8 bits allow; depths of 16 and more report 0. It also bounds the palette loop below.
    EXPECT_EQ(page.content.bitmapInfo.biClrUsed, c.paletteCount) << c.name;
    // The builder's palette entry i is colour i * 0x010203 (blue low); 3-byte entries
    // get a reserved byte of 0.
    for (uint32_t i = 0; i < c.paletteCount; ++i) ASSERT_EQ(page.content.palette[i], (i * 0x010203u) & 0xFFFFFFu) << c.name << " entry " << i;
  }
}

// Bad handles and bad page numbers have separate result codes. The handle is checked on each entry
// point tried here, and a refused page must leave a good handle usable, which the final close
// confirms.
TEST_F(BmpRead, HandlersRefuseForeignHandlesAndOtherPages) {
  const FormatHandlers& h = Bmp().handlers;
  MemStream stream(BmpBuilder{}.Build());
  TestContent page;
  EXPECT_EQ(h.readPageInfo(nullptr, 0, stream.get(), &page.content), 0x82640001u);
  // Readable memory that create did not make; it has to be refused with the same code as a null
  // handle.
  uint8_t foreign[128] = {};
  EXPECT_EQ(h.readPageInfo(foreign, 0, stream.get(), &page.content), 0x82640001u);
  EXPECT_EQ(h.close(nullptr), 0x82640001u);
  void* handle = nullptr;
  ASSERT_EQ(h.create(FMT_CREATE_READ, &handle), ZB_RC_OK);
  uint32_t pages = 0;
  EXPECT_EQ(h.open(handle, stream.get(), &pages), ZB_RC_OK);
  EXPECT_EQ(pages, 1u);
  // Pages count from 0, so 1 is already past the end of a single-page file.
  EXPECT_EQ(h.readPageInfo(handle, 1, stream.get(), &page.content), 0x82640004u);
  FormatOperationList ops{};
  // The page was never filled by a successful readPageInfo and has no pixel memory, so the page
  // number has to be refused before any decoding starts.
  EXPECT_EQ(h.decodePage(handle, 1, stream.get(), &page.content, &ops, nullptr), 0x82640004u);
  EXPECT_EQ(h.close(handle), ZB_RC_OK);
}

TEST_F(BmpRead, FileInsideALargerStreamIsReadFromItsPositionAndThePositionKept) {
  BmpBuilder b;
  b.width = 2;
  b.height = 1;
  b.pixels = {1, 2, 3, 4, 5, 6, 0, 0};
  // Filler in front of the file: a handler that read from the start of the stream would find 0xEE
  // bytes instead of a header.
  std::vector<uint8_t> bytes(100, 0xEE);
  const std::vector<uint8_t> file = b.Build();
  bytes.insert(bytes.end(), file.begin(), file.end());
  MemStream stream(bytes);
  const FormatHandlers& h = Bmp().handlers;
  void* handle = nullptr;
  ASSERT_EQ(h.create(FMT_CREATE_READ, &handle), ZB_RC_OK);
  // The current position marks where the file begins. There is no second seek before decodePage,
  // which therefore depends on readPageInfo restoring the position to 100.
  stream.get()->Seek(100, ZB_SEEK_SET, nullptr);
  TestContent page;
  ASSERT_EQ(h.readPageInfo(handle, 0, stream.get(), &page.content), ZB_RC_OK);
  EXPECT_EQ(stream.get()->GetCurPos(), 100) << "readPageInfo puts the stream back";
  ASSERT_TRUE(page.MakeStore());
  FormatOperationList ops{};
  ASSERT_EQ(h.decodePage(handle, 0, stream.get(), &page.content, &ops, nullptr), ZB_RC_OK);
  // The operation list's entries belong to the caller once decodePage returns, and are released
  // with MKfree.
  MKfree(ops.entries);
  const RgbaImage img = page.ToRgba();
  EXPECT_EQ(img.Pixel(0, 0)[0], 3);  // stored blue, green, red
  EXPECT_EQ(img.Pixel(1, 0)[2], 4);
  h.close(handle);
}

TEST_F(BmpRead, DecodeSetsAlphaFlipsTopDownAndFollowsThePixelOffset) {
  // 32-bit: the data's fourth byte is ignored, every pixel comes out opaque.
  BmpBuilder b32;
  b32.bitCount = 32;
  b32.width = 2;
  b32.height = 1;
  // Two pixels of blue, green, red and a fourth byte. Those fourth bytes, 0 and 7, differ from
  // each other and from 255, so an alpha copied from the data would show.
  b32.pixels = {10, 20, 30, 0, 40, 50, 60, 7};
  DecodeOutcome d = DecodeBmp(b32.Build());
  ASSERT_TRUE(d.decoded) << Hex(d.info) << " " << Hex(d.decode);
  EXPECT_EQ(d.image.Pixel(0, 0)[3], 255);
  EXPECT_EQ(d.image.Pixel(1, 0)[3], 255);
  EXPECT_EQ(d.image.Pixel(1, 0)[0], 60);

  // Top-down: one vertical flip is asked for, and the picture comes out upright.
  BmpBuilder top;
  top.bitCount = 8;
  top.paletteEntries = 4;
  top.clrUsed = 4;
  top.width = 1;
  top.height = -2;
  // Rows are padded to four bytes, so each one-pixel row is an index followed by three zeros.
  top.pixels = {1, 0, 0, 0, 2, 0, 0, 0};  // first stored row is the top row
  d = DecodeBmp(top.Build());
  ASSERT_TRUE(d.decoded) << Hex(d.decode);
  // Asserted because the next line reads the first operation.
  ASSERT_EQ(d.operations.size(), 1u);
  EXPECT_EQ(d.operations[0].code, 8u);
  EXPECT_EQ(d.image.height, 2u);
  EXPECT_EQ(d.image.Pixel(0, 0)[2], 0x03) << "top row is entry 1 (colour 0x010203)";
  EXPECT_EQ(d.image.Pixel(0, 1)[2], 0x06) << "bottom row is entry 2";
  BmpBuilder bottomUp = top;
  // The same bytes with a positive height are already in the expected row order, so no operation
  // may be asked for.
  bottomUp.height = 2;
  EXPECT_TRUE(DecodeBmp(bottomUp.Build()).operations.empty());

  // The pixels start where the file header says when that lies past the palette; an
  // offset not below the file size counts by its low 16 bits.
  struct OffsetCase {
    const char* name;
    uint32_t gap;
    int64_t offBits;  // -1: the real one
    int64_t fileSize;
  } offsets[] = {
      {"gap of 6 bytes", 6, -1, -1},
      {"offset above the file size, low 16 bits right", 6, 0x10000 + 14 + 40 + 6, -1},
      {"file size 0: the offset is ignored", 0, 9999, 0},
  };
  for (const OffsetCase& c : offsets) {
    BmpBuilder g;
    g.width = 1;
    g.height = 1;
    // The gap is filled with 0xAA, so pixels read straight after the header would come out as 170
    // instead of 11 and 33.
    g.pixels.assign(c.gap, 0xAA);
    g.pixels.insert(g.pixels.end(), {11, 22, 33, 0});
    // With a gap of 6 the real offset is 14 + 40 + 6 = 60 in a file of 64 bytes. The second row
    // stores 0x10000 + 60 = 65596, which is not below 64, and its low 16 bits give 60 again.
    g.offBitsOverride = c.offBits >= 0 ? c.offBits : 14 + 40 + c.gap;
    g.fileSizeOverride = c.fileSize;
    d = DecodeBmp(g.Build());
    ASSERT_TRUE(d.decoded) << c.name << ": " << Hex(d.info) << " " << Hex(d.decode);
    EXPECT_EQ(d.image.Pixel(0, 0)[2], 11) << c.name;
    EXPECT_EQ(d.image.Pixel(0, 0)[0], 33) << c.name;
  }
}

// Decodes the same damaged stream twice, once through the module and once by calling the codec
// directly, and compares the two results. No particular code is expected, so the test holds
// whatever the codec answers for a cut run.
TEST_F(BmpRead, DecodeErrorsOfTheCodecAreReturned) {
  // An RLE8 stream that ends without an end-of-bitmap: the codec's answer is passed on
  // unchanged, success or failure, and nothing is read out of bounds.
  BmpBuilder b;
  b.bitCount = 8;
  b.compression = 1;
  b.paletteEntries = 2;
  b.clrUsed = 2;
  b.width = 4;
  b.height = 2;
  // In order: a run of four pixels of index 1, an end of line, then the literal run that announces
  // five pixels and has one.
  b.pixels = {4, 1, 0, 0, 0, 5, 1};  // a literal run of 5 that is cut off
  const std::vector<uint8_t> bytes = b.Build();
  DecodeOutcome d = DecodeBmp(bytes);
  // The header and palette are in order, so readPageInfo accepts the file and the damage is met
  // only while decoding.
  EXPECT_EQ(d.info, ZB_RC_OK);
  TestContent page;
  MemStream stream(bytes);
  void* handle = nullptr;
  const FormatHandlers& h = Bmp().handlers;
  h.create(1, &handle);
  ASSERT_EQ(h.readPageInfo(handle, 0, stream.get(), &page.content), ZB_RC_OK);
  ASSERT_TRUE(page.MakeStore());
  // The pixel data is the last 7 bytes of the file; the codec reads from the current position and
  // knows nothing of the headers before it.
  stream.get()->Seek(int64_t(bytes.size()) - 7, ZB_SEEK_SET, nullptr);
  const ZRESULT direct = BMPDecodeEx(8, 4, 2, stream.get(), 4, page.content.frameBuffer, 1, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(d.decode, direct) << "have " << Hex(d.decode) << ", want the codec's " << Hex(direct);
  h.close(handle);
}

}  // namespace

namespace {

// Works as Wide does: a null pointer gives an empty string.
std::u16string Text(const zb_wchar* s) {
  std::u16string r;
  while (s && *s) r.push_back(char16_t(*s++));
  return r;
}

// Fetches one parameter block from the entry's fillParams in two steps: a call without a buffer
// returns the size needed, and a second call fills storage of that size. The argument chooses the
// block, 1 for opening and 0 for saving. The pointer from data() is valid only as long as this
// object lives, and so are the descriptions read through it.
struct ParamBlock {
  std::vector<uint64_t> storage;  // 8-byte aligned
  int32_t size = 0;
  explicit ParamBlock(uint32_t forOpening) {
    const FormatEntry& e = Bmp().entry;
    size = e.fillParams(nullptr, 0, forOpening, &e);
    // Without a usable size the storage stays empty. A constructor cannot end the test, so each
    // test asserts size > 0 before it touches the data.
    if (size <= 0) return;
    // Rounds up to whole 8-byte words: 13 bytes need (13 + 7) / 8 = 2 words.
    storage.assign(size_t(size + 7) / 8, 0);
    EXPECT_LT(e.fillParams(storage.data(), uint32_t(size - 1), forOpening, &e), 0) << "a buffer one byte short is refused";
    EXPECT_EQ(e.fillParams(storage.data(), uint32_t(size), forOpening, &e), size);
  }
  const void* data() const { return storage.data(); }
};

// Order matters, since descriptions are matched with the table by position. The listed numbers are
// the ones readPageInfo reports for a page, such as 0x8005 for run-length data and type 2 for the
// 64-byte OS/2 header; a value added there belongs in this block too.
TEST(BmpParams, OpenParametersDescribeWhatALoadedFileReports) {
  ParamBlock block(1);
  ASSERT_GT(block.size, 0);
  ASSERT_TRUE(zc::ValidateParamBlock(block.data(), size_t(block.size)));
  const struct {
    uint32_t key;
    const char16_t* name;
    std::vector<int32_t> values;  // empty: bounds
  } want[] = {
      {FMT_KEY_IMAGE_TYPE, u"Image Type", {1, 2, 5, 9, 19, 20, 16, 21}},
      {bmp::kKeyCompression, u"Compression", {1, 0x8005}},
      {bmp::kKeyBitsPerPixel, u"Bits Per Pixel", {1, 4, 8, 16, 24, 32}},
      {FMT_KEY_DPIX, u"X-DPI", {}},
      {FMT_KEY_DPIY, u"Y-DPI", {}},
      {bmp::kKeyType, u"Type", {0, 1, 2}},
  };
  zc::DescRange descs = zc::Descriptions(block.data());
  // Asserted because the loop uses its counter as an index into the six rows above.
  ASSERT_EQ(descs.size(), 6u);
  size_t i = 0;
  for (const FormatParamDesc& d : descs) {
    EXPECT_EQ(d.key, want[i].key) << i;
    EXPECT_EQ(Text(zc::DescName(d)), want[i].name) << i;
    std::vector<int32_t> values;
    for (const FormatParamValue& v : zc::Values(d)) values.push_back(v.longValue);
    EXPECT_EQ(values, want[i].values) << i;
    ++i;
  }
  const FormatParamDesc* type = zc::FindDescription(descs, bmp::kKeyType);
  ASSERT_NE(type, nullptr);
  std::vector<std::u16string> texts;
  for (const FormatParamValue& v : zc::Values(*type)) texts.push_back(Text(zc::ValueText(v)));
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Windows 2.x", u"Windows 3.x+", u"OS/2 v.2.x+"}));
}

// Saving options are nested: each value of the image type carries its own list of sub-parameters,
// while the two resolutions stand beside it for all types. Compression is offered for the 4-bit
// and 8-bit indexed types alone, dithering up to 8 bits, and alpha only at 32 bits.
TEST(BmpParams, SaveParametersGiveEachImageTypeItsOptions) {
  ParamBlock block(0);
  ASSERT_GT(block.size, 0);
  ASSERT_TRUE(zc::ValidateParamBlock(block.data(), size_t(block.size)));
  zc::DescRange descs = zc::Descriptions(block.data());
  ASSERT_EQ(descs.size(), 3u);
  const FormatParamDesc* itype = zc::FindDescription(descs, FMT_KEY_IMAGE_TYPE);
  ASSERT_NE(itype, nullptr);
  EXPECT_EQ(Text(zc::DescName(*itype)), u"Image type");
  EXPECT_EQ(Text(zc::DescName(*zc::FindDescription(descs, FMT_KEY_DPIX))), u"X-DPI");
  EXPECT_EQ(Text(zc::DescName(*zc::FindDescription(descs, FMT_KEY_DPIY))), u"Y-DPI");
  const uint32_t C = bmp::kKeyCompression, D = bmp::kKeyDither, G = bmp::kKeyGray, A = bmp::kKeyAlpha;
  const struct {
    int32_t type;
    const char16_t* text;
    // Compared as a whole list, so the order of the sub-parameters counts as well as their
    // presence.
    std::vector<uint32_t> subKeys;
  } want[] = {
      {1, u"1 (Mono)", {D}},           {2, u"1 (Indexed)", {D, G}},      {5, u"4 (Indexed)", {C, D, G}},    {9, u"8 (Indexed)", {C, D, G}},
      {19, u"15 (Hi-Color)", {G}},     {20, u"16 (Hi-Color)", {G}},      {16, u"24 (True-Color)", {G}},     {21, u"32 (True-Color)", {A, G}},
  };
  size_t i = 0;
  for (const FormatParamValue& v : zc::Values(*itype)) {
    // Stops before a ninth value could index past the table; the count after the loop catches a
    // list that is too short.
    ASSERT_LT(i, 8u);
    EXPECT_EQ(v.longValue, want[i].type);
    EXPECT_EQ(Text(zc::ValueText(v)), want[i].text);
    std::vector<uint32_t> keys;
    for (const FormatParamDesc& sub : zc::SubDescriptions(v)) {
      keys.push_back(sub.key);
      std::vector<int32_t> values;
      for (const FormatParamValue& sv : zc::Values(sub)) values.push_back(sv.longValue);
      // Compression chooses between 1 and 0x8005, the same two values as in the opening block; the
      // other sub-parameters are plain 0 or 1 switches.
      EXPECT_EQ(values, sub.key == C ? (std::vector<int32_t>{1, 0x8005}) : (std::vector<int32_t>{0, 1})) << "sub-parameter of " << want[i].type;
    }
    EXPECT_EQ(keys, want[i].subKeys) << "image type " << want[i].type;
    ++i;
  }
  EXPECT_EQ(i, 8u);
}

}  // namespace
