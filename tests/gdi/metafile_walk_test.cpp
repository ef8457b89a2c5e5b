// The metafile module's record walk on metafiles GDI recorded, and on the same files with
// one field broken: structural damage is refused, a record that would make a player
// read outside it becomes a record that draws nothing, everything else stays as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "gdi/metafile/metafile_records.h"
#include "gdi_test_util.h"

using namespace gditest;
namespace mf = zor::mf;

namespace {

// EMF record types and standard metafile functions the fixtures use.
constexpr uint32_t kEmrPolygon16 = 86, kEmrCreateBrush = 39, kEmrSelectObject = 37, kEmrComment = 70, kEmrExtTextOutW = 84, kEmrStretchDIBits = 81;
constexpr uint32_t kEmrEof = 14;
constexpr uint16_t kWmfPolygon = 0x0324, kWmfSelectObject = 0x012D, kWmfSetRelAbs = 0x0105;

// Records a picture with at least one record of each type the break cases look up: brush creation,
// object selection, a 16-bit polygon, wide text and a stretched bitmap. If a call is dropped here,
// the matching FindEmfRecord lookup fails its not-0 check in the tests below.
std::vector<uint8_t> Drawing() {
  RECT frame = {0, 0, 2000, 1000};
  // Two null-terminated strings make up the description, and the literal's own null closes the
  // list. The header then has a description that HeadersAreMadeToMatchTheRecords can point
  // elsewhere.
  return RecordEnhanced(&frame, L"walk\0test\0", [](HDC dc) {
    HBRUSH brush = CreateSolidBrush(RGB(200, 10, 10));
    HGDIOBJ old = SelectObject(dc, brush);
    // These coordinates fit in 16 bits, so GDI records type 86 with 4-byte points: 28 bytes up to
    // the points plus 3 * 4 makes a 40-byte record.
    POINT pts[3] = {{10, 10}, {60, 10}, {30, 40}};
    Polygon(dc, pts, 3);
    TextOutW(dc, 5, 5, L"abc", 3);
    BITMAPINFO bi = {};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Two 24-bit pixels take 6 bytes, padded to 8 per row, so two rows need exactly 16 bytes.
    const uint8_t bits[16] = {0};
    StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 2, 2, bits, &bi, DIB_RGB_COLORS, SRCCOPY);
    HRGN region = CreateRectRgn(20, 20, 40, 30);
    FillRgn(dc, region, brush);
    FrameRgn(dc, region, brush, 2, 2);
    PaintRgn(dc, region);
    InvertRgn(dc, region);
    ExtSelectClipRgn(dc, region, RGN_AND);
    DeleteObject(region);
    // The brush has to leave the device context first, because GDI does not delete a brush that is
    // still selected.
    SelectObject(dc, old);
    DeleteObject(brush);
  });
}

// The brush gives the header's object count at least one slot. The slot case later uses that count
// as the first index outside the table.
std::vector<uint8_t> StandardDrawing() {
  return RecordStandard([](HDC dc) {
    HBRUSH brush = CreateSolidBrush(RGB(10, 200, 10));
    HGDIOBJ old = SelectObject(dc, brush);
    POINT pts[3] = {{10, 10}, {60, 10}, {30, 40}};
    Polygon(dc, pts, 3);
    SelectObject(dc, old);
    DeleteObject(brush);
  });
}

// The walk edits its input in place, so a test that compares afterwards has to copy the bytes
// first.
ZRESULT WalkEnhanced(std::vector<uint8_t>& bytes, mf::WalkReport* report) { return mf::SanitizeEnhancedMetafile(bytes.data(), bytes.size(), report); }
// The byte count goes in twice, as the length of the metafile and as the room in its buffer. With
// the two equal there is no space for the tail record tested further down.
ZRESULT WalkStandard(std::vector<uint8_t>& bytes, mf::WalkReport* report) { return mf::SanitizeStandardMetafile(bytes.data(), bytes.size(), bytes.size(), report); }

