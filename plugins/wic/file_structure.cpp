// Dispatch of the structure readers and the helpers they share.
#include "file_structure.h"

namespace zorwic {

// Codes start at 1, so slot 0 holds 0, and a code past the table also gives 0.
uint32_t BitsOfPageFormat(uint32_t format) {
  static const uint32_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
  return format < 7 ? kBits[format] : 0;
}

int32_t ProbeKind(Kind kind, const ByteReader& in) {
  switch (kind) {
    case Kind::Png: return ProbePng(in);
    case Kind::Jpeg: return ProbeJpeg(in);
    case Kind::Tiff: return ProbeTiff(in);
    case Kind::Gif: return ProbeGif(in);
    case Kind::Ico: return ProbeIco(in);
  }
  return FMT_PROBE_NO;
}

ZRESULT OpenStructure(Kind kind, const ByteReader& in, FileInfo* file) {
  file->kind = kind;
  // Cleared first: the JPEG, GIF and ICO openers set the count only on success, and
  // ReadPageStructure refuses pages by it.
  file->pageCount = 0;
  switch (kind) {
    case Kind::Png: return OpenPng(in, file);
    case Kind::Jpeg: return OpenJpeg(in, file);
    case Kind::Tiff: return OpenTiff(in, file);
    case Kind::Gif: return OpenGif(in, file);
    case Kind::Ico: return OpenIco(in, file);
  }
  return kRcInvalidArg;
}

ZRESULT ReadPageStructure(const FileInfo& file, const ByteReader& in, uint32_t index, PageInfo* page) {
  // The GIF and ICO readers index their arrays without a check of their own, so this test must
  // stay ahead of them.
  if (index >= file.pageCount) return kRcBadPageIndex;
  memset(page, 0, sizeof *page);
  // Zero is a valid palette index, so the cleared record needs -1 to say that nothing is
  // transparent.
  page->transparentIndex = -1;
  switch (file.kind) {
    case Kind::Png: return ReadPngPage(file, in, page);
    case Kind::Jpeg: return ReadJpegPage(file, in, page);
    case Kind::Tiff: return ReadTiffPage(file, in, index, page);
    case Kind::Gif: return ReadGifPage(file, in, index, page);
    case Kind::Ico: return ReadIcoPage(file, in, index, page);
  }
  return kRcInvalidArg;
}

// A key occurs once: adding it again replaces its value, even when the list is full. Only a new
// key can fail.
bool AddParam(PageInfo* page, uint32_t key, int32_t value) {
  for (uint32_t i = 0; i < page->paramCount; ++i)
    if (page->params[i].key == key) {
      page->params[i].value = value;
      return true;
    }
  if (page->paramCount >= sizeof page->params / sizeof page->params[0]) return false;
  page->params[page->paramCount].key = key;
  page->params[page->paramCount].value = value;
  ++page->paramCount;
  return true;
}

void SetGrayPalette(PageInfo* page, uint32_t count) {
  // Evenly spaced levels from black to white.
  for (uint32_t i = 0; i < count; ++i) {
    // Four entries give 0, 85, 170 and 255. The test on count keeps a single entry from dividing
    // by zero.
    const uint32_t v = count > 1 ? i * 255 / (count - 1) : 0;
    page->palette[i] = v * 0x010101u;
  }
  page->paletteCount = count;
}

ZRESULT CheckPageSize(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return kRcImageTooSmall;
  if (width > kMaxSide || height > kMaxSide) return kRcImageTooLarge;
  uint64_t pixels;
  // Two sides within their limit can still make too many pixels, so the product has a limit of its
  // own.
  if (!MulU64(width, height, &pixels) || pixels > kMaxPixels) return kRcImageTooLarge;
  return ZB_RC_OK;
}

int32_t DpiFromRatio(uint64_t numerator, uint64_t denominator, uint32_t unit) {
  if (denominator == 0 || numerator == 0) return 0;
  // The bound keeps the products below within 64 bits. For example, 118 dots per centimetre give
  // (118 * 508 + 100) / 200 = 300 dpi.
  if (numerator > (uint64_t(1) << 40) || denominator > (uint64_t(1) << 40)) return 0;
  // unit 2: per inch; unit 3: per centimetre (2.54 cm to the inch). Rounded to nearest.
  uint64_t dpi;
  if (unit == 2) dpi = (numerator * 2 + denominator) / (denominator * 2);
  else if (unit == 3) dpi = (numerator * 508 + denominator * 100) / (denominator * 200);
  else return 0;
  return dpi >= 1 && dpi <= 0x7FFFFFFF ? int32_t(dpi) : 0;
}

}  // namespace zorwic
