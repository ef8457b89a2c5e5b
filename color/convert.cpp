// The FormatConverter's plan and prepare phases, the row loop that fills a new store,
// and the exact colour index for true-colour pages whose colours all fit the palette.
#include "color/convert.h"

#include <string.h>

#include "base/zb_util.h"

namespace zor {
namespace {

ColorReducerFactory g_reducerFactory = nullptr;  // set once at start-up

// Failure means negative as a signed number, so positive success codes such as Plan's phase
// answers pass.
inline bool Failed(ZRESULT rc) { return static_cast<int32_t>(rc) < 0; }
inline uint8_t GrayOfEntry(uint32_t e) { return static_cast<uint8_t>((306u * ((e >> 16) & 0xFF) + 601u * ((e >> 8) & 0xFF) + 117u * (e & 0xFF)) >> 10); }

// Squared RGB distance of two palette entries.
uint32_t Distance(uint32_t a, uint32_t b) {
  uint32_t d = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int32_t t = int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF);
    d += uint32_t(t * t);
  }
  return d;
}
// The nearest of count entries; ties go to the lower index.
uint8_t NearestEntry(uint32_t colour, const uint32_t* palette, uint32_t count) {
  // An empty palette answers index 0. The strict comparison below is what gives ties to the lower
  // index.
  uint32_t best = 0, bestDistance = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < count && i < 256; ++i) {
    const uint32_t d = Distance(colour, palette[i]);
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return static_cast<uint8_t>(best);
}

// Palette order of an optimal palette whose every colour is a leaf of the colour tree:
// at each level from the top bit down the child number is red bit + 2 green + 4 blue.
uint32_t TreeOrderKey(uint32_t bgr) {
  const uint32_t b = bgr & 0xFF, g = (bgr >> 8) & 0xFF, r = (bgr >> 16) & 0xFF;
  uint32_t key = 0;
  // The top bits weigh most and blue outranks green, which outranks red: pure red gives 0x249249,
  // green 0x492492 and blue 0x924924. Different colours give different keys.
  for (int bit = 7; bit >= 0; --bit) key = (key << 3) | ((r >> bit) & 1) | (((g >> bit) & 1) << 1) | (((b >> bit) & 1) << 2);
  return key;
}

// With kind = (source - 1) * 6 + (target - 1), a remainder of 0 or 1 means a 1-bit or 8-bit
// palette target. Kinds below 6 have a 1-bit source, whose two colours need no reduction.
bool IsPaletteKind(uint32_t kind) { return kind % 6 <= 1 && kind >= 6; }
bool IsTrueColourPaletteKind(uint32_t kind) { return kind == 24 || kind == 25 || kind == 30 || kind == 31; }

// Start/Finish around a prepare pass; Tick answers whether to go on.
class Pass {
 public:
  Pass(DCallback_* cb, uint32_t total) : m_cb(cb) {
    if (m_cb) zb_Cb_Start(m_cb, total, 1);
  }
  // Finish is sent on every way out of the pass, early error returns included.
  ~Pass() {
    if (m_cb) zb_Cb_Finish(m_cb);
  }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;
  bool Tick(uint32_t n = 1) { return !m_cb || zb_Cb_Tick(m_cb, n) != 0; }

 private:
  DCallback_* m_cb;
};

// Reads every row of a store: fn(row bytes) per row, one tick each.
template <class Fn>
ZRESULT ForEachSourceRow(DFrameBuffer* fb, uint32_t height, DCallback_* cb, Fn&& fn) {
  Pass pass(cb, height);
  for (uint32_t y = 0; y < height; ++y) {
    DBitsData bits{};
    ZRESULT rc = RC_OK;
    const uint8_t* row = fb->LockRow(y, ZB_LOCK_READ, &bits, &rc);
    // A null row with rc still RC_OK must not pass for success, so it becomes an access error.
    if (!row) return rc != RC_OK ? rc : RC_FRAME_ACCESS;
    const bool more = fn(row);
    rc = fb->UnlockRow(&bits);
    if (rc != RC_OK) return rc;
    // fn returning false is a normal early end and gives RC_OK; the caller must keep its own flag
    // to tell it from a full read. The row is already unlocked here.
    if (!more) return RC_OK;
    if (!pass.Tick()) return RC_CANCELLED;
  }
  return RC_OK;
}

}  // namespace

