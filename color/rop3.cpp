// Ternary raster operations: a destination combined bit by bit with a source and a
// pattern, each a page or a solid colour, by one of the 256 codes of the Windows kind:
// for operand bits P, S and D the result bit is bit (4 P + 2 S + D) of the code.
//
// Every operand pixel is first brought to a 32-bit value (blue, green, red, fourth
// byte): palette pages through their palette and gray pages by replicating the level,
// with 255 as the fourth byte (a gray-and-alpha page's alpha; a 32-bit pixel as it is;
// a solid colour's top byte). The code is then applied to whole 32-bit words by a
// selection network whose eight leaf masks come from the code, so one routine serves
// every code with no test per pixel; operands the code does not depend on are never
// read.
#include <string.h>

#include "color/composite.h"

namespace zor {
namespace {

constexpr uint32_t kRopAlpha = 4;  // flags: a 32-bit destination takes the result's fourth byte as alpha

// Bit k of the code as a mask of 32 equal bits.
struct RopMasks {
  uint32_t m[8];
  explicit RopMasks(uint32_t code) {
    for (uint32_t k = 0; k < 8; ++k) m[k] = (code >> k) & 1 ? 0xFFFFFFFFu : 0u;
  }
};
// The code's function of 32 (P, S, D) bit triples: choose by D within each (P, S)
// pair, then by S, then by P.
inline uint32_t ApplyRop(const RopMasks& r, uint32_t p, uint32_t s, uint32_t d) {
  const uint32_t p1s1 = (d & r.m[7]) | (~d & r.m[6]), p1s0 = (d & r.m[5]) | (~d & r.m[4]);
  const uint32_t p0s1 = (d & r.m[3]) | (~d & r.m[2]), p0s0 = (d & r.m[1]) | (~d & r.m[0]);
  const uint32_t p1 = (s & p1s1) | (~s & p1s0), p0 = (s & p0s1) | (~s & p0s0);
  return (p & p1) | (~p & p0);
}
void ApplyRopRow(const RopMasks& r, const uint32_t* __restrict p, const uint32_t* __restrict s, uint32_t* __restrict d, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) d[i] = ApplyRop(r, p[i], s[i], d[i]);
}

bool DependsOnPattern(uint32_t code) { return (code >> 4) != (code & 0x0F); }
bool DependsOnSource(uint32_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }

// An operand row as 32-bit values.
struct OperandRow {
  const uint32_t* palette = nullptr;  // palette pages: 256 entries
  uint32_t width = 0;
  uint32_t bit = 0;  // 1-bit pages: bit of the first pixel
};
using OperandKernel = void (*)(const OperandRow& k, const uint8_t* s, uint32_t* out);

void BitsOperand(const OperandRow& k, const uint8_t* s, uint32_t* out) {
  for (uint32_t x = 0; x < k.width; ++x) {
    const uint32_t b = k.bit + x;
    out[x] = k.palette[(s[b >> 3] >> (7 - (b & 7))) & 1] | 0xFF000000u;
  }
}
void IndexOperand(const OperandRow& k, const uint8_t* s, uint32_t* out) {
  for (uint32_t x = 0; x < k.width; ++x) out[x] = (k.palette[s[x]] & 0xFFFFFFu) | 0xFF000000u;
}
void GrayOperand(const OperandRow& k, const uint8_t* s, uint32_t* out) {
  for (uint32_t x = 0; x < k.width; ++x) out[x] = s[x] * 0x010101u | 0xFF000000u;
}
void GrayAlphaOperand(const OperandRow& k, const uint8_t* s, uint32_t* out) {
  for (uint32_t x = 0; x < k.width; ++x) out[x] = s[2 * x] * 0x010101u | uint32_t(s[2 * x + 1]) << 24;
}
void Rgb24Operand(const OperandRow& k, const uint8_t* s, uint32_t* out) {
  for (uint32_t x = 0; x < k.width; ++x, s += 3) out[x] = s[0] | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | 0xFF000000u;
}
void Rgba32Operand(const OperandRow& k, const uint8_t* s, uint32_t* out) { memcpy(out, s, size_t(k.width) * 4); }
const OperandKernel kOperandKernels[7] = {nullptr, BitsOperand, IndexOperand, GrayOperand, GrayAlphaOperand, Rgb24Operand, Rgba32Operand};

// The 32-bit value of a colour argument (red in the low byte, the fourth byte on top).
uint32_t SolidValue(uint32_t colour) { return (colour & 0xFF00FF00u) | ((colour & 0xFF) << 16) | ((colour >> 16) & 0xFF); }

// One page operand: its store and the area it is read from, copied aside when it shares
// the destination's store at another place.
struct PageOperand {
  Page* page = nullptr;
  DFrameBuffer* store = nullptr;
  ZB_RECT area{};
  AreaCopy copy;
  OperandRow row;
  OperandKernel kernel = nullptr;
  uint32_t palette[256] = {};
};

// Operand origin (x, y) at the area's left and top: the area shrinks to where the
// operand has pixels, and (x, y) follows its left and top edge.
void ClipToOperand(int64_t* area, int64_t* x, int64_t* y, uint32_t w, uint32_t h) {
  if (*x < 0) area[0] -= *x, *x = 0;
  if (*y < 0) area[1] -= *y, *y = 0;
  if (area[2] > area[0] + int64_t(w) - *x) area[2] = area[0] + int64_t(w) - *x;
  if (area[3] > area[1] + int64_t(h) - *y) area[3] = area[1] + int64_t(h) - *y;
}

// Answers a format query over the three handles (absent operands are solid colours).
ZRESULT AnswerRopQuery(PairSide& d, PairSide* s, PairSide* p) {
  const bool dstOk = d.format == PF_RGB24 || d.format == PF_RGBA32;
  const bool srcOk = !s || IsRasterFormat(s->format), patOk = !p || IsRasterFormat(p->format);
  if (dstOk && srcOk && patOk) return RC_OK;
  if (d.code && !dstOk) *d.code = d.format >= PF_BILEVEL && d.format <= PF_GRAY8 ? PF_RGB24 : PF_RGBA32;
  if (s && s->code && !srcOk) *s->code = PF_RGBA32;
  if (p && p->code && !patOk) *p->code = PF_RGBA32;
  return RC_WARN_CONVERSION_NEEDED;
}

}  // namespace
}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageRop3(HPAGE dstHandle, const ZB_RECT* rect, HPAGE srcHandle, int32_t x, int32_t y, uint32_t srcColor, HPAGE patHandle, int32_t px,
                                        int32_t py, uint32_t patColor, uint32_t rop, uint32_t flags) {
  PairSide d, s, p;
  ZRESULT rc;
  if ((rc = ReadPairSide(dstHandle, &d)) != RC_OK) return rc;
  if (srcHandle && (rc = ReadPairSide(srcHandle, &s)) != RC_OK) return rc;
  if (patHandle && (rc = ReadPairSide(patHandle, &p)) != RC_OK) return rc;
  if (d.code || s.code || p.code) return AnswerRopQuery(d, srcHandle ? &s : nullptr, patHandle ? &p : nullptr);

  Page* dst = d.page;
  const uint32_t code = rop & 0xFF;
  // The area: rect within the destination, then within what each page operand covers.
  int64_t area[4] = {0, 0, dst->Width(), dst->Height()};
  if (rect) {
    area[0] = rect->left > 0 ? rect->left : 0, area[1] = rect->top > 0 ? rect->top : 0;
    area[2] = rect->right < area[2] ? rect->right : area[2], area[3] = rect->bottom < area[3] ? rect->bottom : area[3];
  }
  PageOperand operands[2];
  operands[0].page = DependsOnSource(code) ? s.page : nullptr;
  operands[1].page = DependsOnPattern(code) ? p.page : nullptr;
  int64_t origins[2][2] = {{x, y}, {px, py}};
  for (int i = 0; i < 2; ++i)
    if (Page* op = i == 0 ? s.page : p.page) {
      // The area depends on a page operand even when the code does not read it.
      const int64_t left = area[0], top = area[1];
      ClipToOperand(area, &origins[i][0], &origins[i][1], op->Width(), op->Height());
      // The other operand's origin follows a moved left or top edge.
      origins[1 - i][0] += area[0] - left, origins[1 - i][1] += area[1] - top;
    }
  if (area[2] <= area[0] || area[3] <= area[1]) return RC_INVALID_ARG;
  if ((dst->format != PF_RGB24 && dst->format != PF_RGBA32) || !dst->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  for (const Page* op : {s.page, p.page})
    if (op && !HasPixels(op)) return RC_INVALID_PAGE_FORMAT;

  const ZB_RECT dstArea{int32_t(area[0]), int32_t(area[1]), int32_t(area[2]), int32_t(area[3])};
  const uint32_t width = static_cast<uint32_t>(dstArea.right - dstArea.left), height = static_cast<uint32_t>(dstArea.bottom - dstArea.top);
  // Rows of 32-bit values: source, pattern and destination.
  uint64_t rowBytes;
  if (!zb::MulU64(width, 4, &rowBytes) || rowBytes > SIZE_MAX / 3) return RC_OUT_OF_MEMORY;
  zb::Buffer rows;
  if (!rows.Allocate(static_cast<size_t>(rowBytes) * 3)) return RC_OUT_OF_MEMORY;
  uint32_t* values[3] = {reinterpret_cast<uint32_t*>(rows.data()), reinterpret_cast<uint32_t*>(rows.data() + rowBytes),
                         reinterpret_cast<uint32_t*>(rows.data() + 2 * rowBytes)};
  const uint32_t solid[2] = {SolidValue(srcColor), SolidValue(patColor)};
  for (int i = 0; i < 2; ++i) {
    PageOperand& o = operands[i];
    if (!o.page) {
      // A solid colour, or an operand the code does not read (its value does not matter).
      const uint32_t v = (i == 0 ? s.page : p.page) ? 0 : solid[i];
      for (uint32_t k = 0; k < width; ++k) values[i][k] = v;
      continue;
    }
    o.store = o.page->frameBuffer;
    o.area = ZB_RECT{int32_t(origins[i][0]), int32_t(origins[i][1]), int32_t(origins[i][0]) + int32_t(width), int32_t(origins[i][1]) + int32_t(height)};
    if (const uint32_t* pal = ReadPaletteOf(SurfaceOf(o.page))) memcpy(o.palette, pal, sizeof o.palette);
    o.row.palette = o.palette;
    o.row.width = width;
    o.kernel = kOperandKernels[o.page->format];
    rc = SeparateSource(dst->frameBuffer, dstArea, true, &o.copy, &o.store, &o.area);
    if (rc != RC_OK) return rc;
  }

  const RopMasks masks(code);
  const bool rgba = dst->format == PF_RGBA32;
  const bool takeAlpha = rgba && (flags & kRopAlpha);
  DFrameBuffer* fb = dst->frameBuffer;
  DCallback_* cb = &dst->callback;
  zb_Cb_Start(cb, height, 1);
  rc = RC_OK;
  for (uint32_t j = 0; j < height && rc == RC_OK; ++j) {
    // The operands' rows as 32-bit values.
    for (int i = 0; i < 2 && rc == RC_OK; ++i) {
      PageOperand& o = operands[i];
      if (!o.page) continue;
      const ZB_RECT r{o.area.left, o.area.top + int32_t(j), o.area.right, o.area.top + int32_t(j) + 1};
      DBitsData bits{};
      rc = o.store->LockRect(&r, ZB_LOCK_READ, &bits);
      if (rc != RC_OK) break;
      o.row.bit = static_cast<uint32_t>(o.area.left - bits.rect.left);
      o.kernel(o.row, bits.bits, values[i]);
      o.store->UnlockRect(&bits);
    }
    if (rc != RC_OK) break;
    const ZB_RECT r{dstArea.left, dstArea.top + int32_t(j), dstArea.right, dstArea.top + int32_t(j) + 1};
    DBitsData bits{};
    rc = fb->LockRect(&r, ZB_LOCK_READWRITE, &bits);
    if (rc != RC_OK) break;
    uint8_t* out = bits.bits;
    uint32_t* dv = values[2];
    if (rgba) {
      memcpy(dv, out, size_t(width) * 4);
    } else {
      for (uint32_t k = 0; k < width; ++k) dv[k] = out[3 * k] | uint32_t(out[3 * k + 1]) << 8 | uint32_t(out[3 * k + 2]) << 16;
    }
    ApplyRopRow(masks, values[1], values[0], dv, width);
    if (takeAlpha) {
      memcpy(out, dv, size_t(width) * 4);
    } else if (rgba) {
      for (uint32_t k = 0; k < width; ++k) memcpy(out + 4 * k, dv + k, 3);  // the destination keeps its alpha
    } else {
      for (uint32_t k = 0; k < width; ++k) out[3 * k] = uint8_t(dv[k]), out[3 * k + 1] = uint8_t(dv[k] >> 8), out[3 * k + 2] = uint8_t(dv[k] >> 16);
    }
    rc = fb->UnlockRect(&bits);
    zb_Cb_Tick(cb, 1);  // the answer is not looked at
  }
  zb_Cb_Finish(cb);
  return rc;
}
