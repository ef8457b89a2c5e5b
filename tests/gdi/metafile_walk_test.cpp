// The metafile module's record walk on metafiles GDI recorded, and on the same files with
// one field broken: structural damage is refused, a record that would make a player
// read outside it becomes a record that draws nothing, everything else stays as it was.
#include <gtest/gtest.h>

#include "gdi/metafile/metafile_records.h"
#include "gdi_test_util.h"

using namespace gditest;
namespace mf = zor::mf;

namespace {

// EMF record types and standard metafile functions the fixtures use.
constexpr uint32_t kEmrPolygon16 = 86, kEmrCreateBrush = 39, kEmrSelectObject = 37, kEmrComment = 70, kEmrExtTextOutW = 84, kEmrStretchDIBits = 81;
constexpr uint32_t kEmrEof = 14;
constexpr uint16_t kWmfPolygon = 0x0324, kWmfSelectObject = 0x012D, kWmfSetRelAbs = 0x0105;

std::vector<uint8_t> Drawing() {
  RECT frame = {0, 0, 2000, 1000};
  return RecordEnhanced(&frame, L"walk\0test\0", [](HDC dc) {
    HBRUSH brush = CreateSolidBrush(RGB(200, 10, 10));
    HGDIOBJ old = SelectObject(dc, brush);
    POINT pts[3] = {{10, 10}, {60, 10}, {30, 40}};
    Polygon(dc, pts, 3);
    TextOutW(dc, 5, 5, L"abc", 3);
    BITMAPINFO bi = {};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const uint8_t bits[16] = {0};
    StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 2, 2, bits, &bi, DIB_RGB_COLORS, SRCCOPY);
    SelectObject(dc, old);
    DeleteObject(brush);
  });
}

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

ZRESULT WalkEnhanced(std::vector<uint8_t>& bytes, mf::WalkReport* report) { return mf::SanitizeEnhancedMetafile(bytes.data(), bytes.size(), report); }
ZRESULT WalkStandard(std::vector<uint8_t>& bytes, mf::WalkReport* report) { return mf::SanitizeStandardMetafile(bytes.data(), bytes.size(), bytes.size(), report); }

TEST(MetafileWalk, RecordedMetafilesPassUnchanged) {
  std::vector<uint8_t> emf = Drawing();
  const std::vector<uint8_t> emfBefore = emf;
  mf::WalkReport report;
  ASSERT_EQ(WalkEnhanced(emf, &report), RC_OK);
  EXPECT_EQ(report.length, emf.size());
  EXPECT_EQ(report.neutralised, 0u);
  EXPECT_EQ(report.records, Get32(emf, 52));
  EXPECT_EQ(emf, emfBefore);

  std::vector<uint8_t> wmf = StandardDrawing();
  const std::vector<uint8_t> wmfBefore = wmf;
  ASSERT_EQ(WalkStandard(wmf, &report), RC_OK);
  EXPECT_EQ(report.length, wmf.size());
  EXPECT_EQ(report.neutralised, 0u);
  EXPECT_EQ(wmf, wmfBefore);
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
    std::vector<uint8_t> bytes = emf;
    c.breakIt(bytes);
    mf::WalkReport report;
    EXPECT_EQ(WalkEnhanced(bytes, &report), mf::kRcNotMetafile) << c.what;
  }

  const std::vector<uint8_t> wmf = StandardDrawing();
  const size_t wmfPolygon = FindWmfRecord(wmf, kWmfPolygon);
  ASSERT_NE(wmfPolygon, 0u);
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
  const uint32_t handles = uint16_t(emf[56] | (emf[57] << 8));
  struct Case {
    const char* what;
    uint32_t type;
    std::function<void(std::vector<uint8_t>&, size_t)> breakIt;
  };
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
    std::vector<uint8_t> expected = bytes;
    Put32(expected, at, kEmrComment);
    Put32(expected, at + 8, Get32(bytes, at + 4) - 12);
    mf::WalkReport report;
    ASSERT_EQ(WalkEnhanced(bytes, &report), RC_OK) << c.what;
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
  Put32(emf, 48, uint32_t(size + 4000));  // nBytes
  Put32(emf, 52, 3);  // nRecords
  Put32(emf, 64, uint32_t(size));  // description outside the header record
  Put16(emf, 56, 0);  // no object table at all
  mf::WalkReport report;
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
  ASSERT_EQ(mf::SanitizeStandardMetafile(roomy.data(), size, roomy.size(), &report), RC_OK);
  EXPECT_EQ(report.neutralised, 0u);
  EXPECT_EQ(report.length, size + mf::kStandardTailSize);
  EXPECT_EQ(Get32(roomy, 6), report.length / 2);
  const size_t tailAt = size - 6;
  EXPECT_EQ(Get32(roomy, tailAt), mf::kStandardTailSize / 2);
  EXPECT_EQ(roomy[tailAt + 4] | (roomy[tailAt + 5] << 8), kWmfSetRelAbs);
  EXPECT_EQ(std::vector<uint8_t>(roomy.end() - 6, roomy.end()), std::vector<uint8_t>(eof, eof + 6));
}

TEST(MetafileWalk, ProbesAnswerByTheHeader) {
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

  uint8_t placeable[22] = {0xD7, 0xCD, 0xC6, 0x9A};
  EXPECT_EQ(mf::ProbePlaceable(placeable, 22), FMT_PROBE_CERTAIN);
  EXPECT_EQ(mf::ProbePlaceable(placeable, 21), FMT_PROBE_NO);
  placeable[0] = 0;
  EXPECT_EQ(mf::ProbePlaceable(placeable, 22), FMT_PROBE_NO);

  uint8_t emf[108] = {};
  emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
  EXPECT_EQ(mf::ProbeEnhanced(emf, 108), FMT_PROBE_CERTAIN);
  EXPECT_EQ(mf::ProbeEnhanced(emf, 107), FMT_PROBE_NO);
  emf[43] = 'G';
  EXPECT_EQ(mf::ProbeEnhanced(emf, 108), FMT_PROBE_NO);
}

}  // namespace
