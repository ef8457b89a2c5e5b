// Loading standard, placeable and enhanced metafiles into vector pages through the load
// pipeline: formats, nominal sizes, parameters, the module's codes for files it refuses.
#include <gtest/gtest.h>

#include "gdi/metafile/metafile_records.h"
#include "gdi_test_util.h"
#include "image/format_registry.h"
#include "page/format_params.h"

using namespace gditest;
namespace mf = zor::mf;

namespace {

constexpr uint32_t kFormatWmf = 1, kFormatAmf = 2, kFormatEmf = 3;

// A picture that paints exactly (0, 0) - (100, 50) on a 96-dpi reference: inclusive
// bounds (0, 0, 99, 49).
void PaintBox(HDC dc) {
  RECT r = {0, 0, 100, 50};
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

std::vector<uint8_t> BoxEmf(const wchar_t* description) { return RecordEnhanced(nullptr, description, PaintBox); }

int32_t LongParam(HPAGE page, uint32_t key) {
  int32_t v = -1;
  EXPECT_EQ(IMG_PageGetFormatLongParameter(page, key, &v), RC_OK) << std::hex << key;
  return v;
}

TEST(MetafileLoad, EnhancedMetafileBecomesAVectorPage) {
  const wchar_t description[] = L"zorlib\0box\0";
  Loaded l(BoxEmf(description));
  ASSERT_EQ(l.rc, kFormatEmf);
  uint32_t format = 0, width = 0, height = 0;
  IMG_PageGetFormat(l.page, &format);
  IMG_PageGetSize(l.page, &width, &height);
  EXPECT_EQ(format, PF_VECTOR);
  EXPECT_EQ(width, 100u) << "inclusive bounds (0, 0, 99, 49): one more than their difference";
  EXPECT_EQ(height, 50u);
  EXPECT_EQ(LongParam(l.page, IMG_KEY_FORMAT), int32_t(0x454D4620));
  EXPECT_EQ(LongParam(l.page, IMG_KEY_IMAGE_TYPE), 0x8000);
  // 'TX02' holds every unit of the description, the separating NULs included.
  zb_wchar text[32] = {};
  const uint32_t key = IMG_KEY('T', 'X', '0', '2');
  ASSERT_EQ(IMG_PageGetFormatStringParameterW(l.page, key, nullptr, 0), uint32_t(sizeof description / sizeof description[0]) + 1);
  IMG_PageGetFormatStringParameterW(l.page, key, text, 32);
  EXPECT_EQ(memcmp(text, description, sizeof description), 0);
  EXPECT_NE(PageMetafile(l.page), nullptr);
  EXPECT_EQ(P(l.page)->sourceIndex, -1);
  // No pixels: raster work refuses the page.
  uint32_t colour = 0;
  EXPECT_EQ(IMG_PageGetPixel(l.page, 0, 0, &colour), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(IMG_PageFill(l.page, nullptr, 0, 0), RC_INVALID_PAGE_FORMAT);

  // Without a description there is no 'TX02'.
  Loaded plain(BoxEmf(nullptr));
  ASSERT_EQ(plain.rc, kFormatEmf);
  uint32_t type = 0;
  EXPECT_EQ(IMG_PageGetFormatParamType(plain.page, key, &type), RC_PARAMETER_NOT_SET);
}

// A placeable file is as large as its box, whatever its units per inch.
TEST(MetafileLoad, PlaceableSizeIsItsBox) {
  const std::vector<uint8_t> body = RecordStandard([](HDC dc) { Rectangle(dc, 0, 0, 1440, 720); });
  for (uint16_t unitsPerInch : {uint16_t(1440), uint16_t(96), uint16_t(0)}) {
    Loaded l(Placeable(0, 0, 1440, 720, unitsPerInch, body));
    ASSERT_EQ(l.rc, kFormatAmf) << unitsPerInch;
    uint32_t width = 0, height = 0, format = 0;
    IMG_PageGetSize(l.page, &width, &height);
    IMG_PageGetFormat(l.page, &format);
    EXPECT_EQ(format, PF_VECTOR);
    EXPECT_EQ(width, 1440u);
    EXPECT_EQ(height, 720u);
    EXPECT_EQ(LongParam(l.page, IMG_KEY_FORMAT), int32_t(0x414D4620));
    EXPECT_EQ(LongParam(l.page, IMG_KEY_IMAGE_TYPE), 0x8000);
  }
}

// A standard metafile is as large as its converted bounds, with no one added.
TEST(MetafileLoad, StandardSizeIsItsConvertedBounds) {
  Loaded l(RecordStandard([](HDC dc) {
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 200, 100, nullptr);
    Rectangle(dc, 0, 0, 200, 100);
  }));
  ASSERT_EQ(l.rc, kFormatWmf);
  ENHMETAHEADER header = {};
  ASSERT_NE(GetEnhMetaFileHeader(PageMetafile(l.page), sizeof header, &header), 0u);
  uint32_t width = 0, height = 0;
  IMG_PageGetSize(l.page, &width, &height);
  EXPECT_EQ(int64_t(width), int64_t(header.rclBounds.right) - header.rclBounds.left);
  EXPECT_EQ(int64_t(height), int64_t(header.rclBounds.bottom) - header.rclBounds.top);
  EXPECT_GT(width, 0u);
  EXPECT_EQ(LongParam(l.page, IMG_KEY_FORMAT), int32_t(0x574D4620));
}

// A placeable body that never sets its window still lands in its box.
TEST(MetafileLoad, PlaceableBodyWithoutWindowIsPlacedByItsBox) {
  const std::vector<uint8_t> body = RecordStandard([](HDC dc) {
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(dc, brush);
    SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, 720, 0, 1441, 721);  // the right half of the box
  });
  ASSERT_EQ(FindWmfRecord(body, 0x020C), 0u) << "the body sets no window extent";
  Loaded l(Placeable(720, 0, 1440, 720, 1440, body));
  ASSERT_EQ(l.rc, kFormatAmf);
  HPAGE page = Rendered(l.page, 72, 72, PF_RGB24, 0xFFFFFFFF);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Rgb(page, 36, 36), 0x0000FFu) << "the box is filled";
  EXPECT_EQ(Rgb(page, 5, 5), 0x0000FFu);
  IMG_PageDestroy(page);
}