const uint32_t kGrayRampPalette[256] = {
#define ZOR_GRAY4(i) (i) * 0x010101u, (i + 1) * 0x010101u, (i + 2) * 0x010101u, (i + 3) * 0x010101u
#define ZOR_GRAY16(i) ZOR_GRAY4(i), ZOR_GRAY4(i + 4), ZOR_GRAY4(i + 8), ZOR_GRAY4(i + 12)
#define ZOR_GRAY64(i) ZOR_GRAY16(i), ZOR_GRAY16(i + 16), ZOR_GRAY16(i + 32), ZOR_GRAY16(i + 48)
    ZOR_GRAY64(0), ZOR_GRAY64(64), ZOR_GRAY64(128), ZOR_GRAY64(192),
#undef ZOR_GRAY64
#undef ZOR_GRAY16
#undef ZOR_GRAY4
};

ColorReducerFactory InstallColorReducer(ColorReducerFactory factory) {
  const ColorReducerFactory previous = g_reducerFactory;
  g_reducerFactory = factory;
  return previous;
}

ConvertSource SourceOfPage(const Page* page) {
  ConvertSource s{};
  s.format = page->format;
  s.width = page->Width();
  s.height = page->Height();
  s.bitsPerPixel = page->BitsPerPixel();
  s.paletteCount = page->PaletteCount();
  // Gray pages use the fixed ramp whatever their own palette holds, so PrepareIndexedSource can
  // treat a gray level as an index. Pointers are borrowed from the page, which must outlive the
  // result.
  s.palette = page->format == PF_GRAY8 || page->format == PF_GRAYALPHA16 ? kGrayRampPalette : page->palette;
  s.frameBuffer = page->frameBuffer;
  return s;
}

void DescribeTarget(ConvertTarget* target, uint32_t format, uint32_t width, uint32_t height) {
  target->format = format;
  target->width = width;
  target->height = height;
  target->bitsPerPixel = BitsPerPixelOf(format);
  target->paletteCount = PaletteSizeOf(format);
}

bool ExactColourIndex::Insert(uint8_t b, uint8_t g, uint8_t r, uint32_t limit) {
  // The lookup runs blue, then green, then red, and each link stores its number plus one so that
  // zeroed memory means empty. The first colour b = 10, g = 20, r = 30 sets blue[10] = 1,
  // green[0][20] = 1, red[0][30] = 1 and colours[0] = 0x1E140A.
  if (!blue[b]) {
    if (greenBlocks >= 256) return false;
    blue[b] = static_cast<uint16_t>(++greenBlocks);
  }
  uint16_t& redLink = green[blue[b] - 1][g];
  if (!redLink) {
    // A red block belongs to one blue and green pair and each pair has at least one colour, so
    // running out means more than 256 colours.
    if (redBlocks >= 256) return false;
    redLink = static_cast<uint16_t>(++redBlocks);
  }
  uint16_t& slot = red[redLink - 1][r];
  if (slot) return true;
  if (count >= limit || count >= 256) return false;
  colours[count] = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  slot = static_cast<uint16_t>(++count);
  return true;
}

void FormatConverter::Clear() {
  // The reducer goes first, while the source and target it was made for are still set. Each
  // pointer is nulled after its release, so a second Clear frees nothing twice.
  if (reducer) reducer->Destroy();
  reducer = nullptr;
  MKfree(exactIndex);
  exactIndex = nullptr;
  MKfree(indexRow);
  indexRow = nullptr;
  MKfree(errorRow);
  errorRow = nullptr;
  source = nullptr;
  target = nullptr;
  width = 0;
  value0 = value1 = 0;
  invert = false;
  m_kind = 0;
  m_paletteMode = kPaletteOptimal;
  m_ditherMode = kDitherFloydSteinberg;
  m_swapRedBlue = false;
  m_gamma = -1.0;
  m_useGamma = false;
  m_planned = m_prepared = false;
  m_targetRowBytes = 0;
  m_row = 0;
  m_kernel = nullptr;
}