TEST(MetafileWalk, RecordedMetafilesPassUnchanged) {
  std::vector<uint8_t> emf = Drawing();
  const std::vector<uint8_t> emfBefore = emf;
  mf::WalkReport report;
  ASSERT_EQ(WalkEnhanced(emf, &report), RC_OK);
  EXPECT_EQ(report.length, emf.size());
  EXPECT_EQ(report.neutralised, 0u);
  // Offset 52 holds the header's record count. It includes the header and the end record, so the
  // walk has to count both to match.
  EXPECT_EQ(report.records, Get32(emf, 52));
  EXPECT_EQ(emf, emfBefore);

  std::vector<uint8_t> wmf = StandardDrawing();
  const std::vector<uint8_t> wmfBefore = wmf;
  ASSERT_EQ(WalkStandard(wmf, &report), RC_OK);
  EXPECT_EQ(report.length, wmf.size());
  EXPECT_EQ(report.neutralised, 0u);
  EXPECT_EQ(wmf, wmfBefore);
}

// Draws with most of what GDI records: shapes, lines, curves, paths, text, fonts,
// pens, brushes, palettes, regions, clipping and bitmap transfers.
void DrawEverything(HDC dc) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO bi = {};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, 8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  memset(bits, 0x80, 8 * 8 * 4);
  HGDIOBJ oldBitmap = SelectObject(memory, dib);
  // CreateBitmap pads rows to 16 bits, so each 8-pixel row is one pattern byte and one zero byte:
  // 8 rows, 16 bytes.
  const uint8_t monoBits[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
  HBITMAP mono = CreateBitmap(8, 8, 1, 1, monoBits);

  LOGBRUSH lb = {BS_SOLID, RGB(0, 0, 200), 0};
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_DASH, 3, &lb, 0, nullptr);
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 128, 0));
  HBRUSH pattern = CreatePatternBrush(mono);
  // A packed bitmap is header, colour table and pixels with no gaps. Its rows are padded to 32
  // bits, unlike those of monoBits, so each row is a uint32_t with the 8 pixels in its first byte.
  struct {
    BITMAPINFOHEADER h;
    uint32_t colours[2];
    uint32_t rows[8];
  } packed = {{sizeof(BITMAPINFOHEADER), 8, 8, 1, 1, BI_RGB, 0, 0, 0, 2, 0}, {0, 0xFFFFFF}, {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
  HBRUSH dibBrush = CreateDIBPatternBrushPt(&packed, DIB_RGB_COLORS);
  LOGFONTW font = {};
  font.lfHeight = -12;
  wcscpy(font.lfFaceName, L"Tahoma");
  HFONT hfont = CreateFontIndirectW(&font);
  // LOGPALETTE declares a single entry, so this struct repeats its layout with room for four and
  // is cast when passed on.
  struct {
    WORD version, count;
    PALETTEENTRY entries[4];
  } logPalette = {0x300, 4, {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {9, 9, 9, 0}}};
  HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&logPalette));

  SelectObject(dc, pen);
  SelectObject(dc, hatch);
  SelectObject(dc, hfont);
  SelectPalette(dc, palette, FALSE);
  RealizePalette(dc);
  PALETTEENTRY more[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  SetPaletteEntries(palette, 0, 2, more);
  Rectangle(dc, 0, 0, 50, 40);
  RoundRect(dc, 5, 5, 60, 50, 8, 8);
  Ellipse(dc, 10, 10, 70, 60);
  Arc(dc, 0, 0, 40, 40, 0, 20, 40, 20);
  Pie(dc, 0, 0, 40, 40, 0, 20, 40, 20);
  Chord(dc, 0, 0, 40, 40, 0, 20, 40, 20);
  AngleArc(dc, 30, 30, 10, 0, 90);
  // The six points serve calls with different count rules: PolyBezier takes 1 + 3n points (4
  // here), PolyBezierTo takes 3n (3 here) because it starts at the current point, and the
  // two-figure calls split all six as 3 + 3.
  POINT pts[6] = {{1, 1}, {30, 5}, {60, 40}, {20, 50}, {5, 30}, {40, 20}};
  Polyline(dc, pts, 6);
  Polygon(dc, pts, 5);
  PolyBezier(dc, pts, 4);
  MoveToEx(dc, 0, 0, nullptr);
  PolyBezierTo(dc, pts, 3);
  PolylineTo(dc, pts, 6);
  const BYTE types[4] = {PT_MOVETO, PT_LINETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE};
  PolyDraw(dc, pts, types, 4);
  const INT counts[2] = {3, 3};
  PolyPolygon(dc, pts, counts, 2);
  const DWORD lineCounts[2] = {3, 3};
  PolyPolyline(dc, pts, lineCounts, 2);
  // 40000 is above 32767, the largest signed 16-bit value, so the enhanced recorder cannot use its
  // compact point form for this line.
  POINT big[3] = {{40000, 1}, {5, 40000}, {3, 3}};  // 32-bit points
  Polyline(dc, big, 3);
  // Between BeginPath and EndPath the rectangle is added to the path instead of being drawn.
  // StrokeAndFillPath then draws the path and uses it up.
  BeginPath(dc);
  Rectangle(dc, 2, 2, 30, 30);
  EndPath(dc);
  StrokeAndFillPath(dc);
  SetPixelV(dc, 3, 3, RGB(1, 2, 3));
  LineTo(dc, 80, 80);
  TextOutW(dc, 5, 5, L"wide", 4);
  TextOutA(dc, 5, 20, "narrow", 6);
  const INT dx[3] = {7, 7, 7};
  RECT clip = {0, 0, 40, 20};
  ExtTextOutW(dc, 5, 30, ETO_CLIPPED | ETO_OPAQUE, &clip, L"abc", 3, dx);
  POLYTEXTW poly[2] = {{1, 1, 2, L"ab", 0, {0, 0, 0, 0}, nullptr}, {1, 20, 1, L"c", 0, {0, 0, 0, 0}, nullptr}};
  PolyTextOutW(dc, poly, 2);
  HRGN region = CreateRectRgn(20, 20, 40, 30);
  HRGN two = CreateRectRgn(50, 5, 60, 15);
  // The two rectangles do not touch, so the union keeps more than one rectangle, and the region
  // records below carry a list rather than a single box.
  CombineRgn(region, region, two, RGN_OR);
  FillRgn(dc, region, hatch);
  FrameRgn(dc, region, hatch, 2, 2);
  PaintRgn(dc, region);
  InvertRgn(dc, region);
  ExtSelectClipRgn(dc, region, RGN_AND);
  // A null region removes the clip set just above, so the clip calls that follow start from an
  // unclipped context.
  SelectClipRgn(dc, nullptr);
  IntersectClipRect(dc, 0, 0, 90, 90);
  ExcludeClipRect(dc, 80, 80, 85, 85);
  SelectObject(dc, pattern);
  PatBlt(dc, 0, 0, 20, 20, PATCOPY);
  SelectObject(dc, dibBrush);
  PatBlt(dc, 20, 0, 20, 20, PATCOPY);
  BitBlt(dc, 40, 40, 8, 8, memory, 0, 0, SRCCOPY);
  StretchBlt(dc, 40, 50, 16, 16, memory, 0, 0, 8, 8, SRCCOPY);
  MaskBlt(dc, 60, 40, 8, 8, memory, 0, 0, mono, 0, 0, MAKEROP4(SRCCOPY, SRCAND));
  // The three points are the upper left, upper right and lower left corners. The fourth follows as
  // (78 + 68 - 70, 72 + 78 - 70) = (76, 80).
  POINT parallelogram[3] = {{70, 70}, {78, 72}, {68, 78}};
  PlgBlt(dc, parallelogram, memory, 0, 0, 8, 8, nullptr, 0, 0);
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 128, 0};
  GdiAlphaBlend(dc, 0, 60, 8, 8, memory, 0, 0, 8, 8, blend);
  GdiTransparentBlt(dc, 10, 60, 8, 8, memory, 0, 0, 8, 8, RGB(0x80, 0x80, 0x80));
  StretchDIBits(dc, 20, 60, 16, 16, 0, 0, 8, 8, bits, &bi, DIB_RGB_COLORS, SRCCOPY);
  SetDIBitsToDevice(dc, 40, 60, 8, 8, 0, 0, 0, 8, bits, &bi, DIB_RGB_COLORS);
  TRIVERTEX vertices[3] = {{0, 0, 0xFF00, 0, 0, 0}, {30, 30, 0, 0xFF00, 0, 0}, {0, 30, 0, 0, 0xFF00, 0}};
  // Both meshes index the same vertex array: the rectangle uses vertices 0 and 1 as opposite
  // corners, the triangle uses all three.
  GRADIENT_RECT gradientRect = {0, 1};
  GRADIENT_TRIANGLE triangle = {0, 1, 2};
  GdiGradientFill(dc, vertices, 3, &gradientRect, 1, GRADIENT_FILL_RECT_H);
  GdiGradientFill(dc, vertices, 3, &triangle, 1, GRADIENT_FILL_TRIANGLE);
  SaveDC(dc);
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 100, 100, nullptr);
  SetViewportExtEx(dc, 200, 200, nullptr);
  RestoreDC(dc, -1);
  // A genuine comment record has the same type the walk gives to records it neutralises, so the
  // test has to compare types before and after rather than look for comments.
  GdiComment(dc, 4, reinterpret_cast<const BYTE*>("note"));

  // Stock objects replace the created ones so that nothing deleted below is still selected in the
  // recording context.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  for (HGDIOBJ o : {HGDIOBJ(pen), HGDIOBJ(hatch), HGDIOBJ(pattern), HGDIOBJ(dibBrush), HGDIOBJ(hfont), HGDIOBJ(palette), HGDIOBJ(region), HGDIOBJ(two), HGDIOBJ(mono)}) DeleteObject(o);
  // The bitmap section is missing from the list above because it is still selected in the memory
  // context. It can be deleted only after the old bitmap is back.
  SelectObject(memory, oldBitmap);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// Records as GDI writes them pass the walk as they are: every check matches the layout