// What the module answers for files it cannot use: its own codes, and no page.
TEST(MetafileLoad, HostileFilesAreRefusedWithTheModulesCodes) {
  const std::vector<uint8_t> emf = BoxEmf(L"a\0b\0");
  const std::vector<uint8_t> wmf = RecordStandard([](HDC dc) { Rectangle(dc, 0, 0, 10, 10); });
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, std::vector<uint8_t> b, const std::function<void(std::vector<uint8_t>&)>& f) {
    f(b);
    cases.push_back({what, std::move(b)});
  };
  add("enhanced, truncated", emf, [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); });
  add("enhanced, record size past the end", emf, [](std::vector<uint8_t>& b) { Put32(b, Get32(b, 4) + 4, 0x7FFFFFF0u); });
  add("enhanced, zero-size frame", emf, [](std::vector<uint8_t>& b) { Put32(b, 36, Get32(b, 28)); });
  add("enhanced, empty bounds", emf, [](std::vector<uint8_t>& b) { Put32(b, 16, uint32_t(-1)); });
  add("enhanced, bounds wider than 32 bits", emf, [](std::vector<uint8_t>& b) { Put32(b, 8, 0x80000000u), Put32(b, 16, 0x7FFFFFFFu); });
  add("standard, truncated", wmf, [](std::vector<uint8_t>& b) { b.resize(b.size() - 4); });
  add("standard, record size past the end", wmf, [](std::vector<uint8_t>& b) { Put32(b, 18, 0x10000); });
  add("placeable, empty box", Placeable(10, 0, 10, 100, 96, wmf), [](std::vector<uint8_t>&) {});
  add("placeable, box upside down", Placeable(0, 100, 100, 0, 96, wmf), [](std::vector<uint8_t>&) {});
  add("placeable, body truncated", Placeable(0, 0, 100, 100, 96, wmf), [](std::vector<uint8_t>& b) { b.resize(30); });
  for (const Case& c : cases) {
    Loaded l(c.bytes);
    EXPECT_EQ(l.rc, mf::kRcNotMetafile) << c.what;
    uint32_t pages = 1;
    IMG_ImageGetPagesCount(l.image, &pages);
    EXPECT_EQ(pages, 0u) << c.what;
  }
}

