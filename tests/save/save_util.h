// Shared pieces of the save tests: owning handles, test pages of every PageFormat with
// known pixels, raw access to pages and saved bitmap files, snapshots that show a save
// left a page alone, temporary files and a progress recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zorlib40.h"

namespace savetest {

using Bytes = std::vector<uint8_t>;
using WStr = std::basic_string<zb_wchar>;

constexpr uint32_t kBmpId = IMG_KEY('B', 'M', 'P', ' ');
constexpr uint32_t kKeyComp = IMG_KEY('C', 'O', 'M', 'P');
constexpr uint32_t kKeyGray = IMG_KEY('G', 'R', 'A', 'Y');
constexpr uint32_t kKeyDither = IMG_KEY('D', 'I', 'T', 'H');
constexpr uint32_t kKeyAlpha = IMG_KEY('A', 'L', 'F', 'A');
constexpr uint32_t kKeyBpp = IMG_KEY('B', 'P', 'P', ' ');
constexpr int32_t kRunLength = 0x8005;
constexpr ZRESULT kBmpCancelled = 0x826401F4u;

// ---- Owners ------------------------------------------------------------------------------
class ImagePtr {
 public:
  ImagePtr() { EXPECT_EQ(IMG_ImageCreateEmpty(&m_image), RC_OK); }
  ~ImagePtr() { IMG_ImageDestroy(m_image); }
  ImagePtr(const ImagePtr&) = delete;
  ImagePtr& operator=(const ImagePtr&) = delete;
  HIMAGE get() const { return m_image; }
  uint32_t Count() const;
  HPAGE Page(int32_t index) const;  // null (and a failure) when absent

 private:
  HIMAGE m_image = nullptr;
};

// A growable memory stream that the test owns.
class MemStream {
 public:
  MemStream() { EXPECT_EQ(DMemoryBlock_Create(&m_stream), RC_OK); }
  ~MemStream() { zb_Release(m_stream); }
  MemStream(const MemStream&) = delete;
  MemStream& operator=(const MemStream&) = delete;
  DSIO* get() const { return m_stream; }
  Bytes Contents() const;

 private:
  DSIO* m_stream = nullptr;
};

// ---- Test pages --------------------------------------------------------------------------
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::string ToText(const Rgb& c);
uint32_t GrayOf(const Rgb& c);  // (306 R + 601 G + 117 B) >> 10

// The test colour set: colour k (0..255) are 256 distinct colours; gray pages use the
// red channel of colour k as their level (also distinct).
Rgb TestColour(uint32_t k);
uint8_t TestAlpha(uint32_t k);
// Which of the `colours` test colours pixel (x, y) shows.
inline uint32_t ColourIndexAt(uint32_t x, uint32_t y, uint32_t colours) { return (x * 5 + y * 3 + x * y) % colours; }

// What a test page holds at one pixel: its colour (gray pages: the level three times),
// its alpha (255 for formats without alpha) and, for gray pages, the level.
struct SourcePixel {
  Rgb colour;
  uint8_t alpha = 255;
};
SourcePixel SourcePixelAt(uint32_t format, uint32_t colours, uint32_t x, uint32_t y);

// A decoded page of `format` and size whose pixels use `colours` test colours (format
// 1 uses two): palette pages get those colours as palette, gray and colour pages the
// levels and colours themselves, alpha formats TestAlpha. Owned by the caller (free) or
// inserted into an image.
HPAGE MakeTestPage(uint32_t format, uint32_t width, uint32_t height, uint32_t colours);
// Sets the page's long parameters.
void SetParams(HPAGE page, const std::vector<std::pair<uint32_t, int32_t>>& params);

// ---- Reading pages -----------------------------------------------------------------------
Bytes RawRow(HPAGE page, uint32_t y);
std::vector<uint32_t> PaletteOf(HPAGE page);  // the whole palette (2 or 256 entries, or none)
// The colour of a pixel through the page's palette (palette pages) or its bytes.
Rgb ColourAt(HPAGE page, uint32_t x, uint32_t y);
uint32_t FormatOf(HPAGE page);
void SizeOf(HPAGE page, uint32_t* width, uint32_t* height);
int32_t LongParam(HPAGE page, uint32_t key, int32_t fallback);

// Everything a save must not change: format, size, rows, palette and parameters.
struct PageSnapshot {
  uint32_t format = 0, width = 0, height = 0;
  std::vector<Bytes> rows;
  std::vector<uint32_t> palette;
  std::vector<std::vector<int64_t>> params;  // key, type, long value (or 0)
  bool operator==(const PageSnapshot& o) const;
};
PageSnapshot Snapshot(HPAGE page);

// ---- Saved bitmap files ------------------------------------------------------------------
inline uint32_t Le16(const Bytes& b, size_t at) { return at + 2 <= b.size() ? uint32_t(b[at] | (b[at + 1] << 8)) : 0; }
inline uint32_t Le32(const Bytes& b, size_t at) { return at + 4 <= b.size() ? uint32_t(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24)) : 0; }
struct BmpHeaderView {
  uint32_t fileSize, offBits, width, bitCount, compression, sizeImage, xPpm, yPpm, clrUsed;
  int32_t height;
};
BmpHeaderView ReadBmpHeader(const Bytes& file);

// Loads bytes into a fresh image (decoded now). The bytes must outlive the image.
ZRESULT LoadBytes(const Bytes& bytes, ImagePtr& image);

// ---- Files -------------------------------------------------------------------------------
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  std::filesystem::path File(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};
WStr Wide(const std::filesystem::path& p);
// "<prefix><n><suffix>", for numbered file names.
std::string Numbered(const char* prefix, int n, const char* suffix);
Bytes ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const Bytes& bytes);

// ---- Progress ----------------------------------------------------------------------------
// Records every (done, total) the host sees; returns 0 (stop) from call number stopAt on
// (0: never), or once done exceeds stopAbove. The user value points to the recorder.
struct ProgressLog {
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  size_t stopAt = 0;
  uint32_t stopAbove = UINT32_MAX;
  static int ZB_CALL Fn(uint32_t done, uint32_t total, uint64_t user);
  uint64_t User() { return uint64_t(uintptr_t(this)); }
};

}  // namespace savetest