// the recorder uses.
TEST(MetafileWalk, EveryRecordGdiWritesPasses) {
  std::vector<uint8_t> emf = RecordEnhanced(nullptr, L"all\0", DrawEverything);
  std::vector<uint32_t> types;
  // Each enhanced record starts with its type and its size in bytes, 4 bytes each. The header is a
  // record too, so the size at offset 4 leads to the first one after it.
  for (size_t at = Get32(emf, 4); at + 8 <= emf.size(); at += Get32(emf, at + 4)) types.push_back(Get32(emf, at));
  // These types cover regions, clipping, bitmap transfers, wide text, pattern brushes, the palette
  // and gradients. If GDI recorded one of the calls differently, the pass below would prove
  // nothing about that layout, so a missing type fails the test.
  for (uint32_t type : {71u, 72u, 73u, 74u, 75u, 76u, 77u, 78u, 79u, 80u, 81u, 84u, 93u, 94u, 49u, 118u})
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << "the drawing records no type " << type;
  const std::vector<uint8_t> before = emf;
  mf::WalkReport report;
  ASSERT_EQ(WalkEnhanced(emf, &report), RC_OK) << "frame " << int32_t(Get32(emf, 24)) << " " << int32_t(Get32(emf, 28)) << " " << int32_t(Get32(emf, 32)) << " " << int32_t(Get32(emf, 36)) << " size " << Get32(emf, 4) << " bytes " << emf.size();
  EXPECT_EQ(report.neutralised, 0u);
  // Neutralising keeps a record's size, so the same offsets are valid in both copies and a changed
  // type shows which record was hit.
  for (size_t at = Get32(emf, 4); at + 8 <= emf.size(); at += Get32(emf, at + 4))
    if (Get32(emf, at) != Get32(before, at)) ADD_FAILURE() << "record of type " << Get32(before, at) << " at " << at << " was neutralised";

  std::vector<uint8_t> wmf = RecordStandard(DrawEverything);
  const std::vector<uint8_t> wmfBefore = wmf;
  ASSERT_EQ(WalkStandard(wmf, &report), RC_OK);
  // Standard records follow an 18-byte header. Each starts with a 32-bit size counted in 16-bit
  // words, hence the doubling, then the function number at offset 4 and the parameters at offset
  // 6.
  for (size_t at = 18; at + 6 <= wmf.size(); at += size_t(Get32(wmf, at)) * 2) {
    const uint16_t function = uint16_t(wmfBefore[at + 4] | (wmfBefore[at + 5] << 8));
    const uint16_t now = uint16_t(wmf[at + 4] | (wmf[at + 5] << 8));
    if (function == 0) break;
    // A palette selection with one slot word is the one record the walk always drops;
    // and a recorder may write a bitmap's header without its pixels, which must go.
    bool mustGo = function == 0x0234;
    if (function == 0x0F43 || function == 0x0D33) {
      // The bitmap follows the fixed parameters: 11 words put it 28 bytes into the record, 9 words
      // put it 24 bytes in.
      const size_t dib = at + 6 + 2 * (function == 0x0F43 ? 11 : 9);
      const uint64_t w = Get32(wmfBefore, dib + 4), h = Get32(wmfBefore, dib + 8), bpp = wmfBefore[dib + 14];
      // Compares the bytes left in the record with a 40-byte header plus rows padded to 32 bits.
      // For the 8 x 8, 32-bit bitmap that is 40 + 32 * 8 = 296. No colour table is counted, as
      // this bitmap has none.
      mustGo = at + 2 * size_t(Get32(wmfBefore, at)) - dib < 40 + (w * bpp + 31) / 32 * 4 * h;
    }
    // The check works both ways: a record that must go has to change, and any other has to keep
    // its function number.
    EXPECT_EQ(now != function, mustGo) << "standard record " << std::hex << function;
  }
}