// Records the format allows but players cannot take safely go; the rest draws.
TEST(MetafileLoad, UnsafeRecordsAreDroppedAndTheRestDraws) {
  // A region filled with a stock brush (players look the brush up in the file's table),
  // then a green box.
  std::vector<uint8_t> emf = RecordEnhanced(nullptr, nullptr, [](HDC dc) {
    HRGN region = CreateRectRgn(0, 0, 50, 50);
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    FillRgn(dc, region, brush);
    DeleteObject(brush);
    DeleteObject(region);
    RECT r = {50, 0, 100, 50};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &r, green);
    DeleteObject(green);
  });
  const size_t fill = FindEmfRecord(emf, 71);
  ASSERT_NE(fill, 0u);
  Put32(emf, fill + 28, 0x80000000u | GRAY_BRUSH);
  Loaded l(emf);
  ASSERT_EQ(l.rc, kFormatEmf);
  HPAGE page = Rendered(l.page, 100, 50, PF_RGB24, 0xFFFFFFFF);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Rgb(page, 75, 25), 0x00FF00u);
  EXPECT_EQ(Rgb(page, 25, 25), 0xFFFFFFu) << "the dropped fill left the background";
  IMG_PageDestroy(page);
}

TEST(MetafileLoad, ModuleRecordsAndPageIndex) {
  FormatModule module = {};
  module.size = 71;
  EXPECT_EQ(zor::MetafileModuleInfo(&module, 0), mf::kRcRecordTooSmall);
  module.size = ZORPI_MODULE_SIZE;
  ASSERT_EQ(zor::MetafileModuleInfo(&module, 0), RC_OK);
  EXPECT_EQ(module.version, 0x30001u);
  EXPECT_EQ(module.formatCount, 3u);
  EXPECT_EQ(module.reserved1, 0u);
  EXPECT_NE(module.moduleData, 0u);
  ASSERT_TRUE(module.init && module.done && module.describe);
  EXPECT_EQ(module.init(&module), RC_OK);
  EXPECT_EQ(module.done(&module), RC_OK);
  FormatEntry entry = {};
  FormatHandlers handlers = {};
  VectorPageHandlers pages = {};
  entry.size = ZORPI_ENTRY_SIZE, handlers.size = ZORPI_HANDLERS_SIZE, pages.size = ZORPI_VECTOR_HANDLERS_SIZE;
  EXPECT_EQ(module.describe(3, &entry, &handlers, &pages), mf::kRcBadFormatIndex);
  // The handler table is copied only as far as the record passed holds it.
  VectorPageHandlers shortRecord = {};
  shortRecord.size = 24;
  ASSERT_EQ(module.describe(2, &entry, &handlers, &shortRecord), RC_OK);
  EXPECT_NE(shortRecord.release, nullptr);
  EXPECT_NE(shortRecord.clone, nullptr);
  EXPECT_EQ(shortRecord.scale, nullptr);
  ASSERT_EQ(module.describe(2, &entry, &handlers, &pages), RC_OK);
  EXPECT_EQ(entry.id, 0x454D4620u);
  EXPECT_TRUE(pages.scale && pages.renderColor && pages.renderAlpha && pages.playToDC && pages.renderBilevel && pages.getMetafile && pages.reserved5);
  EXPECT_EQ(handlers.prepareSave, nullptr);
  EXPECT_EQ(handlers.save, nullptr);

  // Only page 0 exists.
  std::vector<uint8_t> bytes = BoxEmf(nullptr);
  DSIO_* stream = nullptr;
  ASSERT_EQ(DFixedMemoryBlock_Create(bytes.data(), int64_t(bytes.size()), ZB_IO_READ, &stream), ZB_RC_OK);
  void* handle = nullptr;
  ASSERT_EQ(handlers.create(FMT_CREATE_READ, &handle), RC_OK);
  uint32_t count = 0;
  EXPECT_EQ(handlers.open(handle, stream, &count), RC_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(handlers.probe(stream), FMT_PROBE_CERTAIN);
  PageContent content = {};
  EXPECT_EQ(handlers.readPageInfo(handle, 1, stream, &content), mf::kRcBadPageIndex);
  EXPECT_EQ(handlers.decodePage(handle, 0, stream, &content, nullptr, nullptr), RC_OK);
  handlers.close(handle);
  zb_Release(stream);
  EXPECT_EQ(pages.reserved5(&content, nullptr, nullptr, nullptr, nullptr), RC_NOT_IMPLEMENTED);
}

// A standard metafile of version 0x700 is not one; with a parameter count it is only
// possibly one, and still loads.
TEST(MetafileLoad, StandardProbeAnswersReachTheLoad) {
  std::vector<uint8_t> wmf = RecordStandard([](HDC dc) { Rectangle(dc, 0, 0, 100, 100); });
  std::vector<uint8_t> newer = wmf;
  Put16(newer, 4, 0x0700);
  EXPECT_EQ(Loaded(newer).rc, RC_NOT_FOUND);
  std::vector<uint8_t> withParameters = wmf;
  Put16(withParameters, 16, 1);
  EXPECT_EQ(Loaded(withParameters).rc, kFormatWmf);
}

}  // namespace