bool FormatConverter::AllocateErrorRow() {
  if (errorRow) return true;
  uint64_t entries, bytes;
  // Three values per pixel with room for two pixels beyond the width: width 100 gives 306 entries
  // and 1224 bytes.
  if (!zb::MulU64(uint64_t(width) + 2, 3, &entries) || !zb::MulU64(entries, sizeof(int32_t), &bytes) || bytes > SIZE_MAX) return false;
  errorRow = static_cast<int32_t*>(MKallocI(static_cast<size_t>(bytes), 255));
  if (!errorRow) return false;
  memset(errorRow, 0, static_cast<size_t>(bytes));
  return true;
}

ZRESULT FormatConverter::Plan(const ConvertSource* src, ConvertTarget* tgt, ConversionHintList* hints, uint32_t paletteMode, uint32_t ditherMode) {
  Clear();
  if (!src || !tgt || !IsRasterFormat(src->format) || !IsRasterFormat(tgt->format)) return RC_INVALID_PAGE_FORMAT;
  if (src->bitsPerPixel != BitsPerPixelOf(src->format) || tgt->bitsPerPixel != BitsPerPixelOf(tgt->format) || tgt->width != src->width ||
      tgt->height != src->height || !src->frameBuffer)
    return RC_INVALID_ARG;
  const uint64_t rowBytes = (uint64_t(tgt->bitsPerPixel) * src->width + 7) >> 3;
  if (rowBytes > UINT32_MAX) return RC_IMAGE_TOO_LARGE;
  source = src;
  target = tgt;
  width = src->width;
  // RGB24 (5) to INDEXED8 (2) gives 4 * 6 + 1 = 25. The case labels in Prepare and RowsAreCopies
  // depend on this formula.
  m_kind = (src->format - 1) * 6 + (tgt->format - 1);
  m_targetRowBytes = static_cast<uint32_t>(rowBytes);
  m_paletteMode = paletteMode;
  m_ditherMode = ditherMode;

  const bool colourTarget = tgt->format == PF_RGB24 || tgt->format == PF_RGBA32;
  if (hints && hints->entries) {
    // Walking backwards keeps the entries still to visit in place when a used one is removed. It
    // also means that of two hints with the same id, the one earlier in the list wins.
    for (uint32_t i = hints->count; i-- > 0;) {
      const ConversionHint& h = hints->entries[i];
      bool known = true;
      switch (h.id) {
        case kHintPaletteMode: m_paletteMode = static_cast<uint32_t>(h.value.integer); break;
        case kHintDitherMode: m_ditherMode = static_cast<uint32_t>(h.value.integer); break;
        case kHintSwapRedBlue:
          // On other targets the hint has no effect but still counts as known and leaves the list.
          if (colourTarget) m_swapRedBlue = true;
          break;
        case kHintGamma:
          if (colourTarget) m_gamma = h.value.real;
          break;
        default: known = false; break;
      }
      if (known) {
        memmove(&hints->entries[i], &hints->entries[i + 1], (hints->count - i - 1) * sizeof(ConversionHint));
        --hints->count;
      }
    }
  }
  // Clear sets -1, so no hint means no table; a hint of 0 or less also leaves gamma off.
  if (m_gamma > 0.0) {
    m_useGamma = true;
    IMG_Calculate_BCG(0.0, 1.0, m_gamma, gammaTable);
  }

  if (IsTrueColourPaletteKind(m_kind) && m_ditherMode == kDitherFloydSteinberg && !AllocateErrorRow()) return RC_OUT_OF_MEMORY;
  m_planned = true;
  // The answer is a success code, and ConvertPagePixels reads the number of extra phases from its
  // low 16 bits. It is worked out after the hints, which may have replaced the palette mode.
  if (m_paletteMode == kPaletteOptimal) {
    if (IsTrueColourPaletteKind(m_kind)) return kPlanThreePhases;
    if (IsPaletteKind(m_kind)) return kPlanTwoPhases;
  }
  return kPlanOnePhase;
}

ZRESULT FormatConverter::MakeReducer(const uint32_t* valueCounts, DCallback_* callback) {
  if (!g_reducerFactory) return RC_NOT_IMPLEMENTED;
  ColorReductionRequest request{};
  request.source = source;
  request.sourcePalette = source->palette;
  request.valueCounts = valueCounts;
  request.paletteMode = m_paletteMode;
  request.ditherMode = m_ditherMode;
  request.target = target;
  request.callback = callback;
  ColorReducer* made = nullptr;
  ZRESULT rc = g_reducerFactory(request, &made);
  // A factory may fail after handing out an object; it is destroyed here because reducer, which
  // Clear looks at, was never set.
  if (Failed(rc)) {
    if (made) made->Destroy();
    return rc;
  }
  if (!made) return RC_FAILED;
  reducer = made;
  return RC_OK;
}

