// Level-table adjustments: brightness, contrast, gamma and their combination, colour
// balance and caller tables. Each reduces to three 256-entry tables (blue, green, red)
// built once per call and put through the page by the table applier: palette pages
// through their 256 entries, pixel pages in place inside the rectangle.
#include <math.h>
#include <string.h>

#include "base/zb_util.h"
#include "color/adjust.h"

namespace zor {
namespace {

// ---- Row kernels of the table applier, one per pixel layout ----
using LevelRowFn = void (*)(uint8_t* p, uint32_t width, const uint8_t* blue, const uint8_t* green, const uint8_t* red);

// One table over every byte; 24-bit rows with three equal tables run through this too.
inline void LevelBytes(uint8_t* p, size_t n, const uint8_t* t) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    memcpy(&v, p + i, 8);
    v = uint64_t(t[v & 0xFF]) | uint64_t(t[(v >> 8) & 0xFF]) << 8 | uint64_t(t[(v >> 16) & 0xFF]) << 16 | uint64_t(t[(v >> 24) & 0xFF]) << 24 |
        uint64_t(t[(v >> 32) & 0xFF]) << 32 | uint64_t(t[(v >> 40) & 0xFF]) << 40 | uint64_t(t[(v >> 48) & 0xFF]) << 48 | uint64_t(t[v >> 56]) << 56;
    memcpy(p + i, &v, 8);
  }
  for (; i < n; ++i) p[i] = t[p[i]];
}

// The same with a table of byte pairs (65,536 16-bit entries: two lookups in one), for
// large areas where building it pays.
inline void LevelBytePairs(uint8_t* p, size_t n, const uint16_t* pairs) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    memcpy(&v, p + i, 8);
    v = uint64_t(pairs[v & 0xFFFF]) | uint64_t(pairs[(v >> 16) & 0xFFFF]) << 16 | uint64_t(pairs[(v >> 32) & 0xFFFF]) << 32 | uint64_t(pairs[v >> 48]) << 48;
    memcpy(p + i, &v, 8);
  }
  for (; i < n; ++i) p[i] = static_cast<uint8_t>(pairs[p[i]]);
}

void LevelGray8(uint8_t* p, uint32_t width, const uint8_t* blue, const uint8_t*, const uint8_t*) { LevelBytes(p, width, blue); }

void LevelGrayAlpha16(uint8_t* p, uint32_t width, const uint8_t* blue, const uint8_t*, const uint8_t*) {
  for (uint32_t x = 0; x < width; ++x, p += 2) p[0] = blue[p[0]];
}

void LevelRgb24(uint8_t* p, uint32_t width, const uint8_t* blue, const uint8_t* green, const uint8_t* red) {
  uint32_t x = 0;
  // Four pixels are twelve bytes: three 32-bit words in, three out.
  for (; x + 4 <= width; x += 4, p += 12) {
    uint32_t w[3];
    memcpy(w, p, 12);
    const uint32_t a = w[0], b = w[1], c = w[2];
    w[0] = uint32_t(blue[a & 0xFF]) | uint32_t(green[(a >> 8) & 0xFF]) << 8 | uint32_t(red[(a >> 16) & 0xFF]) << 16 | uint32_t(blue[a >> 24]) << 24;
    w[1] = uint32_t(green[b & 0xFF]) | uint32_t(red[(b >> 8) & 0xFF]) << 8 | uint32_t(blue[(b >> 16) & 0xFF]) << 16 | uint32_t(green[b >> 24]) << 24;
    w[2] = uint32_t(red[c & 0xFF]) | uint32_t(blue[(c >> 8) & 0xFF]) << 8 | uint32_t(green[(c >> 16) & 0xFF]) << 16 | uint32_t(red[c >> 24]) << 24;
    memcpy(p, w, 12);
  }
  for (; x < width; ++x, p += 3) {
    p[0] = blue[p[0]];
    p[1] = green[p[1]];
    p[2] = red[p[2]];
  }
}

void LevelRgba32(uint8_t* p, uint32_t width, const uint8_t* blue, const uint8_t* green, const uint8_t* red) {
  for (uint32_t x = 0; x < width; ++x, p += 4) {
    uint32_t v;
    memcpy(&v, p, 4);
    v = uint32_t(blue[v & 0xFF]) | uint32_t(green[(v >> 8) & 0xFF]) << 8 | uint32_t(red[(v >> 16) & 0xFF]) << 16 | (v & 0xFF000000u);
    memcpy(p, &v, 4);
  }
}

