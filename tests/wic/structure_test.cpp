// The plug-in's own reading of files, without the imaging component (both builds;
// natively under the sanitizers): corpus files are described with the size and page
// count their references show, broken and hostile files are refused before a codec
// would see them, TIFF page edits keep every untouched page byte for byte, and the row
// converters round as they say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "crc32.h"
#include "file_structure.h"
#include "pixel_rows.h"
#include "png_reader.h"
#include "tiff_digest.h"
#include "tiff_structure.h"
#include "wic_corpus.h"

using namespace zorwic;
using namespace wictest;

namespace {

// Bytes in memory as a stream (read-only, or a growable copy for edits).
struct MemoryStream {
  std::vector<uint8_t> bytes;
  DSIO_* stream = nullptr;
  explicit MemoryStream(const std::vector<uint8_t>& b, bool writable = false) : bytes(b) {
    if (writable) {
      EXPECT_EQ(DMemoryBlock_Create(&stream), ZB_RC_OK);
      uint32_t done = 0;
      if (!bytes.empty()) {
        EXPECT_EQ(stream->Write(bytes.data(), uint32_t(bytes.size()), &done), ZB_RC_OK);
      }
    } else {
      EXPECT_EQ(DFixedMemoryBlock_Create(bytes.data(), int64_t(bytes.size()), ZB_IO_READ, &stream), ZB_RC_OK);
    }
  }
  ~MemoryStream() { zb_Release(stream); }
  std::vector<uint8_t> Contents() const {
    std::vector<uint8_t> out(size_t(stream->GetDataSize()));
    uint32_t done = 0;
    if (!out.empty()) stream->RandomRead(0, out.data(), uint32_t(out.size()), &done);
    return out;
  }
};

Kind KindOfFolder(const std::string& folder) {
  if (folder == "png") return Kind::Png;
  if (folder == "jpeg") return Kind::Jpeg;
  if (folder == "tiff") return Kind::Tiff;
  if (folder == "gif") return Kind::Gif;
  return Kind::Ico;
}

// What the structure readers make of a file.
struct Reading {
  int32_t probe = 0;
  ZRESULT open = 0, page = 0, data = 0;
  uint32_t pages = 0;
  PageInfo first{};
  bool Refused() const { return ZB_FAILED(open) || ZB_FAILED(page) || ZB_FAILED(data); }
};

Reading Read(Kind kind, const std::vector<uint8_t>& bytes) {
  MemoryStream m(bytes);
  const ByteReader in(m.stream);
  Reading r;
  r.probe = ProbeKind(kind, in);
  FileInfo file{};
  r.open = OpenStructure(kind, in, &file);
  if (ZB_FAILED(r.open)) return r;
  r.pages = file.pageCount;
  r.page = ReadPageStructure(file, in, 0, &r.first);
  if (kind == Kind::Png) r.data = CheckPngData(file, in);
  // Every page is read, as a load does; the first one's outcome is the one reported.
  for (uint32_t i = 1; i < file.pageCount; ++i) {
    PageInfo other;
    ReadPageStructure(file, in, i, &other);
  }
  return r;
}

std::string Hex(ZRESULT rc) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%08X", unsigned(rc));
  return t;
}

// Bad files the structure readers accept: the codec refuses them when they are
// decoded (the corpus test through the library checks that).
const std::set<std::string> kRefusedByTheCodec = {
    "jpeg/pillow/truncated_jpeg.jpg",  // a progressive scan cut short
};