// Broken structure: nothing usable to play.
TEST(MetafileWalk, StructuralDamageIsRefused) {
  const std::vector<uint8_t> emf = Drawing();
  const size_t polygon = FindEmfRecord(emf, kEmrPolygon16);
  ASSERT_NE(polygon, 0u);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> breakIt;
  };
  // The end record without a palette is 20 bytes, so cutting 20 removes exactly that and cutting
  // 30 also takes 10 bytes of the record before it. In the header, offset 4 is its size, 24 to 36
  // the frame's left, top, right and bottom, 40 the signature, 72 the device width and 84 the
  // height in millimetres. The widest frame runs from -2147483648 to 2147483647, a width of
  // 4294967295 that no signed 32-bit value holds.
  const Case cases[] = {
      {"cut inside a record", [](std::vector<uint8_t>& b) { b.resize(b.size() - 30); }},
      {"no end record", [](std::vector<uint8_t>& b) { b.resize(b.size() - 20); }},
      {"record size past the end", [&](std::vector<uint8_t>& b) { Put32(b, polygon + 4, uint32_t(b.size())); }},
      {"record size 0", [&](std::vector<uint8_t>& b) { Put32(b, polygon + 4, 0); }},
      {"record size not a multiple of 4", [&](std::vector<uint8_t>& b) { Put32(b, polygon + 4, Get32(b, polygon + 4) + 2); }},
      {"header size past the end", [](std::vector<uint8_t>& b) { Put32(b, 4, uint32_t(b.size()) + 4); }},
      {"header smaller than its fields", [](std::vector<uint8_t>& b) { Put32(b, 4, 80); }},
      {"zero-width frame", [](std::vector<uint8_t>& b) { Put32(b, 32, Get32(b, 24)); }},
      {"frame upside down", [](std::vector<uint8_t>& b) { Put32(b, 36, uint32_t(-5)); }},
      {"frame wider than 32 bits", [](std::vector<uint8_t>& b) { Put32(b, 24, 0x80000000u), Put32(b, 32, 0x7FFFFFFFu); }},
      {"no device size", [](std::vector<uint8_t>& b) { Put32(b, 72, 0); }},
      {"no millimetre size", [](std::vector<uint8_t>& b) { Put32(b, 84, 0); }},
      {"signature", [](std::vector<uint8_t>& b) { Put32(b, 40, 0x464D4521); }},
  };
  for (const Case& c : cases) {
    // A fresh copy per case means each refusal is caused by one kind of damage.
    std::vector<uint8_t> bytes = emf;
    c.breakIt(bytes);
    mf::WalkReport report;
    EXPECT_EQ(WalkEnhanced(bytes, &report), mf::kRcNotMetafile) << c.what;
  }

  const std::vector<uint8_t> wmf = StandardDrawing();
  const size_t wmfPolygon = FindWmfRecord(wmf, kWmfPolygon);
  ASSERT_NE(wmfPolygon, 0u);
  // The standard end record is 6 bytes, so cutting 6 removes it and cutting 9 also takes 3 bytes
  // of the polygon's successor. Sizes are in words: a record size of 2 is 4 bytes, less than the 6
  // that size and function need, and a header is 9 words, which makes 17 bytes one too few.
  const Case standard[] = {
      {"cut inside a record", [](std::vector<uint8_t>& b) { b.resize(b.size() - 9); }},
      {"no end record", [](std::vector<uint8_t>& b) { b.resize(b.size() - 6); }},
      {"record past the end", [&](std::vector<uint8_t>& b) { Put32(b, wmfPolygon, uint32_t(b.size())); }},
      {"record smaller than its own header", [&](std::vector<uint8_t>& b) { Put32(b, wmfPolygon, 2); }},
      {"header size", [](std::vector<uint8_t>& b) { Put16(b, 2, 10); }},
      {"type", [](std::vector<uint8_t>& b) { Put16(b, 0, 3); }},
      {"shorter than a header", [](std::vector<uint8_t>& b) { b.resize(17); }},
  };
  for (const Case& c : standard) {
    std::vector<uint8_t> bytes = wmf;
    c.breakIt(bytes);
    mf::WalkReport report;
    EXPECT_EQ(WalkStandard(bytes, &report), mf::kRcNotMetafile) << c.what;
  }
}

