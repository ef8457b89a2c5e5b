/*
 * Builds metafile fixtures with GDI, loads them through the library and turns the resulting pages
 * into plain RGB bytes that tests can compare. Fixture bytes come from a recording, may be wrapped
 * in a placeable header or patched at a record found by walking the file, and then go into a
 * Loaded. Its page is rendered to a raster copy and read back, and the comparison helpers work on
 * those tightly packed rows. Failures are mostly reported as non-fatal expectations, so callers
 * still receive an empty, null or zero result.
 */
#include "gdi_test_util.h"

#include "png_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace gditest {

std::vector<uint8_t> RecordEnhanced(const RECT* frame, const wchar_t* description, const std::function<void(HDC)>& draw) {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, frame, description);
  EXPECT_NE(dc, nullptr);
  if (!dc) return {};
  draw(dc);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  // The first call, with no buffer, only returns the size needed; the second one fills the vector.
  std::vector<uint8_t> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
  GetEnhMetaFileBits(emf, UINT(bytes.size()), bytes.data());
  DeleteEnhMetaFile(emf);
  return bytes;
}

std::vector<uint8_t> RecordStandard(const std::function<void(HDC)>& draw) {
  HDC dc = CreateMetaFileW(nullptr);
  EXPECT_NE(dc, nullptr);
  if (!dc) return {};
  draw(dc);
  HMETAFILE wmf = CloseMetaFile(dc);
  std::vector<uint8_t> bytes(GetMetaFileBitsEx(wmf, 0, nullptr));
  GetMetaFileBitsEx(wmf, UINT(bytes.size()), bytes.data());
  DeleteMetaFile(wmf);
  return bytes;
}

std::vector<uint8_t> Placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t unitsPerInch, const std::vector<uint8_t>& wmf) {
  std::vector<uint8_t> out(22 + wmf.size());
  Put32(out, 0, 0x9AC6CDD7u);
  Put16(out, 4, 0);
  Put16(out, 6, uint16_t(left));
  Put16(out, 8, uint16_t(top));
  Put16(out, 10, uint16_t(right));
  Put16(out, 12, uint16_t(bottom));
  Put16(out, 14, unitsPerInch);
  Put32(out, 16, 0);
  uint16_t sum = 0;
  // XOR of the ten words before the checksum, so every field must already be written. The key
  // alone gives 0x9AC6 ^ 0xCDD7 = 0x5711; a box of 0, 0, 1440, 720 at 1440 units per inch makes it
  // 0x55C1.
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(out[i] | (out[i + 1] << 8));
  Put16(out, 20, sum);
  if (!wmf.empty()) memcpy(out.data() + 22, wmf.data(), wmf.size());
  return out;
}

size_t FindEmfRecord(const std::vector<uint8_t>& emf, uint32_t type) {
  size_t at = 0;
  while (at + 8 <= emf.size()) {
    const uint32_t t = Get32(emf, at), size = Get32(emf, at + 4);
    // The header record at offset 0 is passed over, because 0 means not found.
    if (t == type && at) return at;
    if (size < 8) return 0;
    at += size;
  }
  return 0;
}

size_t FindWmfRecord(const std::vector<uint8_t>& wmf, uint16_t function, size_t headerAt) {
  // Records start after the 18-byte header; for a placeable file, pass 22 as headerAt.
  size_t at = headerAt + 18;
  while (at + 6 <= wmf.size()) {
    const uint32_t words = Get32(wmf, at);
    const uint16_t f = uint16_t(wmf[at + 4] | (wmf[at + 5] << 8));
    if (f == function) return at;
    // Sizes count 16-bit words and a record takes at least three; function 0 ends the file.
    // Stopping on a smaller size also prevents an endless loop on zero.
    if (words < 3 || f == 0) return 0;
    at += size_t(words) * 2;
  }
  return 0;
}