TEST(WicStructure, CorpusFilesAreDescribedAsTheirReferencesShow) {
  std::string why;
  const std::vector<CorpusRow> rows = WicCorpusRows(&why);
  if (rows.empty()) GTEST_SKIP() << why;
  int good = 0, bad = 0, questionable = 0;
  for (const CorpusRow& row : rows) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadBytes(CorpusDir() + "/" + row.file, &bytes)) << row.file;
    const Kind kind = KindOfFolder(row.Folder());
    const Reading r = Read(kind, bytes);
    if (row.Good()) {
      ++good;
      EXPECT_EQ(r.probe, kind == Kind::Ico ? FMT_PROBE_LIKELY : FMT_PROBE_CERTAIN) << row.file;
      ASSERT_FALSE(r.Refused()) << row.file << ": open " << Hex(r.open) << ", page " << Hex(r.page) << ", data " << Hex(r.data);
      // Icons have a page per directory entry; the manifest counts animation frames.
      if (kind != Kind::Ico) {
        EXPECT_EQ(r.pages, row.Frames()) << row.file;
      }
      std::vector<uint8_t> png;
      ASSERT_TRUE(ReadBytes(CorpusDir() + "/" + row.refs.at(0), &png) && png.size() > 24) << row.refs[0];
      // The reference's own size, from its header.
      const uint32_t refWidth = (uint32_t(png[16]) << 24) | (uint32_t(png[17]) << 16) | (uint32_t(png[18]) << 8) | png[19];
      const uint32_t refHeight = (uint32_t(png[20]) << 24) | (uint32_t(png[21]) << 16) | (uint32_t(png[22]) << 8) | png[23];
      EXPECT_EQ(r.first.width, refWidth) << row.file;
      EXPECT_EQ(r.first.height, refHeight) << row.file;
    } else if (row.Bad()) {
      ++bad;
      const bool later = kRefusedByTheCodec.count(row.file) != 0;
      EXPECT_EQ(r.Refused(), !later) << row.file << ": open " << Hex(r.open) << ", page " << Hex(r.page) << ", data " << Hex(r.data);
    } else {
      ++questionable;  // either outcome is defensible; the readers must only stay sound
    }
  }
  std::printf("corpus: %d good, %d questionable, %d bad files of the plug-in's formats\n", good, questionable, bad);
  EXPECT_GT(good, 80);
}

// ---- Hand-made files that lie about their size -------------------------------------------

void Be32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b->push_back(uint8_t(v >> (8 * i)));
}
void Le16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
void Le32(std::vector<uint8_t>* b, uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}
void PngChunk(std::vector<uint8_t>* b, const char* type, const std::vector<uint8_t>& data) {
  Be32(b, uint32_t(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  b->insert(b->end(), body.begin(), body.end());
  Be32(b, Crc32(0, body.data(), body.size()));
}
std::vector<uint8_t> Png(uint32_t width, uint32_t height, uint32_t idatBytes) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  Be32(&ihdr, width);
  Be32(&ihdr, height);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  PngChunk(&b, "IHDR", ihdr);
  PngChunk(&b, "IDAT", std::vector<uint8_t>(idatBytes, 0));
  PngChunk(&b, "IEND", {});
  return b;
}
// A classic little-endian TIFF of one 8-bit gray page with one strip of `stripBytes`.
std::vector<uint8_t> Tiff(uint32_t width, uint32_t height, uint32_t compression, uint32_t stripBytes, uint32_t nextIfd = 0) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0};
  Le32(&b, 8);
  const uint16_t tags[][3] = {{256, 4, 0}, {257, 4, 0}, {258, 3, 8}, {259, 3, 0}, {262, 3, 1}, {273, 4, 0}, {278, 4, 0}, {279, 4, 0}};
  const uint32_t n = sizeof tags / sizeof tags[0];
  const uint32_t data = 8 + 2 + 12 * n + 4;
  Le16(&b, n);
  for (const auto& t : tags) {
    Le16(&b, t[0]);
    Le16(&b, t[1]);
    Le32(&b, 1);
    uint32_t v = t[2];
    if (t[0] == 256) v = width;
    if (t[0] == 257 || t[0] == 278) v = height;
    if (t[0] == 259) v = compression;
    if (t[0] == 273) v = data;
    if (t[0] == 279) v = stripBytes;
    Le32(&b, v);
  }
  Le32(&b, nextIfd);
  b.resize(b.size() + stripBytes, 0x55);
  return b;
}
std::vector<uint8_t> Gif(uint32_t screenW, uint32_t screenH, uint32_t frameW, uint32_t frameH, bool localTable) {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  Le16(&b, screenW);
  Le16(&b, screenH);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});  // a two-entry global table
  for (int frame = 0; frame < 2; ++frame) {
    b.push_back(0x2C);
    Le16(&b, 0);
    Le16(&b, 0);
    Le16(&b, frameW);
    Le16(&b, frameH);
    const bool local = frame == 1 && localTable;
    b.push_back(local ? 0x80 : 0);
    if (local) b.insert(b.end(), {0, 0, 0xFF, 0xFF, 0, 0});
    b.insert(b.end(), {2, 2, 0x4C, 0x01, 0});  // LZW size 2, one sub-block
  }
  b.push_back(0x3B);
  return b;
}