// One bad record: the walk turns it into a comment the size of the record and keeps the
// rest of the file exactly as it was.
TEST(MetafileWalk, RecordsReadingOutsideThemselvesDrawNothing) {
  const std::vector<uint8_t> emf = Drawing();
  // Slots run from 0 to the table count minus 1, so the count itself is the first slot outside.
  const uint32_t handles = uint16_t(emf[56] | (emf[57] << 8));
  struct Case {
    const char* what;
    uint32_t type;
    std::function<void(std::vector<uint8_t>&, size_t)> breakIt;
  };
  // Each edit just oversteps what the record holds. 1000 points need 4000 bytes in a 40-byte
  // polygon; a spacing offset 4 bytes before the end leaves room for one value where "abc" needs
  // three; a height of 40 needs 40 * 8 = 320 bytes of pixels where 16 exist; a bitmap header
  // offset 8 bytes before the end cannot fit 40 bytes.
  const Case cases[] = {
      {"point count past the record", kEmrPolygon16, [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 24, 1000); }},
      {"object slot outside the table", kEmrCreateBrush, [&](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 8, handles); }},
      {"object slot 0 (the metafile itself)", kEmrSelectObject, [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 8, 0); }},
      {"stock object that does not exist", kEmrSelectObject, [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 8, 0x80000000u | 40); }},
      {"string past the record", kEmrExtTextOutW, [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 44, 5000); }},
      {"spacing past the record", kEmrExtTextOutW, [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 72, Get32(b, at + 4) - 4); }},
      {"bitmap bits past the record", kEmrStretchDIBits, [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 60, Get32(b, at + 60) + 64); }},
      {"bitmap taller than its bits", kEmrStretchDIBits, [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + Get32(b, at + 48) + 8, 40); }},
      {"bitmap header past the record", kEmrStretchDIBits, [](std::vector<uint8_t>& b, size_t at) { Put32(b, at + 48, Get32(b, at + 4) - 8); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = emf;
    const size_t at = FindEmfRecord(bytes, c.type);
    ASSERT_NE(at, 0u) << c.what;
    c.breakIt(bytes, at);
    // The copy is taken after the damage, so the broken field is expected to survive: only the
    // type and the word at offset 8 may change.
    std::vector<uint8_t> expected = bytes;
    Put32(expected, at, kEmrComment);
    // A comment record keeps its data length at offset 8 and its data from offset 12, so the
    // length is the record size minus 12. The 40-byte polygon becomes a comment with 28 bytes of
    // data.
    Put32(expected, at + 8, Get32(bytes, at + 4) - 12);
    mf::WalkReport report;
    ASSERT_EQ(WalkEnhanced(bytes, &report), RC_OK) << c.what;
    // The count stays at 1 even when the brush creation is the record that goes: later records
    // naming its slot are kept, because the slot is still inside the table.
    EXPECT_EQ(report.neutralised, 1u) << c.what;
    EXPECT_EQ(bytes, expected) << c.what;
  }

  const std::vector<uint8_t> wmf = StandardDrawing();
  const uint16_t objects = uint16_t(wmf[10] | (wmf[11] << 8));
  struct StandardCase {
    const char* what;
    uint16_t function;
    std::function<void(std::vector<uint8_t>&, size_t)> breakIt;
  };
  // The parameters start at offset 6. There 500 points would need 2000 bytes, and 0x8000 reads as
  // -32768 when the count is signed.
  const StandardCase standard[] = {
      {"point count past the record", kWmfPolygon, [](std::vector<uint8_t>& b, size_t at) { Put16(b, at + 6, 500); }},
      {"negative point count", kWmfPolygon, [](std::vector<uint8_t>& b, size_t at) { Put16(b, at + 6, 0x8000); }},
      {"object slot outside the table", kWmfSelectObject, [&](std::vector<uint8_t>& b, size_t at) { Put16(b, at + 6, objects); }},
  };
  for (const StandardCase& c : standard) {
    std::vector<uint8_t> bytes = wmf;
    const size_t at = FindWmfRecord(bytes, c.function);
    ASSERT_NE(at, 0u) << c.what;
    c.breakIt(bytes, at);
    std::vector<uint8_t> expected = bytes;
    // Replacing the function number is enough here. The size and the old parameters stay, so the
    // following records keep their offsets.
    Put16(expected, at + 4, kWmfSetRelAbs);
    mf::WalkReport report;
    ASSERT_EQ(WalkStandard(bytes, &report), RC_OK) << c.what;
    EXPECT_EQ(report.neutralised, 1u) << c.what;
    EXPECT_EQ(bytes, expected) << c.what;
  }
}