Loaded::Loaded(const std::vector<uint8_t>& bytes) : data(bytes) {
  EXPECT_EQ(IMG_ImageCreateEmpty(&image), RC_OK);
  rc = IMG_ImageLoadFromMemory(image, data.data(), data.size());
  if (ZB_SUCCEEDED(rc)) IMG_ImageGetPage(image, 0, &page);
}

Loaded::~Loaded() { IMG_ImageDestroy(image); }

uint32_t Rgb(HPAGE page, int32_t x, int32_t y) {
  uint32_t c = 0;
  EXPECT_EQ(IMG_PageGetPixel(page, x, y, &c), RC_OK);
  // The getter returns red in the low byte, so pure blue, 0xFF0000, becomes 0x0000FF.
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

HPAGE Rendered(HPAGE vector, uint32_t width, uint32_t height, uint32_t format, uint32_t background) {
  HPAGE copy = nullptr;
  EXPECT_EQ(IMG_PageClone(vector, &copy, nullptr), RC_OK);
  if (!copy) return nullptr;
  // Scaling while the copy is still a vector page lets the conversion draw at the final size. The
  // caller destroys the copy.
  EXPECT_EQ(IMG_PageScale(copy, width, height, 0), RC_OK);
  IMG_PageSetBgColor(copy, background);
  EXPECT_EQ(IMG_PageConvertToFormat(copy, format), RC_OK);
  return copy;
}

std::vector<uint8_t> RgbBytes(HPAGE page) {
  uint32_t width = 0, height = 0, format = 0;
  IMG_PageGetSize(page, &width, &height);
  IMG_PageGetFormat(page, &format);
  EXPECT_EQ(format, PF_RGB24);
  std::vector<uint8_t> out(size_t(width) * height * 3);
  DBitsData bits{};
  if (IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits) != RC_OK) return out;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bits.bits + int64_t(y) * bits.stride;
    for (uint32_t x = 0; x < width; ++x) {
      // Rows are stored blue first and may be padded to the stride; the output is red first and
      // unpadded.
      uint8_t* o = &out[(size_t(y) * width + x) * 3];
      o[0] = row[3 * x + 2], o[1] = row[3 * x + 1], o[2] = row[3 * x];
    }
  }
  IMG_PageUnlockBlock(page, &bits);
  return out;
}

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Difference d;
  // Sizes that differ, or no pixels, give a huge difference that fails upper-limit checks.
  if (a.size() != b.size() || a.empty()) return {1e9, 1e9};
  double sum = 0, squares = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int diff = std::abs(int(a[i]) - int(b[i]));
    sum += diff;
    squares += double(diff) * diff;
  }
  // The average is per pixel, the rms per channel: one pixel off by 3, 0 and 4 gives 7 and about
  // 2.89.
  d.average = sum / double(a.size() / 3);
  d.rms = std::sqrt(squares / double(a.size()));
  return d;
}

size_t FlatAreaMismatches(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected, uint32_t w, uint32_t h, int radius) {
  auto at = [&](const std::vector<uint8_t>& v, int x, int y) { return &v[(size_t(y) * w + x) * 3]; };
  size_t mismatches = 0;
  // Pixels closer than radius to the border are not compared, so a picture under 2 * radius + 1
  // wide or high yields 0.
  for (int y = radius; y + radius < int(h); ++y)
    for (int x = radius; x + radius < int(w); ++x) {
      const uint8_t* e = at(expected, x, y);
      bool flat = true;
      for (int dy = -radius; dy <= radius && flat; ++dy)
        for (int dx = -radius; dx <= radius && flat; ++dx) flat = memcmp(at(expected, x + dx, y + dy), e, 3) == 0;
      if (flat && memcmp(at(got, x, y), e, 3) != 0) ++mismatches;
    }
  return mismatches;
}

std::string CorpusPath(const std::string& relative) { return std::string(ZOR_CORPUS_DIR) + "/" + relative; }

bool CorpusPresent() {
  FILE* f = fopen(CorpusPath("MANIFEST.md").c_str(), "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> out;
  bmptest::ReadFileBytes(path, &out);
  return out;
}

bool IsWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

}  // namespace gditest