TEST(WicStructure, SizesTheDataCannotHoldAreRefused) {
  struct Case {
    const char* what;
    Kind kind;
    std::vector<uint8_t> file;
    ZRESULT want;  // the first failing step's code
  };
  std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
  Le32(&ico, 40 + 16 * 16 * 4);
  Le32(&ico, 22);
  Le32(&ico, 40);
  Le32(&ico, 65535);  // the bitmap header claims 65535 x 32767
  Le32(&ico, 65534);
  ico.resize(22 + 40 + 16 * 16 * 4, 0);
  ico[22 + 12] = 1;
  ico[22 + 14] = 32;
  std::vector<uint8_t> jpeg12 = {0xFF, 0xD8, 0xFF, 0xC1, 0, 11, 12, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 2};
  std::vector<uint8_t> jpegHuge = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x9C, 0x40, 0x9C, 0x40, 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 2};
  const Case cases[] = {
      {"PNG of 40000 x 40000 in a 10-byte IDAT", Kind::Png, Png(40000, 40000, 10), kRcBadFileData},
      {"PNG of 100000 x 100000 pixels", Kind::Png, Png(100000, 100000, 10), kRcImageTooLarge},
      {"PNG of 0 x 5", Kind::Png, Png(0, 5, 10), kRcImageTooSmall},
      {"PNG wider than 2^31 - 1", Kind::Png, Png(0x80000000u, 1, 10), kRcBadFileData},
      {"TIFF of 40000 x 40000, LZW in 16 bytes", Kind::Tiff, Tiff(40000, 40000, 5, 16), kRcBadFileData},
      {"TIFF strip shorter than its uncompressed rows", Kind::Tiff, Tiff(64, 64, 1, 64 * 63), kRcBadFileData},
      {"TIFF of 0 x 0", Kind::Tiff, Tiff(0, 0, 1, 16), kRcImageTooSmall},
      {"GIF frame 60000 x 60000 in a few bytes", Kind::Gif, Gif(100, 100, 60000, 60000, false), kRcBadFileData},
      {"GIF screen of 0 x 32", Kind::Gif, Gif(0, 32, 1, 1, false), kRcImageTooSmall},
      {"GIF screen of 40000 x 40000 in 60 bytes", Kind::Gif, Gif(40000, 40000, 1, 1, false), kRcBadFileData},
      {"ICO entry whose bitmap claims 65535 x 32767", Kind::Ico, ico, kRcBadFileData},
      {"12-bit JPEG", Kind::Jpeg, jpeg12, kRcNotImplemented},
      {"JPEG of 40000 x 40000 in 19 bytes", Kind::Jpeg, jpegHuge, kRcBadFileData},
  };
  for (const Case& c : cases) {
    const Reading r = Read(c.kind, c.file);
    const ZRESULT first = ZB_FAILED(r.open) ? r.open : ZB_FAILED(r.page) ? r.page : r.data;
    EXPECT_EQ(Hex(first), Hex(c.want)) << c.what;
  }
}

TEST(WicStructure, TiffChainsEndAtALoopAndRefuseDirectoriesOutsideTheFile) {
  // A directory whose next pointer leads back to itself: one page, not an endless list.
  const Reading loop = Read(Kind::Tiff, Tiff(4, 4, 1, 16, 8));
  EXPECT_EQ(loop.open, ZB_RC_OK);
  EXPECT_EQ(loop.pages, 1u);
  std::vector<uint8_t> outside = Tiff(4, 4, 1, 16);
  outside[4] = 0xF0;  // first directory past the end
  EXPECT_EQ(Hex(Read(Kind::Tiff, outside).open), Hex(kRcBadFileData));
  std::vector<uint8_t> cut = Tiff(4, 4, 1, 16);
  cut.resize(cut.size() - 4);  // the strip runs past the end: truncated
  EXPECT_EQ(Hex(Read(Kind::Tiff, cut).page), Hex(kRcBadFileData));
}

TEST(WicStructure, GifFramesComposeIndexedWhileTheyShareTheGlobalTable) {
  for (bool local : {false, true}) {
    MemoryStream m(Gif(4, 4, 4, 4, local));
    const ByteReader in(m.stream);
    FileInfo file{};
    ASSERT_EQ(OpenStructure(Kind::Gif, in, &file), ZB_RC_OK);
    ASSERT_EQ(file.pageCount, 2u);
    PageInfo p0, p1;
    ASSERT_EQ(ReadPageStructure(file, in, 0, &p0), ZB_RC_OK);
    ASSERT_EQ(ReadPageStructure(file, in, 1, &p1), ZB_RC_OK);
    EXPECT_EQ(p0.format, uint32_t(kPfIndexed8));
    EXPECT_EQ(p0.paletteCount, 256u);
    EXPECT_EQ(p0.palette[1], 0xFFFFFFu);
    EXPECT_EQ(p1.format, local ? uint32_t(kPfRgba32) : uint32_t(kPfIndexed8)) << "second frame with a local table: " << local;
  }
}

// ---- TIFF page edits ---------------------------------------------------------------