// Header fields a player trusts are set to what the walk saw.
TEST(MetafileWalk, HeadersAreMadeToMatchTheRecords) {
  std::vector<uint8_t> emf = Drawing();
  const size_t size = emf.size();
  emf.resize(size + 64, 0xEE);  // trailing bytes after the end record
  // This claims more bytes than even the enlarged buffer has, size + 4000 against size + 64, so
  // the walk has to go by the records and not by this field.
  Put32(emf, 48, uint32_t(size + 4000));  // nBytes
  Put32(emf, 52, 3);  // nRecords
  Put32(emf, 64, uint32_t(size));  // description outside the header record
  Put16(emf, 56, 0);  // no object table at all
  mf::WalkReport report;
  // The drawing's brush needs a slot the empty table does not offer. The walk still succeeds, and
  // the test leaves the neutralised count unchecked.
  ASSERT_EQ(WalkEnhanced(emf, &report), RC_OK);
  EXPECT_EQ(report.length, size);
  EXPECT_EQ(Get32(emf, 48), size);
  EXPECT_EQ(Get32(emf, 52), report.records);
  EXPECT_EQ(Get32(emf, 60), 0u) << "the description is dropped";
  EXPECT_EQ(Get32(emf, 64), 0u);
  EXPECT_EQ(emf[56] | (emf[57] << 8), 1) << "entry 0 of the table is the metafile";

  // A palette the end record cannot hold is dropped.
  std::vector<uint8_t> withPalette = Drawing();
  const size_t eof = FindEmfRecord(withPalette, kEmrEof);
  // 100 entries of 4 bytes would need 400 bytes in a 20-byte end record. Both this count and the
  // header's copy at offset 68 must become 0, while the file itself is still accepted.
  Put32(withPalette, eof + 8, 100);
  ASSERT_EQ(WalkEnhanced(withPalette, &report), RC_OK);
  EXPECT_EQ(Get32(withPalette, eof + 8), 0u);
  EXPECT_EQ(Get32(withPalette, 68), 0u);

  // A standard metafile of the "kept in a file" type is the same bytes: it becomes an
  // ordinary one, so no player goes looking for the file it names; its size field is
  // what the records add up to, whatever it said.
  std::vector<uint8_t> wmf = StandardDrawing();
  const size_t wmfSize = wmf.size();
  Put16(wmf, 0, 2);
  Put32(wmf, 6, 0x7FFFFFFF);
  wmf.resize(wmfSize + 10, 0);
  ASSERT_EQ(WalkStandard(wmf, &report), RC_OK);
  EXPECT_EQ(wmf[0] | (wmf[1] << 8), 1);
  // The size field at offset 6 counts 16-bit words, and the 10 bytes added after the end record
  // are not part of it.
  EXPECT_EQ(Get32(wmf, 6), wmfSize / 2);
  EXPECT_EQ(report.length, wmfSize);
}