// Row kernel per PageFormat (palette formats have none: their entries are adjusted).
constexpr LevelRowFn kLevelRows[7] = {nullptr, nullptr, nullptr, LevelGray8, LevelGrayAlpha16, LevelRgb24, LevelRgba32};

const uint8_t* IdentityTable() {
  static const struct Identity {
    uint8_t t[256];
    constexpr Identity() : t() {
      for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    }
  } kIdentity;
  return kIdentity.t;
}

// ---- Workers ----
struct LevelTables {
  const uint8_t* blue;
  const uint8_t* green;
  const uint8_t* red;
};
using LevelWorker = ZRESULT (*)(Page* page, const ZB_RECT* rect, const LevelTables& t, DCallback_* cb);

ZRESULT LevelPalette(Page* page, const ZB_RECT* rect, const LevelTables& t, DCallback_*) {
  if (!IsWholePage(page, rect)) return RC_INVALID_PAGE_FORMAT;
  uint8_t* entry = reinterpret_cast<uint8_t*>(page->palette);
  for (int i = 0; i < 256; ++i, entry += 4) {  // all 256, whatever the palette count
    entry[0] = t.blue[entry[0]];
    entry[1] = t.green[entry[1]];
    entry[2] = t.red[entry[2]];
  }
  return RC_OK;
}

// Areas from this many bytes use the pair table when one table serves every byte.
constexpr uint64_t kPairTableMinBytes = 1u << 20;

ZRESULT LevelPixels(Page* page, const ZB_RECT* rect, const LevelTables& t, DCallback_* cb) {
  ZB_RECT area;
  if (!ClipToPage(page, rect, &area)) return RC_OK;
  const uint32_t width = static_cast<uint32_t>(area.right - area.left);
  const bool oneTable = page->format == PF_GRAY8 || (page->format == PF_RGB24 && memcmp(t.blue, t.green, 256) == 0 && memcmp(t.blue, t.red, 256) == 0);
  if (oneTable) {
    const size_t rowBytes = size_t(width) * (page->format == PF_RGB24 ? 3 : 1);
    zb::Buffer pairBuffer;
    // Only a speed-up: without memory for the pair table the byte table does the work.
    if (uint64_t(rowBytes) * uint32_t(area.bottom - area.top) >= kPairTableMinBytes && pairBuffer.Allocate(65536 * sizeof(uint16_t))) {
      uint16_t* pairs = reinterpret_cast<uint16_t*>(pairBuffer.data());
      for (uint32_t i = 0; i < 65536; ++i) pairs[i] = static_cast<uint16_t>(t.blue[i & 0xFF] | t.blue[i >> 8] << 8);
      return WalkRows(page, area, Progress::kCancel, [&](uint8_t* p, uint32_t) { LevelBytePairs(p, rowBytes, pairs); }, cb);
    }
    return WalkRows(page, area, Progress::kCancel, [&](uint8_t* p, uint32_t) { LevelBytes(p, rowBytes, t.blue); }, cb);
  }
  const LevelRowFn kernel = kLevelRows[page->format];
  return WalkRows(page, area, Progress::kCancel, [&](uint8_t* p, uint32_t) { kernel(p, width, t.blue, t.green, t.red); }, cb);
}

constexpr LevelWorker kLevelWorkers[7] = {nullptr, LevelPalette, LevelPalette, LevelPixels, LevelPixels, LevelPixels, LevelPixels};
constexpr uint8_t kSuggestSix[7] = {6, 6, 6, 6, 6, 6, 6};

// The common entry of every level-table export: checks, query, then the tables.
template <class MakeTables>
ZRESULT RunLevels(HPAGE handle, const ZB_RECT* rect, MakeTables&& make) {
  const FormatQuery query = QueryFor(handle, AcceptedFormats(kLevelWorkers), kSuggestSix, 6);
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &query, &rc);
  if (!page) return rc;
  if (!IsRasterFormat(page->format)) return RC_INVALID_PAGE_FORMAT;
  return make(page);
}

double ClampOrNeutral(double v, double lo, double hi, double neutral) {
  if (isnan(v)) return neutral;  // a NaN would leave every comparison false
  return v < lo ? lo : (v > hi ? hi : v);
}