struct Edit {
  const char* what;
  std::vector<int64_t> order;  // -1: the next page of the inserted file
};

// Runs one edit on a copy of `source` and checks every page of the result against the
// page it came from, by the tests' own reader.
void CheckEdit(const std::string& name, const std::vector<uint8_t>& source, const std::vector<uint8_t>& inserted, const Edit& edit) {
  SCOPED_TRACE(name + ": " + edit.what);
  MemoryStream file(source, true), added(inserted);
  ASSERT_EQ(Hex(RewriteTiff(file.stream, edit.order.data(), edit.order.size(), inserted.empty() ? nullptr : added.stream, nullptr)), Hex(ZB_RC_OK));
  const std::vector<uint8_t> out = file.Contents();
  TiffFile before, after, extra;
  ASSERT_TRUE(ParseTiff(source, &before));
  ASSERT_TRUE(ParseTiff(out, &after));
  if (!inserted.empty()) {
    ASSERT_TRUE(ParseTiff(inserted, &extra));
  }
  EXPECT_EQ(after.big, before.big);
  EXPECT_EQ(after.bigEndian, before.bigEndian);
  ASSERT_EQ(after.pages.size(), edit.order.size());
  size_t nextExtra = 0;
  for (size_t i = 0; i < edit.order.size(); ++i) {
    const bool isNew = edit.order[i] < 0;
    const std::vector<uint8_t>& from = isNew ? inserted : source;
    const TiffFile& fromFile = isNew ? extra : before;
    const TiffPage& fromPage = fromFile.pages.at(isNew ? nextExtra++ : size_t(edit.order[i]));
    EXPECT_EQ(TiffDigest(out, after, after.pages[i]), TiffDigest(from, fromFile, fromPage)) << "page " << i;
    // Strips and tiles: the very bytes.
    for (uint16_t tag : {uint16_t(273), uint16_t(324)}) {
      EXPECT_EQ(TiffBlocks(out, after.pages[i], tag, uint16_t(tag == 273 ? 279 : 325)), TiffBlocks(from, fromPage, tag, uint16_t(tag == 273 ? 279 : 325)));
    }
  }
  // And the plug-in reads the new file as it read the pages before.
  MemoryStream reread(out);
  const ByteReader in(reread.stream);
  FileInfo info{};
  ASSERT_EQ(OpenStructure(Kind::Tiff, in, &info), ZB_RC_OK);
  EXPECT_EQ(info.pageCount, edit.order.size());
}

TEST(WicTiffEdit, UntouchedPagesAreCopiedByteForByte) {
  std::vector<uint8_t> g4, palette, mm, big, lzw;
  if (!ReadBytes(CorpusDir() + "/tiff/pillow/g4-multi.tiff", &g4)) GTEST_SKIP() << "corpus not found at " << CorpusDir() << " (ZOR_CORPUS_DIR): skipped";
  ASSERT_TRUE(ReadBytes(CorpusDir() + "/tiff/pillow/multipage.tiff", &palette));
  ASSERT_TRUE(ReadBytes(CorpusDir() + "/tiff/golang-x-image/video-001-uncompressed.tiff", &mm));
  ASSERT_TRUE(ReadBytes(CorpusDir() + "/tiff/pillow/hopper_bigtiff.tif", &big));
  ASSERT_TRUE(ReadBytes(CorpusDir() + "/tiff/pillow/hopper_lzw.tif", &lzw));
  const Edit threePageEdits[] = {
      {"swap the first two", {1, 0, 2}},
      {"delete the middle page", {0, 2}},
      {"reverse", {2, 1, 0}},
      {"insert before page 1", {0, -1, 1, 2}},
      {"insert, delete one, swap two", {-1, 2, 0}},
  };
  for (const Edit& e : threePageEdits) {
    CheckEdit("g4-multi (CCITT G4)", g4, lzw, e);
    CheckEdit("multipage (palette)", palette, lzw, e);
  }
  // Little-endian pages into a big-endian file, and classic pages into a BigTIFF.
  CheckEdit("video-001-uncompressed (MM)", mm, lzw, {"append", {0, -1}});
  CheckEdit("hopper_bigtiff", big, palette, {"insert three", {-1, 0, -1, -1}});
}