ZRESULT FormatConverter::PrepareIndexedSource(DCallback_* callback) {
  const uint32_t* palette = source->palette;
  // Gray with alpha has a stride of 2, so the level is counted and the alpha skipped.
  const uint32_t stride = source->bitsPerPixel / 8;
  if (m_paletteMode != kPaletteOptimal) {
    if (target->paletteCount > 256) return RC_FAILED;
    ZRESULT rc = MakeReducer(nullptr, callback);
    if (rc != RC_OK) return rc;
  } else {
    uint32_t counts[256] = {};
    ZRESULT rc = ForEachSourceRow(source->frameBuffer, source->height, callback, [&](const uint8_t* row) {
      for (uint32_t x = 0; x < width; ++x) ++counts[row[x * stride]];
      return true;
    });
    if (rc != RC_OK) return rc;
    uint32_t used = 0;
    for (uint32_t v = 0; v < 256; ++v) used += counts[v] ? 1 : 0;
    // If only values 3, 7 and 200 occur, they map to 0, 1 and 2 and paletteCount becomes 3. No
    // reducer is made on this path, so no dithering applies.
    if (used <= target->paletteCount) {
      // Every value keeps its colour: the used entries in value order.
      uint32_t n = 0;
      for (uint32_t v = 0; v < 256; ++v) {
        if (!counts[v]) continue;
        target->palette[n] = palette[v];
        indexMap[v] = static_cast<uint8_t>(n++);
      }
      target->paletteCount = n;
      return RC_OK;
    }
    // counts lives on this stack frame, so a reducer that outlives the call must not keep the
    // pointer.
    rc = MakeReducer(counts, callback);
    if (rc != RC_OK) return rc;
  }
  // Without dithering a value's index does not depend on its position, so one map replaces the
  // reducer. For Floyd-Steinberg the error row is allocated here because Plan does so only for
  // true-colour sources.
  if (m_ditherMode == 0) {
    reducer->FillIndexMap(indexMap);
    reducer->Destroy();
    reducer = nullptr;
  } else if (m_ditherMode == kDitherFloydSteinberg && !AllocateErrorRow()) {
    return RC_OUT_OF_MEMORY;
  }
  return RC_OK;
}

ZRESULT FormatConverter::PrepareTrueColourSource(DCallback_* callback) {
  if (m_paletteMode != kPaletteOptimal) {
    if (target->paletteCount > 256) return RC_FAILED;
    return MakeReducer(nullptr, callback);
  }
  // Classification: as long as the page has no more colours than the palette holds,
  // every colour gets its own entry and is mapped exactly, without diffusion.
  exactIndex = static_cast<ExactColourIndex*>(MKallocI(sizeof(ExactColourIndex), 255));
  if (!exactIndex) return RC_OUT_OF_MEMORY;
  memset(exactIndex, 0, sizeof(ExactColourIndex));
  const uint32_t limit = target->paletteCount < 256 ? target->paletteCount : 256;
  const uint32_t stride = source->bitsPerPixel / 8;
  bool fits = true;
  ZRESULT rc = ForEachSourceRow(source->frameBuffer, source->height, callback, [&](const uint8_t* row) {
    for (uint32_t x = 0; x < width && fits; ++x, row += stride) fits = exactIndex->Insert(row[0], row[1], row[2], limit);
    return fits;
  });
  if (rc != RC_OK) return rc;
  // The early stop came back as RC_OK, so only this flag tells that the colours did not fit.
  if (!fits) {
    MKfree(exactIndex);
    exactIndex = nullptr;
    return MakeReducer(nullptr, callback);
  }
  // Reduction has nothing to do.
  if (callback && callback->cascade) zb_Cascade_CheckInternalCallBack(callback->cascade, 1);
  {
    Pass reduction(callback, 1);
    reduction.Tick();
  }
  // Palette in tree order, each entry the exact colour with reserved byte 255.
  ExactColourIndex& index = *exactIndex;
  // An insertion sort over at most 256 distinct colours. If blue was met before red, red moves to
  // the front, because 0x249249 is below 0x924924.
  for (uint32_t i = 1; i < index.count; ++i) {
    const uint32_t c = index.colours[i], key = TreeOrderKey(c);
    uint32_t j = i;
    for (; j > 0 && TreeOrderKey(index.colours[j - 1]) > key; --j) index.colours[j] = index.colours[j - 1];
    index.colours[j] = c;
  }
  for (uint32_t k = 0; k < index.count; ++k) {
    const uint32_t c = index.colours[k];
    target->palette[k] = c | 0xFF000000u;
    // Sorting moved the colours, so each slot must be rewritten with its new position plus one.
    // Skipping this would leave pixels mapped by order of first appearance.
    index.Slot(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)) = static_cast<uint16_t>(k + 1);
  }
  target->paletteCount = index.count;
  return RC_OK;
}