// A font record copies a 32-byte face name whole even when the record holds a shorter
// one: as the last record before the end it would read past the metafile. With room in
// the buffer the walk puts a record that draws nothing before the end record, so the
// font is kept; without room the font record is the one that goes.
TEST(MetafileWalk, ATailRecordKeepsTheLastRecordsReadsInside) {
  std::vector<uint8_t> wmf = RecordStandard([](HDC dc) {
    LOGFONTW font = {};
    font.lfHeight = 20;
    wcscpy(font.lfFaceName, L"Tahoma");
    DeleteObject(SelectObject(dc, CreateFontIndirectW(&font)));
  });
  const size_t fontAt = FindWmfRecord(wmf, 0x02FB);
  ASSERT_NE(fontAt, 0u);
  // Cut the record to its 18 fixed bytes and "Tahoma\0\0", then the end record.
  std::vector<uint8_t> bytes(wmf.begin(), wmf.begin() + fontAt + 6 + 18 + 8);
  // The record is now 32 bytes, or 16 words. A player copying 18 fixed bytes and a 32-byte name
  // reads 50 bytes from the parameters, but only 26 of the record and 6 of the end record follow:
  // 18 bytes too few.
  Put32(bytes, fontAt, (6 + 18 + 8) / 2);
  const uint8_t eof[6] = {3, 0, 0, 0, 0, 0};
  bytes.insert(bytes.end(), eof, eof + 6);
  const size_t size = bytes.size();

  std::vector<uint8_t> tight = bytes;
  mf::WalkReport report;
  ASSERT_EQ(mf::SanitizeStandardMetafile(tight.data(), size, size, &report), RC_OK);
  EXPECT_EQ(report.neutralised, 1u);

  std::vector<uint8_t> roomy = bytes;
  roomy.resize(size + mf::kStandardTailSize);
  // The length stays the real one and only the room grows, so the walk knows where the metafile
  // stops and how far it may write.
  ASSERT_EQ(mf::SanitizeStandardMetafile(roomy.data(), size, roomy.size(), &report), RC_OK);
  // The report still held 1 from the tight run, so the walk has to reset its counters on each
  // call.
  EXPECT_EQ(report.neutralised, 0u);
  EXPECT_EQ(report.length, size + mf::kStandardTailSize);
  EXPECT_EQ(Get32(roomy, 6), report.length / 2);
  // The tail record takes the place the end record had, and the end record moves behind it to the
  // last 6 bytes.
  const size_t tailAt = size - 6;
  EXPECT_EQ(Get32(roomy, tailAt), mf::kStandardTailSize / 2);
  EXPECT_EQ(roomy[tailAt + 4] | (roomy[tailAt + 5] << 8), kWmfSetRelAbs);
  EXPECT_EQ(std::vector<uint8_t>(roomy.end() - 6, roomy.end()), std::vector<uint8_t>(eof, eof + 6));
}