TEST(WicTiffEdit, AFailedEditLeavesTheFileAsItWas) {
  std::vector<uint8_t> g4, lzw;
  if (!ReadBytes(CorpusDir() + "/tiff/pillow/multipage.tiff", &g4)) GTEST_SKIP() << "corpus not found at " << CorpusDir() << " (ZOR_CORPUS_DIR): skipped";
  ASSERT_TRUE(ReadBytes(CorpusDir() + "/tiff/pillow/hopper_lzw.tif", &lzw));
  const std::vector<int64_t> outOfRange = {0, 3};
  MemoryStream refused(g4, true);
  EXPECT_EQ(Hex(RewriteTiff(refused.stream, outOfRange.data(), 2, nullptr, nullptr)), Hex(kRcInvalidArg));
  EXPECT_EQ(refused.Contents(), g4);
  // Every allocation of an insertion may fail; each failure leaves the file alone.
  const std::vector<int64_t> order = {0, -1, 2, 1};
  bool done = false;
  for (uint64_t n = 1; n < 400 && !done; ++n) {
    MemoryStream file(g4, true), added(lzw);
    MKSetAllocFailure(n, 1);
    const ZRESULT rc = RewriteTiff(file.stream, order.data(), order.size(), added.stream, nullptr);
    MKSetAllocFailure(0, 0);
    if (rc == ZB_RC_OK) {
      done = true;
    } else {
      EXPECT_EQ(rc & 0xC000FFFFu, 0xC00003E8u) << Hex(rc) << " at allocation " << n;  // out of memory, of either module
      EXPECT_EQ(file.Contents(), g4) << "allocation " << n;
    }
  }
  EXPECT_TRUE(done) << "the insertion never succeeded";
}

// ---- Row conversion ---------------------------------------------------------------

TEST(WicPixelRows, SixteenBitSamplesRoundToNearest) {
  for (uint32_t v = 0; v < 65536; ++v) ASSERT_EQ(Round16To8(v), uint32_t(std::floor(v * 255.0 / 65535.0 + 0.5))) << v;
  // The same rounding in a 16-bit layout, where it differs from keeping the high byte:
  // 0x00FF -> 1 (not 0), 0xFF00 -> 254 (not 255).
  const uint8_t rgba64[8] = {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x80};
  uint8_t bgra[4];
  RowToBgra(Layout::Rgba64, rgba64, bgra, 1, nullptr, 0);
  EXPECT_EQ(bgra[2], 1);
  EXPECT_EQ(bgra[1], 254);
  EXPECT_EQ(bgra[0], 255);
  EXPECT_EQ(bgra[3], 128);
}

TEST(WicPixelRows, PremultipliedColourIsDividedOutRounded) {
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c <= a; ++c) {
      const uint8_t src[4] = {uint8_t(c), uint8_t(c / 2), 0, uint8_t(a)};
      uint8_t out[4];
      RowToBgra(Layout::Pbgra32, src, out, 1, nullptr, 0);
      const uint32_t want = a ? uint32_t(std::floor(c * 255.0 / a + 0.5)) : 0;
      ASSERT_EQ(out[0], want) << "colour " << c << " alpha " << a;
      ASSERT_EQ(out[3], a);
    }
}

TEST(WicPixelRows, IndicesOfEveryDepthUnpackAndGrayUsesTheLibraryWeights) {
  const uint8_t packed[2] = {0xB4, 0x1E};  // 1011 0100 0001 1110
  struct {
    Layout layout;
    std::vector<uint8_t> want;
  } cases[] = {
      {Layout::Index1, {1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0}},
      {Layout::Index2, {2, 3, 1, 0, 0, 1, 3, 2}},
      {Layout::Index4, {11, 4, 1, 14}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> got(c.want.size());
    RowToIndices(c.layout, packed, got.data(), uint32_t(got.size()));
    EXPECT_EQ(got, c.want) << LayoutBits(c.layout) << " bits";
  }
  const uint8_t bgra[8] = {10, 20, 30, 255, 200, 200, 200, 77};
  uint8_t gray[2], grayAlpha[4];
  BgraToPageRow(kPfGray8, bgra, gray, 2);
  EXPECT_EQ(gray[0], (306 * 30 + 601 * 20 + 117 * 10) >> 10);
  EXPECT_EQ(gray[1], 200);
  BgraToPageRow(kPfGrayAlpha16, bgra, grayAlpha, 2);
  EXPECT_EQ(grayAlpha[2], 200);
  EXPECT_EQ(grayAlpha[3], 77);
}

TEST(WicCrc, MatchesTheStandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(Crc32(0, reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  // In two pieces, the longer one past the eight-byte loop.
  const std::string long_text(1000, 'z');
  const uint32_t whole = Crc32(0, reinterpret_cast<const uint8_t*>(long_text.data()), 1000);
  EXPECT_EQ(Crc32(Crc32(0, reinterpret_cast<const uint8_t*>(long_text.data()), 333), reinterpret_cast<const uint8_t*>(long_text.data()) + 333, 667), whole);
}

}  // namespace