ZRESULT FormatConverter::Prepare(DCallback_* callback) {
  // Prepare runs once per Plan. After a failure m_prepared stays false and ConvertRow refuses to
  // work.
  if (!m_planned || m_prepared) return RC_FAILED;
  const uint32_t* P = source->palette;
  ZRESULT rc = RC_OK;
  switch (m_kind) {
    case 0:
      if (m_paletteMode == kPaletteOptimal) {
        target->palette[0] = P[0], target->palette[1] = P[1], target->paletteCount = 2;
      } else if (target->paletteCount == 2) {
        const uint32_t* T = target->palette;
        // The crossed pairing must be strictly closer. Black and white onto white and black costs
        // 0 crossed against 2 * 195075 straight, so the bits invert; a tie keeps them.
        invert = Distance(P[0], T[1]) + Distance(P[1], T[0]) < Distance(P[0], T[0]) + Distance(P[1], T[1]);
      }
      break;
    case 1:
      if (m_paletteMode == kPaletteOptimal) {
        target->palette[0] = P[0], target->palette[1] = P[1], target->paletteCount = 2;
        value0 = 0, value1 = 1;
      } else {
        value0 = NearestEntry(P[0], target->palette, target->paletteCount);
        value1 = NearestEntry(P[1], target->palette, target->paletteCount);
      }
      break;
    case 2:
    case 3:
      value0 = GrayOfEntry(P[0]), value1 = GrayOfEntry(P[1]);
      break;
    case 8:
    case 9:
      // For gray targets indexMap holds gray levels, not palette indices.
      for (uint32_t i = 0; i < 256; ++i) indexMap[i] = GrayOfEntry(P[i]);
      break;
    case 6: case 7: case 12: case 13: case 18: case 19:
      rc = PrepareIndexedSource(callback);
      break;
    case 24: case 25: case 30: case 31:
      rc = PrepareTrueColourSource(callback);
      break;
    default:
      if (m_kind >= 36) return RC_NOT_IMPLEMENTED;
      break;
  }
  if (rc != RC_OK) return rc;
  // Gray targets carry the gray ramp, colour targets no palette.
  if (target->format == PF_GRAY8 || target->format == PF_GRAYALPHA16) {
    memcpy(target->palette, kGrayRampPalette, sizeof(kGrayRampPalette));
    target->paletteCount = 256;
  } else if (target->format == PF_RGB24 || target->format == PF_RGBA32) {
    target->paletteCount = 0;
  }
  if (reducer && target->format == PF_BILEVEL) {
    // One byte per pixel; asking for 1 at width 0 keeps a null answer meaning failure alone.
    indexRow = static_cast<uint8_t*>(MKallocI(width ? width : 1, 255));
    if (!indexRow) return RC_OUT_OF_MEMORY;
  }
  // Chosen last, because the selection is handed the converter with its maps, reducer and buffers
  // already set.
  m_kernel = SelectRowKernel(*this);
  if (!m_kernel) return RC_NOT_IMPLEMENTED;
  m_prepared = true;
  return RC_OK;
}

void FormatConverter::PostProcess(uint8_t* row) const {
  const uint32_t step = target->format == PF_RGBA32 ? 4 : 3;
  uint8_t* p = row;
  for (uint32_t x = 0; x < width; ++x, p += step) {
    // Both flags are set by Plan for 24-bit and 32-bit targets only. The alpha byte is left alone,
    // and as the three channels share one table the order of the two steps does not matter.
    if (m_swapRedBlue) {
      const uint8_t t = p[0];
      p[0] = p[2];
      p[2] = t;
    }
    if (m_useGamma) {
      p[0] = gammaTable[p[0]];
      p[1] = gammaTable[p[1]];
      p[2] = gammaTable[p[2]];
    }
  }
}