TEST(MetafileWalk, ProbesAnswerByTheHeader) {
  // The bytes are little-endian words: type 1, a header of 9 words and version 0x300, with the
  // rest zero. Each later step repairs the field broken before it, so one fault is tested at a
  // time.
  uint8_t wmf[18] = {1, 0, 9, 0, 0, 3};
  EXPECT_EQ(mf::ProbeStandard(wmf, 18), FMT_PROBE_CERTAIN);
  wmf[16] = 1;  // a parameter count: possibly a metafile
  EXPECT_EQ(mf::ProbeStandard(wmf, 18), FMT_PROBE_POSSIBLE);
  wmf[16] = 0;
  wmf[4] = 0, wmf[5] = 7;  // version 0x700
  EXPECT_EQ(mf::ProbeStandard(wmf, 18), FMT_PROBE_NO);
  wmf[5] = 3, wmf[2] = 8;
  EXPECT_EQ(mf::ProbeStandard(wmf, 18), FMT_PROBE_NO);
  wmf[2] = 9;
  EXPECT_EQ(mf::ProbeStandard(wmf, 17), FMT_PROBE_NO);

  // The key and the length are enough for a certain answer. The checksum field is 0 although the
  // header's words XOR to 0x5711, so the probe does not verify it.
  uint8_t placeable[22] = {0xD7, 0xCD, 0xC6, 0x9A};
  EXPECT_EQ(mf::ProbePlaceable(placeable, 22), FMT_PROBE_CERTAIN);
  EXPECT_EQ(mf::ProbePlaceable(placeable, 21), FMT_PROBE_NO);
  placeable[0] = 0;
  EXPECT_EQ(mf::ProbePlaceable(placeable, 22), FMT_PROBE_NO);

  // Apart from the signature at offset 40 the header is zero, even its record type, and the probe
  // still answers certain. Losing one byte of the 108 or one letter turns that into a no.
  uint8_t emf[108] = {};
  emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
  EXPECT_EQ(mf::ProbeEnhanced(emf, 108), FMT_PROBE_CERTAIN);
  EXPECT_EQ(mf::ProbeEnhanced(emf, 107), FMT_PROBE_NO);
  emf[43] = 'G';
  EXPECT_EQ(mf::ProbeEnhanced(emf, 108), FMT_PROBE_NO);
}

}  // namespace
