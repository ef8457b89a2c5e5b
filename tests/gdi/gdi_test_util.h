// Shared pieces of the GDI suite: metafiles recorded by GDI itself, loading bytes into
// an image, pages' pixels, the corpus, and the Wine check for known divergences.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "page/page.h"
#include "zorlib40.h"
#include "zorplugin40.h"

namespace gditest {

// ---- Metafiles made by GDI ------------------------------------------------------------
// An enhanced metafile drawn by `draw` on a metafile context of the screen; frame in
// 0.01 mm (null: GDI measures the drawing), description as GDI stores it.
std::vector<uint8_t> RecordEnhanced(const RECT* frame, const wchar_t* description, const std::function<void(HDC)>& draw);
// A standard metafile drawn by `draw`.
std::vector<uint8_t> RecordStandard(const std::function<void(HDC)>& draw);
// A placeable file: the 22-byte header with this box and units per inch (its checksum
// computed), then the standard metafile.
std::vector<uint8_t> Placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t unitsPerInch, const std::vector<uint8_t>& wmf);

// Little-endian access to fixture bytes.
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24); }
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Offset of the first enhanced metafile record of `type` (0: none).
size_t FindEmfRecord(const std::vector<uint8_t>& emf, uint32_t type);
// Offset of the first standard metafile record with `function`, after a header at
// `headerAt` (0: none).
size_t FindWmfRecord(const std::vector<uint8_t>& wmf, uint16_t function, size_t headerAt = 0);

// ---- Loading ----------------------------------------------------------------------------
// An image loaded from bytes (kept alive for it); page is its first page or null.
struct Loaded {
  explicit Loaded(const std::vector<uint8_t>& bytes);
  ~Loaded();
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  std::vector<uint8_t> data;
  HIMAGE image = nullptr;
  HPAGE page = nullptr;
  ZRESULT rc = 0;  // the load's result: the format index, or a failure
};

// ---- Pages --------------------------------------------------------------------------------
inline zor::Page* P(HPAGE page) { return reinterpret_cast<zor::Page*>(page); }
inline PageContent* ContentOf(HPAGE page) { return static_cast<PageContent*>(P(page)->Content()); }
inline HENHMETAFILE PageMetafile(HPAGE page) { return static_cast<HENHMETAFILE>(P(page)->emf); }
inline const VectorPageHandlers* HandlersOf(HPAGE page) { return reinterpret_cast<const VectorPageHandlers*>(P(page)->vectorHandlers); }
// 0xRRGGBB of a pixel through the public getter.
uint32_t Rgb(HPAGE page, int32_t x, int32_t y);
// A raster page of `format` rendered from a vector page of the size asked (the vector
// page is cloned, scaled and converted).
HPAGE Rendered(HPAGE vector, uint32_t width, uint32_t height, uint32_t format, uint32_t background);
// The pixels of a 24-bit page as top-down RGB bytes.
std::vector<uint8_t> RgbBytes(HPAGE page);

// ---- Comparing with references ------------------------------------------------------------
// The average, over pixels, of the absolute differences summed over red, green and blue
// (how Pillow's similarity check measures two pictures), and the root mean square of
// the channel differences. RGB bytes, same size.
struct Difference {
  double average = 0, rms = 0;
};
Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// Pixels of `expected` (w x h RGB) inside an area of one colour (every pixel within
// `radius` the same) where `got` differs: a comparison that leaves edges alone.
size_t FlatAreaMismatches(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected, uint32_t w, uint32_t h, int radius);

// ---- Environment ----------------------------------------------------------------------------
std::string CorpusPath(const std::string& relative);
bool CorpusPresent();
#define SKIP_WITHOUT_CORPUS()                                                                      \
  do {                                                                                             \
    if (!gditest::CorpusPresent()) GTEST_SKIP() << "corpus not found at " << gditest::CorpusPath(""); \
  } while (0)
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool IsWine();

}  // namespace gditest