bool FormatConverter::RowsAreCopies() const {
  if (!m_prepared || m_swapRedBlue || m_useGamma) return false;
  switch (m_kind) {
    case 0: return !invert;  // 1 -> 1 onto the same pairing
    // These four are gray and colour formats onto themselves. 8-bit palette onto itself is left
    // out because its indices may be renumbered.
    case 14:
    case 21:
    case 28:
    case 35: return true;
    default: return false;
  }
}

ZRESULT FormatConverter::ConvertRow(uint8_t* targetRow) {
  if (!m_prepared || !targetRow) return RC_FAILED;
  if (m_row >= source->height) return RC_INVALID_ARG;
  DBitsData bits{};
  ZRESULT rc = RC_OK;
  const uint8_t* row = source->frameBuffer->LockRow(m_row, ZB_LOCK_READ, &bits, &rc);
  if (!row) return rc != RC_OK ? rc : RC_FRAME_ACCESS;
  m_kernel(*this, row, targetRow);
  rc = source->frameBuffer->UnlockRow(&bits);
  if (m_swapRedBlue || m_useGamma) PostProcess(targetRow);
  // Rows come strictly top to bottom from this counter, so a caller cannot skip or repeat one.
  ++m_row;
  return rc;
}

ZRESULT ConvertPagePixels(Page* page, ConvertTarget* target, ConversionHintList* hints, uint32_t paletteMode, uint32_t ditherMode) {
  // source points into the page's own palette and store, so the page must stay unchanged until the
  // last row is converted.
  const ConvertSource source = SourceOfPage(page);
  FormatConverter converter;
  const ZRESULT plan = converter.Plan(&source, target, hints, paletteMode, ditherMode);
  if (Failed(plan)) return plan;
  const uint32_t phases = (plan & 0xFFFF) + 1;

  // More than one phase: the phases share the page's callback through a cascade.
  DCallbackCascade cascade;
  DCallback inner;
  DCallback_* callback = &page->callback;
  if (phases > 1) {
    cascade.InitInternalCallBack(&page->callback, phases, 10000);
    DCallbackCascade2DCallback(&cascade, &inner);
    callback = &inner;
    cascade.CheckInternalCallBack(0);
  }
  ZRESULT rc = converter.Prepare(callback);
  DFrameBuffer* store = nullptr;
  if (rc == RC_OK) {
    const uint32_t align = page->frameBuffer->GetAlign() ? page->frameBuffer->GetAlign() : 4;
    rc = CreatePixelStore(page, source.width, source.height, target->bitsPerPixel, align, &store);
  }
  if (rc == RC_OK) {
    if (phases > 1) cascade.CheckInternalCallBack(phases - 1);
    zb_Cb_Start(callback, source.height, 1);
    for (uint32_t y = 0; y < source.height && rc == RC_OK; ++y) {
      DBitsData bits{};
      uint8_t* out = store->LockRow(y, ZB_LOCK_WRITE, &bits, &rc);
      if (!out) {
        if (rc == RC_OK) rc = RC_FRAME_ACCESS;
        break;
      }
      rc = converter.ConvertRow(out);
      // The target row is unlocked even when the conversion failed, and the earlier error is the
      // one kept.
      const ZRESULT unlock = store->UnlockRow(&bits);
      if (rc == RC_OK) rc = unlock;
      zb_Cb_Tick(callback, 1);  // rows do not stop on request
    }
    zb_Cb_Finish(callback);
  }
  if (phases > 1) cascade.FinishInternalCallBack();
  // Called on failure as well, with whatever store exists. The colour count and palette change
  // only after it succeeds.
  rc = FinishWithStore(page, rc, store, target->format, kChangedPixels | kChangedGeometry);
  if (rc != RC_OK) return rc;
  page->bitmapInfo.biClrUsed = target->paletteCount;
  // Formats up to 4 carry a palette; colour targets leave the page's entries as they were.
  if (target->format <= PF_GRAYALPHA16) memcpy(page->palette, target->palette, size_t(target->paletteCount > 256 ? 256 : target->paletteCount) * 4);
  return RC_OK;
}

}  // namespace zor