void BuildShiftTable(int32_t shift, uint8_t table[256]) {
  const int32_t d = shift < -255 ? -255 : (shift > 255 ? 255 : shift);
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t v = i + d;
    table[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

}  // namespace

void BuildBcgTable(double brightness, double contrast, double gamma, uint8_t table[256]) {
  const double g = ClampOrNeutral(gamma, 0.125, 8.0, 1.0);
  const double c = ClampOrNeutral(contrast, 0.0, 2.0, 1.0);
  const double b = ClampOrNeutral(brightness, -255.0, 255.0, 0.0);
  for (int i = 0; i < 256; ++i) {
    double v = g == 1.0 ? double(i) : 255.0 * pow(i / 255.0, 1.0 / g);
    if (c != 1.0) v = (v - 127.5) * c + 127.5;
    if (b != 0.0) v = v + b;
    if (v < 0) {
      table[i] = 0;
    } else {
      const double r = v + 0.5;
      table[i] = r >= 255.0 ? 255 : static_cast<uint8_t>(r);
    }
  }
}

ZRESULT ApplyLevelTables(Page* page, const ZB_RECT* rect, const uint8_t* blue, const uint8_t* green, const uint8_t* red, DCallback_* progress) {
  const uint32_t f = page->format;
  if (f >= 7 || !kLevelWorkers[f]) return RC_INVALID_PAGE_FORMAT;
  const uint8_t* id = IdentityTable();
  const LevelTables t{blue ? blue : id, green ? green : id, red ? red : id};
  return kLevelWorkers[f](page, rect, t, progress);
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_Calculate_BCG(double brightness, double contrast, double gamma, uint8_t* table) {
  if (!table) return RC_INVALID_ARG;
  BuildBcgTable(brightness, contrast, gamma, table);
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCorrection(HPAGE handle, double brightnessRed, double brightnessGreen, double brightnessBlue, double contrastRed,
                                              double contrastGreen, double contrastBlue, double gammaRed, double gammaGreen, double gammaBlue,
                                              const ZB_RECT* rect) {
  return RunLevels(handle, rect, [&](Page* page) {
    uint8_t blue[256], green[256], red[256];
    BuildBcgTable(brightnessBlue, contrastBlue, gammaBlue, blue);
    const bool gray = page->format == PF_GRAY8 || page->format == PF_GRAYALPHA16;
    if (!gray) {  // gray pages use the blue table only
      BuildBcgTable(brightnessGreen, contrastGreen, gammaGreen, green);
      BuildBcgTable(brightnessRed, contrastRed, gammaRed, red);
    }
    return ApplyLevelTables(page, rect, blue, gray ? nullptr : green, gray ? nullptr : red);
  });
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageBrightness(HPAGE page, double red, double green, double blue, const ZB_RECT* rect) {
  return IMG_PageCorrection(page, red, green, blue, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, rect);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageContrast(HPAGE page, double red, double green, double blue, const ZB_RECT* rect) {
  return IMG_PageCorrection(page, 0.0, 0.0, 0.0, red, green, blue, 1.0, 1.0, 1.0, rect);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGammaCorrection(HPAGE page, double red, double green, double blue, const ZB_RECT* rect) {
  return IMG_PageCorrection(page, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, red, green, blue, rect);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageColorBalance(HPAGE handle, const ZB_RECT* rect, int32_t red, int32_t green, int32_t blue) {
  return RunLevels(handle, rect, [&](Page* page) {
    // A palette page with nothing to shift is done before its rectangle is looked at.
    if ((page->format == PF_BILEVEL || page->format == PF_INDEXED8) && red == 0 && green == 0 && blue == 0) return RC_OK;
    uint8_t b[256], g[256], r[256];
    BuildShiftTable(blue, b);
    BuildShiftTable(green, g);
    BuildShiftTable(red, r);
    return ApplyLevelTables(page, rect, b, g, r);
  });
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterTable(HPAGE handle, const ZB_RECT* rect, const uint8_t* blueTable, const uint8_t* greenTable, const uint8_t* redTable) {
  return RunLevels(handle, rect, [&](Page* page) {
    const bool gray = page->format == PF_GRAY8 || page->format == PF_GRAYALPHA16;
    if (gray ? !blueTable : (!blueTable && !greenTable && !redTable)) return RC_OK;
    return ApplyLevelTables(page, rect, blueTable, greenTable, redTable);
  });
}
