// The bitmap format module: its registry records, parameter tables, the read handlers
// (probe, open, readPageInfo, decodePage over BMPDecodeEx) and the encoder
// (prepareSave, save). See bmp_module.h.
#include "image/bmp/bmp_module.h"

#include <string.h>

#include "base/zb_util.h"
#include "image/bmp/bmp_headers.h"
#include "image/bmp/bmp_rle.h"
#include "image/format_registry.h"
#include "platform/platform.h"
#include "zorcodec40.h"

namespace zor::bmp {
namespace {

// ---- The handle that create() makes: 128 bytes --------------------------------------
constexpr uint32_t kContextTag = 0x434D4246;  // "FBMC"
// Create zeroes and tags this block, AsContext checks the tag on each later call, and Close clears
// it. The field base has meaning for a later call only while headerRead is 1. Otherwise
// ReadHeadersFor takes the stream's own position.
struct Context {
  uint32_t tag;
  uint32_t mode;  // FMT_CREATE_READ or FMT_CREATE_WRITE
  DSIO* stream;  // the stream of the last call
  DCallback_* callback;  // the progress of the last call
  uint8_t fileHeader[kFileHeaderSize];
  uint16_t headerRead;  // 1 once readPageInfo has read the headers below
  BitmapInfoHeader info;  // biHeight keeps the file's sign
  uint32_t paletteCount;
  int32_t kind;
  int64_t base;  // stream position of the file's first byte
  uint32_t headerSize;
  uint8_t reserved[28];
};
// With 8-byte pointers the parts add up without padding: 24 bytes up to the callback, 16 for the
// file header and flag, 40 for the info header, 8 for count and kind, 8 for base, 4 for headerSize
// and 28 reserved. A new field has to come out of reserved, or this assert stops the build.
static_assert(sizeof(Context) == 128, "the module's handle is a 128-byte context");

Context* AsContext(void* handle) {
  // The tag is compared last because reading it already needs a readable block. A null pointer, an
  // unreadable one and a wrong tag all give nullptr, which the handlers turn into
  // kRcInvalidHandle.
  if (!handle || !zp::IsReadable(handle, sizeof(Context))) return nullptr;
  Context* c = static_cast<Context*>(handle);
  return c->tag == kContextTag ? c : nullptr;
}

// ---- Registry records ------------------------------------------------------------------
const zb_wchar kName[] = {'B', 'M', 'P', ' ', '-', ' ', 'W', 'i', 'n', 'd', 'o', 'w', 's', ' ', 'B', 'i', 't', 'm', 'a', 'p', 0};
const zb_wchar kExtensions[] = {'*', '.', 'b', 'm', 'p', ';', '*', '.', 'd', 'i', 'b', ';', '*', '.', 'r', 'l', 'e', 0};
const zb_wchar kDescription[] = {'W', 'i', 'n', 'd', 'o', 'w', 's', ' ', 'B', 'i', 't', 'm', 'a', 'p', ' ', 'F', 'i', 'l', 'e', 's', 0};
const zb_wchar kMimeType[] = {'i', 'm', 'a', 'g', 'e', '/', 'b', 'm', 'p', 0};

// PageFormat -> image type a page of that format is saved as by default.
const FormatTypePair kReadFormats[] = {{1, 2}, {2, 9}, {3, 9}, {4, 21}, {5, 16}, {6, 21}};
// Image types the encoder cannot write -> the type written instead.
const FormatTypePair kWriteFormats[] = {{3, 5}, {4, 5}, {6, 9}, {7, 9}, {8, 9}, {10, 9}, {11, 9}, {12, 9}, {17, 16}, {18, 16}};
// Used twice, as the entry's saveKind in Describe and as the default image type in kSaveParams, so
// the two cannot drift apart.
constexpr uint32_t kSaveKind = kTypeTrueColor32;

// ---- Parameter tables (texts UTF-8; Fill_FormatParameters writes them as UTF-16) -----
using ParamValue = ::FormatParameterValue;
using ParamDesc = ::FormatParameter;

// The count is passed by hand and must equal the length of the values table. The range limits at
// the end stay 0 because a list is bounded by its values. DpiParam does the reverse, with no list
// and the limits 1 to 65535.
constexpr ParamDesc ListParam(uint32_t key, const char* name, int32_t def, const ParamValue* values, uint32_t count, uint32_t kind = ZC_KIND_TEXT_LIST) {
  return ParamDesc{key, kind, name, def, count, 0.0, nullptr, values, 0, 0, 0.0, 0.0};
}

const ParamValue kNoYes[] = {{0, 0, 0.0, "No", nullptr}, {1, 0, 0.0, "Yes", nullptr}};
const ParamValue kCompressions[] = {{int32_t(kCompressionNone), 0, 0.0, "No Compressed", nullptr}, {int32_t(kCompressionRunLength), 0, 0.0, "Run-Length", nullptr}};

const ParamDesc kDither = ListParam(kKeyDither, "Dither", 0, kNoYes, 2);
const ParamDesc kGray = ListParam(kKeyGray, "Grayscale", 0, kNoYes, 2);
const ParamDesc kAlpha = ListParam(kKeyAlpha, "Alpha", 0, kNoYes, 2);
const ParamDesc kCompressionSave = ListParam(kKeyCompression, "Compression", int32_t(kCompressionNone), kCompressions, 2);

const ParamDesc kSubMono[] = {kDither};
const ParamDesc kSubIndexed1[] = {kDither, kGray};
// Shared by the 4-bit and 8-bit types, the two for which PrepareSave and EncodePage look at the
// compression parameter.
const ParamDesc kSubIndexed[] = {kCompressionSave, kDither, kGray};
const ParamDesc kSubHiColor[] = {kGray};
const ParamDesc kSubTrueColor32[] = {kAlpha, kGray};

// Expands to two initialisers, the number of sub-parameters and the unused 0.0 after it, so a
// count in kImageTypesSave follows its table when an option is added.
#define ZOR_BMP_SUBS(table) uint32_t(sizeof(table) / sizeof(table[0])), 0.0
// The eight image types, in the same order for opening and saving; when saving, each
// carries its own options.
const ParamValue kImageTypesOpen[] = {
    {1, 0, 0.0, "1 (Mono)", nullptr},          {2, 0, 0.0, "1 (Indexed)", nullptr},     {5, 0, 0.0, "4 (Indexed)", nullptr},
    {9, 0, 0.0, "8 (Indexed)", nullptr},       {19, 0, 0.0, "15 (Hi-Color)", nullptr},  {20, 0, 0.0, "16 (Hi-Color)", nullptr},
    {16, 0, 0.0, "24 (True-Color)", nullptr},  {21, 0, 0.0, "32 (True-Color)", nullptr},
};
const ParamValue kImageTypesSave[] = {
    {1, ZOR_BMP_SUBS(kSubMono), "1 (Mono)", kSubMono},
    {2, ZOR_BMP_SUBS(kSubIndexed1), "1 (Indexed)", kSubIndexed1},
    {5, ZOR_BMP_SUBS(kSubIndexed), "4 (Indexed)", kSubIndexed},
    {9, ZOR_BMP_SUBS(kSubIndexed), "8 (Indexed)", kSubIndexed},
    {19, ZOR_BMP_SUBS(kSubHiColor), "15 (Hi-Color)", kSubHiColor},
    {20, ZOR_BMP_SUBS(kSubHiColor), "16 (Hi-Color)", kSubHiColor},
    {16, ZOR_BMP_SUBS(kSubHiColor), "24 (True-Color)", kSubHiColor},
    {21, ZOR_BMP_SUBS(kSubTrueColor32), "32 (True-Color)", kSubTrueColor32},
};
#undef ZOR_BMP_SUBS
const ParamValue kBitCounts[] = {{1, 0, 0.0, "1", nullptr}, {4, 0, 0.0, "4", nullptr}, {8, 0, 0.0, "8", nullptr}, {16, 0, 0.0, "16", nullptr}, {24, 0, 0.0, "24", nullptr}, {32, 0, 0.0, "32", nullptr}};
const ParamValue kHeaderKinds[] = {{kKindCore, 0, 0.0, "Windows 2.x", nullptr}, {kKindInfo, 0, 0.0, "Windows 3.x+", nullptr}, {kKindOs2v2, 0, 0.0, "OS/2 v.2.x+", nullptr}};

constexpr int32_t kDefaultDpi = 72;
constexpr ParamDesc DpiParam(uint32_t key, const char* name) { return ParamDesc{key, ZC_KIND_LONG_RANGE, name, kDefaultDpi, 0, 0.0, nullptr, nullptr, 1, 65535, 0.0, 0.0}; }

const ParamDesc kOpenParams[] = {
    ListParam(FMT_KEY_IMAGE_TYPE, "Image Type", kTypeTrueColor24, kImageTypesOpen, 8),
    ListParam(kKeyCompression, "Compression", int32_t(kCompressionNone), kCompressions, 2),
    ListParam(kKeyBitsPerPixel, "Bits Per Pixel", 24, kBitCounts, 6, ZC_KIND_NUMBER_LIST_SUB),
    DpiParam(FMT_KEY_DPIX, "X-DPI"),
    DpiParam(FMT_KEY_DPIY, "Y-DPI"),
    ListParam(kKeyType, "Type", kKindInfo, kHeaderKinds, 3),
};
const ParamDesc kSaveParams[] = {
    ListParam(FMT_KEY_IMAGE_TYPE, "Image type", kSaveKind, kImageTypesSave, 8, ZC_KIND_TEXT_LIST_SUB),
    DpiParam(FMT_KEY_DPIX, "X-DPI"),
    DpiParam(FMT_KEY_DPIY, "Y-DPI"),
};

// ---- Small helpers ---------------------------------------------------------------------
void PutLe16(uint8_t* p, uint32_t v) {
  // Bytes are stored one at a time, so the file layout does not depend on the host's byte order or
  // on the alignment of p. Bits above the low 16 are dropped.
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

ZRESULT WriteAll(DSIO* s, const void* p, uint64_t n) {
  // The stream takes a 32-bit count, so a longer block is refused here and not silently cut by the
  // cast below.
  if (n > UINT32_MAX) return ZB_RC_INVALID_ARG;
  uint32_t done = 0;
  ZRESULT rc = s->Write(p, uint32_t(n), &done);
  if (ZB_FAILED(rc)) return rc;
  // A stream may report success and still take fewer bytes than asked. That counts as a failure
  // here, so callers need to test nothing but the result code.
  return done == n ? ZB_RC_OK : ZB_RC_FAILED;
}

// Without a parameter list *v is not touched, so callers set their default before the call, as
// IsYes does with 0 and CompressionOf with no compression.
bool GetLong(const PageContent* c, uint32_t key, int32_t* v) { return c->params && zorpi_ParamGetLong(c->params, key, v); }
bool IsYes(const PageContent* c, uint32_t key) {
  int32_t v = 0;
  return GetLong(c, key, &v) && v != 0;
}
// 'COMP' of an indexed target: 1 when absent.
int32_t CompressionOf(const PageContent* c) {
  int32_t v = int32_t(kCompressionNone);
  GetLong(c, kKeyCompression, &v);
  return v;
}

void StartProgress(DCallback_* cb, uint32_t total) {
  if (cb) zb_Cb_Start(cb, total, 1);
}
// False means that the user cancelled. Having no callback counts as "go on", so the encoder loops
// need no null test of their own.
bool TickProgress(DCallback_* cb) { return !cb || zb_Cb_Tick(cb, 1) != 0; }
void FinishProgress(DCallback_* cb) {
  if (cb) zb_Cb_Finish(cb);
}

// MulDiv: a * b / c rounded to nearest, halves away from zero.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  // The product is formed in 64 bits, where two 32-bit factors cannot overflow. The division works
  // on magnitudes and the sign is put back at the end, which makes halves round away from zero: 5
  // * 1 / 2 gives (5 + 1) / 2 = 3, and -5 gives -3. c must not be 0.
  int64_t p = int64_t(a) * b;
  bool negative = (p < 0) != (c < 0);
  uint64_t up = uint64_t(p < 0 ? -p : p), uc = uint64_t(c < 0 ? -int64_t(c) : c);
  int64_t q = int64_t((up + uc / 2) / uc);
  return int32_t(negative ? -q : q);
}

// ---- Row conversion for the encoder: one worker per (content format, written depth) -----
struct RowTables {
  uint16_t blue[256], green[256], red[256];  // 16-bit channel parts
};
using RowWorker = void (*)(const uint8_t* src, uint8_t* dst, uint32_t width, const RowTables& t);

// The width is rounded up to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes. The unused low
// bits of the last byte are copied as the source has them.
void RowCopy1(const uint8_t* s, uint8_t* d, uint32_t w, const RowTables&) { memcpy(d, s, (size_t(w) + 7) / 8); }
void RowCopy8(const uint8_t* s, uint8_t* d, uint32_t w, const RowTables&) { memcpy(d, s, w); }
void RowCopy24(const uint8_t* s, uint8_t* d, uint32_t w, const RowTables&) { memcpy(d, s, size_t(w) * 3); }
void RowCopy32(const uint8_t* s, uint8_t* d, uint32_t w, const RowTables&) { memcpy(d, s, size_t(w) * 4); }
// Packs one index per byte into two per byte, the left pixel in the high half. With an odd width
// the last pixel stands alone above a zero low half: indices 1, 2, 3 become 0x12, 0x30. Index bits
// above the low four are dropped.
void RowPack4(const uint8_t* s, uint8_t* d, uint32_t w, const RowTables&) {
  uint32_t x = 0;
  for (; x + 1 < w; x += 2) *d++ = uint8_t(((s[x] & 0x0F) << 4) | (s[x + 1] & 0x0F));
  if (x < w) *d = uint8_t((s[x] & 0x0F) << 4);
}
void RowGrayTo24(const uint8_t* s, uint8_t* d, uint32_t w, const RowTables&) {
  for (uint32_t x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = s[x];
}
void RowGrayTo32(const uint8_t* s, uint8_t* d, uint32_t w, const RowTables&) {
  for (uint32_t x = 0; x < w; ++x, d += 4) {
    d[0] = d[1] = d[2] = s[x];
    // Plain gray content has no alpha to store, so the fourth byte is written as 0.
    // RowGrayAlphaTo32 fills it from the source instead.
    d[3] = 0;
  }
}
// The source has two bytes per pixel, gray first and alpha second, hence the separate step of 2
// for s.
void RowGrayAlphaTo32(const uint8_t* s, uint8_t* d, uint32_t w, const RowTables&) {
  for (uint32_t x = 0; x < w; ++x, d += 4, s += 2) {
    d[0] = d[1] = d[2] = s[0];
    d[3] = s[1];
  }
}
void RowGrayTo16(const uint8_t* s, uint8_t* d, uint32_t w, const RowTables& t) {
  // The same gray value indexes all three tables. Their parts lie in separate bits, so OR joins
  // them into one pixel.
  for (uint32_t x = 0; x < w; ++x, d += 2) PutLe16(d, t.blue[s[x]] | t.green[s[x]] | t.red[s[x]]);
}
void RowBgrTo16(const uint8_t* s, uint8_t* d, uint32_t w, const RowTables& t) {
  for (uint32_t x = 0; x < w; ++x, d += 2, s += 3) PutLe16(d, t.blue[s[0]] | t.green[s[1]] | t.red[s[2]]);
}

// Picks the worker for a pair of in-memory format and written depth. PrepareSave chooses formats
// that have an entry here, so a new combination must be added in both places. EncodePage refuses
// nullptr for uncompressed output, while run-length output does not use the worker.
RowWorker SelectRowWorker(uint32_t contentFormat, uint32_t bpp) {
  switch (bpp) {
    case 1: return contentFormat == PF_BILEVEL ? RowCopy1 : nullptr;
    case 4: return contentFormat == PF_INDEXED8 ? RowPack4 : nullptr;
    case 8: return (contentFormat == PF_INDEXED8 || contentFormat == PF_GRAY8) ? RowCopy8 : nullptr;
    case 16: return contentFormat == PF_GRAY8 ? RowGrayTo16 : contentFormat == PF_RGB24 ? RowBgrTo16 : nullptr;
    case 24: return contentFormat == PF_RGB24 ? RowCopy24 : contentFormat == PF_GRAY8 ? RowGrayTo24 : nullptr;
    case 32:
      if (contentFormat == PF_RGBA32) return RowCopy32;
      if (contentFormat == PF_GRAY8) return RowGrayTo32;
      if (contentFormat == PF_GRAYALPHA16) return RowGrayAlphaTo32;
      return nullptr;
    default: return nullptr;
  }
}

// Precomputes the scaled and shifted channel parts, so a 16-bit pixel costs three lookups. Scaling
// truncates: 128 becomes 128 * 31 / 255 = 15. Full white gives 0xFFFF in the 5-6-5 layout and
// 0x7FFF in the 5-5-5 layout, whose top bit stays 0.
void BuildRowTables(uint32_t imageType, RowTables* t) {
  const bool is565 = imageType == kTypeHiColor16;
  for (uint32_t v = 0; v < 256; ++v) {
    const uint32_t five = v * 31 / 255;
    t->blue[v] = uint16_t(five);
    t->green[v] = uint16_t((is565 ? v * 63 / 255 : five) << 5);
    t->red[v] = uint16_t(five << (is565 ? 11 : 10));
  }
}

constexpr uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;

// The file and info headers the encoder writes (54 bytes).
void BuildHeaders(uint8_t* h, uint32_t fileSize, uint32_t offBits, uint32_t width, uint32_t height, uint32_t bpp, uint32_t compression, uint32_t sizeImage, int32_t xPpm, int32_t yPpm) {
  // Clearing first gives the fields not set below their value 0: the two reserved words of the
  // file header and the last field of the info header.
  memset(h, 0, kHeadersSize);
  PutLe16(h, kMagicBM);
  PutLe32(h + 2, fileSize);
  PutLe32(h + 10, offBits);
  uint8_t* i = h + kFileHeaderSize;
  PutLe32(i, kInfoHeaderSize);
  PutLe32(i + 4, width);
  PutLe32(i + 8, height);  // positive: rows are stored bottom-up
  PutLe16(i + 12, 1);
  PutLe16(i + 14, bpp);
  PutLe32(i + 16, compression);
  PutLe32(i + 20, sizeImage);
  PutLe32(i + 24, uint32_t(xPpm));
  PutLe32(i + 28, uint32_t(yPpm));
  // The colour count matches the palette EncodePage writes, which has a full 2, 16 or 256 entries
  // whatever the page uses. Deeper images have no palette and store 0.
  PutLe32(i + 32, bpp <= 8 ? (1u << bpp) : 0);
}

// Reads the headers for a decode or a page-info call: from the context's base when
// readPageInfo has run, else from the stream's current position.
ZRESULT ReadHeadersFor(Context* c, DSIO* stream, BmpInfo* info) {
  // A base remembered by ReadPageInfo wins over the stream's position, because the stream may have
  // moved since then.
  const int64_t base = c->headerRead ? c->base : stream->GetCurPos();
  if (base < 0) return kRcNotBitmap;
  ZRESULT rc = ReadBmpInfo(stream, base, info);
  if (ZB_FAILED(rc)) return rc;
  // Stored even when ReadPageInfo has not run, because DecodePage computes the pixel position from
  // c->base right after this call. A failed read leaves the old base in place.
  c->base = base;
  return ZB_RC_OK;
}

ZRESULT SetAllAlphaOpaque(DFrameBuffer* fb) {
  const uint32_t width = fb->GetWidth(), height = fb->GetHeight();
  for (uint32_t y = 0; y < height; ++y) {
    DBitsData bits{};
    ZRESULT rc = ZB_RC_OK;
    uint8_t* row = fb->LockRow(y, ZB_LOCK_READWRITE, &bits, &rc);
    // A null row with a success code still has to end as an error, hence the fallback code.
    // Nothing is locked at this point, so there is nothing to unlock.
    if (!row) return ZB_FAILED(rc) ? rc : ZB_RC_FRAME_ACCESS;
    // Whole pixels ORed with the alpha byte: the loop vectorises, a byte-strided store does not.
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t pixel;
      memcpy(&pixel, row + 4 * size_t(x), 4);
      // On a little-endian host the top byte of the word is the fourth byte of the pixel, its
      // alpha. The memcpy calls around it keep the access valid for rows of any alignment.
      pixel |= 0xFF000000u;
      memcpy(row + 4 * size_t(x), &pixel, 4);
    }
    fb->UnlockRow(&bits);
  }
  return ZB_RC_OK;
}

// ---- Module record ---------------------------------------------------------------------
ZRESULT ZB_CALL ModuleNothing(FormatModule*) { return ZB_RC_OK; }

// Hands out pointers to the module's constant tables and its handlers. The caller keeps pointers
// and not copies of the tables, so these must stay static.
ZRESULT ZB_CALL Describe(uint32_t formatIndex, FormatEntry* entry, FormatHandlers* handlers, VectorPageHandlers* pageHandlers) {
  if (formatIndex != 0) return kRcBadFormatIndex;
  // The sizes are tested before the first store, so a caller built with shorter records gets an
  // error and no write past their end. The vector handlers are checked but left unfilled.
  if (!entry || !handlers || !pageHandlers || entry->size < ZORPI_ENTRY_SIZE || handlers->size < ZORPI_HANDLERS_SIZE || pageHandlers->size < ZORPI_VECTOR_HANDLERS_SIZE) return kRcRecordTooSmall;
  entry->id = kFormatIdBmp;
  entry->name = kName;
  entry->extensions = kExtensions;
  entry->description = kDescription;
  entry->mimeType = kMimeType;
  entry->readFormatsCount = sizeof kReadFormats / sizeof kReadFormats[0];
  entry->readFormats = kReadFormats;
  entry->writeFormatsCount = sizeof kWriteFormats / sizeof kWriteFormats[0];
  entry->writeFormats = kWriteFormats;
  entry->saveKind = kSaveKind;
  entry->fillParams = FillParams;
  handlers->probe = Probe;
  handlers->create = Create;
  handlers->close = Close;
  handlers->open = Open;
  handlers->readPageInfo = ReadPageInfo;
  handlers->decodePage = DecodePage;
  handlers->prepareSave = PrepareSave;
  handlers->save = Save;
  return ZB_RC_OK;
}

}  // namespace

// Depth as stored in the file, so the 15-bit type also answers 16. 0 marks a type that cannot be
// written, which EncodePage turns into kRcCannotWrite.
uint32_t BitsPerPixelOfImageType(uint32_t imageType) {
  switch (imageType) {
    case kTypeMono:
    case kTypeIndexed1: return 1;
    case kTypeIndexed4: return 4;
    case kTypeIndexed8: return 8;
    case kTypeHiColor15:
    case kTypeHiColor16: return 16;
    case kTypeTrueColor24: return 24;
    case kTypeTrueColor32: return 32;
    default: return 0;
  }
}

int32_t ZB_CALL FillParams(void* buffer, uint32_t size, uint32_t forOpening, const FormatEntry*) {
  if (forOpening) return Fill_FormatParameters(buffer, kOpenParams, sizeof kOpenParams / sizeof kOpenParams[0], size);
  return Fill_FormatParameters(buffer, kSaveParams, sizeof kSaveParams / sizeof kSaveParams[0], size);
}

// ---- Reading ---------------------------------------------------------------------------
int32_t ZB_CALL Probe(DSIO_* stream) {
  if (!stream) return FMT_PROBE_NO;
  // CheckHeader moves the stream and the position is not restored here, so a caller that goes on
  // reading has to seek back itself.
  const int32_t kind = CheckHeader(stream);
  if (kind == kCheckNotBitmap) return FMT_PROBE_NO;
  // A bitmap with a refused depth or compression is still recognised as one, but with the weaker
  // answer.
  return kind == kCheckUnsupported ? FMT_PROBE_POSSIBLE : FMT_PROBE_CERTAIN;
}

ZRESULT ZB_CALL Create(uint32_t mode, void** handle) {
  if (!handle) return ZB_RC_INVALID_ARG;
  *handle = nullptr;
  Context* c = static_cast<Context*>(MKallocI(sizeof(Context), 255));
  if (!c) return kRcOutOfMemory;
  // The zeroed headerRead matters: it tells ReadHeadersFor that no base is known yet.
  memset(c, 0, sizeof *c);
  c->tag = kContextTag;
  c->mode = mode;
  *handle = c;
  return ZB_RC_OK;
}

ZRESULT ZB_CALL Close(void* handle) {
  Context* c = AsContext(handle);
  if (!c) return kRcInvalidHandle;
  // Cleared before the block is released, so the memory no longer carries the mark that AsContext
  // looks for.
  c->tag = 0;
  MKfree(c);
  return ZB_RC_OK;
}

ZRESULT ZB_CALL Open(void* handle, DSIO_* stream, uint32_t* pageCount) {
  Context* c = AsContext(handle);
  if (!c) return kRcInvalidHandle;
  // The stream is noted but not read, so a damaged file is first reported by ReadPageInfo or
  // DecodePage. The page count is 1 for whatever is opened.
  c->stream = stream;
  if (pageCount) *pageCount = 1;
  return ZB_RC_OK;
}

ZRESULT ZB_CALL ReadPageInfo(void* handle, uint32_t pageIndex, DSIO_* stream, PageContent* page) {
  Context* c = AsContext(handle);
  if (!c) return kRcInvalidHandle;
  if (pageIndex != 0) return kRcBadPageIndex;
  if (!stream || !page || !page->params) return ZB_RC_INVALID_ARG;

  const int64_t start = stream->GetCurPos();
  // Drops the base of an earlier call, so ReadHeadersFor starts at the current position. The flag
  // also stays 0 if any step below fails.
  c->headerRead = 0;
  BmpInfo info;
  ZRESULT rc = ReadHeadersFor(c, stream, &info);
  stream->Seek(start, ZB_SEEK_SET, nullptr);  // the stream is put back whatever happened
  if (ZB_FAILED(rc)) return rc;

  FormatParamList* params = page->params;
  // The 12-byte core header has neither resolution nor compression fields. Such files report 72
  // dpi and get no compression parameter at all.
  const bool withInfoHeader = info.kind != kKindCore;
  rc = zorpi_ParamSetLong(params, FMT_KEY_FORMAT, int32_t(kFormatIdBmp));
  if (ZB_SUCCEEDED(rc)) rc = zorpi_ParamSetLong(params, kKeyType, info.kind);
  if (ZB_SUCCEEDED(rc)) rc = zorpi_ParamSetLong(params, kKeyBitsPerPixel, info.info.biBitCount);
  if (ZB_SUCCEEDED(rc)) rc = zorpi_ParamSetLong(params, FMT_KEY_DPIX, withInfoHeader ? DpiFromPelsPerMeter(info.info.biXPelsPerMeter) : 72);
  if (ZB_SUCCEEDED(rc)) rc = zorpi_ParamSetLong(params, FMT_KEY_DPIY, withInfoHeader ? DpiFromPelsPerMeter(info.info.biYPelsPerMeter) : 72);
  if (ZB_SUCCEEDED(rc) && withInfoHeader) {
    const uint32_t comp = info.info.biCompression;
    // Bit fields describe a pixel layout and not a packing, so they are reported as uncompressed,
    // like plain RGB.
    rc = zorpi_ParamSetLong(params, kKeyCompression, (comp == kBiRle8 || comp == kBiRle4) ? int32_t(kCompressionRunLength) : int32_t(kCompressionNone));
  }
  if (ZB_SUCCEEDED(rc)) rc = zorpi_ParamSetLong(params, FMT_KEY_IMAGE_TYPE, int32_t(ImageTypeOfBitCount(info.info.biBitCount)));
  if (ZB_FAILED(rc)) return kRcOutOfMemory;

  // The page: its format and size, and the palette (at most what the format holds).
  const uint32_t pageBits = info.pageFormat == PF_BILEVEL ? 1 : info.pageFormat == PF_INDEXED8 ? 8 : info.pageFormat == PF_RGB24 ? 24 : 32;
  // Pages of 24 and 32 bits get no palette even if the file stores one. The cap of 256 also keeps
  // the copy below inside info.palette.
  const uint32_t paletteRoom = info.pageFormat == PF_BILEVEL ? 2 : info.pageFormat == PF_INDEXED8 ? 256 : 0;
  const uint32_t paletteCount = info.paletteCount < paletteRoom ? info.paletteCount : paletteRoom;
  page->format = info.pageFormat;
  ZORPI_BITMAPINFOHEADER& bi = page->bitmapInfo;
  memset(&bi, 0, sizeof bi);
  bi.biSize = kInfoHeaderSize;
  bi.biWidth = int32_t(info.width);
  // The page reports the positive height. The sign survives in c->info, and DecodePage reads it
  // again from the file to decide about mirroring.
  bi.biHeight = int32_t(info.height);
  bi.biPlanes = 1;
  bi.biBitCount = uint16_t(pageBits);
  bi.biXPelsPerMeter = info.info.biXPelsPerMeter;
  bi.biYPelsPerMeter = info.info.biYPelsPerMeter;
  bi.biClrUsed = paletteCount;
  memset(page->palette, 0, sizeof page->palette);
  memcpy(page->palette, info.palette, paletteCount * sizeof(uint32_t));

  // Keep the headers in the handle for the decoder.
  uint8_t* fh = c->fileHeader;
  // Written field by field because the FileHeader struct has padding after type, while the kept
  // copy has the packed 14-byte layout of the file.
  PutLe16(fh, info.file.type);
  PutLe32(fh + 2, info.file.size);
  PutLe16(fh + 6, info.file.reserved1);
  PutLe16(fh + 8, info.file.reserved2);
  PutLe32(fh + 10, info.file.offBits);
  c->info = info.info;
  c->paletteCount = info.paletteCount;
  c->kind = info.kind;
  c->headerSize = info.headerSize;
  c->stream = stream;
  // Set last, once everything else is in place, because from here on DecodePage trusts c->base.
  c->headerRead = 1;
  return ZB_RC_OK;
}

ZRESULT ZB_CALL DecodePage(void* handle, uint32_t pageIndex, DSIO_* stream, PageContent* page, FormatOperationList* operations, DCallback_* progress) {
  Context* c = AsContext(handle);
  if (!c) return kRcInvalidHandle;
  if (pageIndex != 0) return kRcBadPageIndex;
  if (!stream || !page) return ZB_RC_INVALID_ARG;

  BmpInfo info;
  // The headers are read afresh, so DecodePage also works when ReadPageInfo was not called. In
  // that case the stream must stand at the first byte of the bitmap.
  ZRESULT rc = ReadHeadersFor(c, stream, &info);
  if (ZB_FAILED(rc)) return rc;
  DFrameBuffer* fb = page->frameBuffer;
  // The store was made by the library for the format and size readPageInfo reported.
  if (!fb || fb->GetWidth() != info.width || fb->GetHeight() != info.height) return ZB_RC_INVALID_ARG;

  const int32_t rowLength = int32_t(FileRowBytes(info.width, info.info.biBitCount));
  // The offset counts from the start of the bitmap, which need not be the start of the stream, so
  // base is added.
  rc = stream->Seek(c->base + int64_t(PixelDataOffset(info)), ZB_SEEK_SET, nullptr);
  if (ZB_FAILED(rc)) return rc;
  c->stream = stream;
  c->callback = progress;
  // ReadBmpInfo fills the masks for bit fields only, so for other compressions the decoder gets
  // null and not unset values.
  const uint32_t* masks = info.info.biCompression == kBiBitfields ? info.masks : nullptr;
  rc = BMPDecodeEx(info.info.biBitCount, info.width, info.height, stream, rowLength, fb, info.info.biCompression, masks, progress, 0, nullptr);
  if (ZB_FAILED(rc)) return rc;

  // Bitmaps carry no alpha we believe: a cleanly decoded 32-bit page is opaque.
  if (info.info.biBitCount == 32 && (rc >> 30) == 0) {
    // A non-failing result with one of its top two bits set skips this step. It reaches the caller
    // unchanged and the decoded alpha is left alone.
    rc = SetAllAlphaOpaque(fb);
    if (ZB_FAILED(rc)) return rc;
  }
  // The decoder is given the height without its sign, so the flip is queued as an operation for
  // the caller to apply. The list is therefore required for top-down files and may be null for
  // others.
  if (info.topDown) {
    if (!operations) return ZB_RC_INVALID_ARG;
    if (ZB_FAILED(zorpi_OperationAppend(operations, FMT_OP_MIRROR_VERTICAL, 0, 0.0, 0))) return kRcOutOfMemory;
  }
  return rc;
}

// ---- Writing ---------------------------------------------------------------------------
ZRESULT ZB_CALL PrepareSave(uint32_t pageCount, PageContent* const* pages, PageContent* const* targets, FormatOperationList* const* hints, uint32_t* flags) {
  // For each page, turns the image type and options in the target's parameters into the format,
  // size and palette that the page must be converted to. EncodePage later relies on these fields.
  // An error ends the loop, and targets already handled stay filled in. Hints and flags may be
  // null.
  if (pageCount == 0 || !pages || !targets) return kRcBadPageIndex;
  for (uint32_t i = 0; i < pageCount; ++i) {
    const PageContent* page = pages[i];
    PageContent* t = targets[i];
    if (!page || !t) return ZB_RC_INVALID_ARG;
    int32_t imageType = 0;
    GetLong(t, FMT_KEY_IMAGE_TYPE, &imageType);
    // A missing image type leaves 0 and is refused here. Numbers inside the range that the encoder
    // cannot write fall to the default case of the switch, with the same result code.
    if (imageType < 1 || imageType > 21) return kRcCannotWrite;
    const int32_t compression = CompressionOf(t);
    const bool indexed = imageType == int32_t(kTypeIndexed4) || imageType == int32_t(kTypeIndexed8);
    if (indexed && compression != int32_t(kCompressionNone) && compression != int32_t(kCompressionRunLength)) return kRcBadCompression;
    const bool gray = IsYes(t, kKeyGray), dither = IsYes(t, kKeyDither), alpha = IsYes(t, kKeyAlpha);
    FormatOperationList* hintList = hints ? hints[i] : nullptr;

    uint32_t format = 0, paletteCount = 0;
    bool fixedPalette = false;
    memset(t->palette, 0, sizeof t->palette);
    switch (imageType) {
      case kTypeMono:
        format = PF_BILEVEL;
        paletteCount = 2;
        // Entry 0 is black from the memset above, so only white has to be set.
        t->palette[1] = 0xFFFFFF;
        fixedPalette = true;
        break;
      case kTypeIndexed1:
        format = PF_BILEVEL;
        paletteCount = 2;  // computed by the conversion
        break;
      case kTypeIndexed4:
        format = PF_INDEXED8;
        paletteCount = 16;
        if (gray) {
          // Sixteen even steps from black to white: entry 8 is 0x888888 and entry 15 is 0xFFFFFF.
          for (uint32_t k = 0; k < 16; ++k) t->palette[k] = 0x111111u * k;
          fixedPalette = true;
        }
        break;
      case kTypeIndexed8:
        format = gray ? PF_GRAY8 : PF_INDEXED8;
        paletteCount = 256;
        break;
      case kTypeTrueColor24:
      case kTypeHiColor15:
      case kTypeHiColor16: format = gray ? PF_GRAY8 : PF_RGB24; break;
      case kTypeTrueColor32: format = gray ? (alpha ? PF_GRAYALPHA16 : PF_GRAY8) : PF_RGBA32; break;
      default: return kRcCannotWrite;
    }
    if (format == PF_GRAY8 || format == PF_GRAYALPHA16) {
      // Entry k is the gray level k, for example 0x808080 for 128. An 8-bit gray page is thus
      // stored as indices without changing its bytes. For deeper image types this palette does not
      // reach the file.
      for (uint32_t k = 0; k < 256; ++k) t->palette[k] = 0x010101u * k;
      paletteCount = 256;
    }
    t->format = format;
    ZORPI_BITMAPINFOHEADER& bi = t->bitmapInfo;
    bi.biSize = kInfoHeaderSize;
    bi.biWidth = page->bitmapInfo.biWidth;
    bi.biHeight = page->bitmapInfo.biHeight;
    bi.biPlanes = 1;
    // This is the depth of the converted page in memory, not of the file. A 4-bit image is held at
    // 8 bits per pixel and packed by the encoder, and a 16-bit one is held as 24-bit colour or
    // 8-bit gray.
    bi.biBitCount = uint16_t(format == PF_BILEVEL ? 1 : format == PF_GRAYALPHA16 ? 16 : format == PF_RGB24 ? 24 : format == PF_RGBA32 ? 32 : 8);
    bi.biCompression = 0;
    bi.biClrUsed = paletteCount;
    // Sent only for palettes filled in above as fixed. For the other indexed targets the
    // conversion computes the colours.
    if (fixedPalette && hintList && ZB_FAILED(zorpi_OperationAppend(hintList, FMT_HINT_PALETTE_MODE, 0, 0.0, 0))) return kRcOutOfMemory;
    // Run-length rows are written one after another from the bottom up, while a row source
    // delivers them top first. The encoder therefore needs the whole page in the target's frame
    // buffer.
    if (indexed && compression == int32_t(kCompressionRunLength) && flags) flags[i] = FMT_SAVE_WHOLE_PAGE;
    // Dithering is passed on for depths up to 8 bits. For deeper types the option is ignored
    // without an error.
    if (dither && BitsPerPixelOfImageType(uint32_t(imageType)) <= 8 && hintList && ZB_FAILED(zorpi_OperationAppend(hintList, FMT_HINT_DITHER_MODE, 1, 0.0, 0))) return kRcOutOfMemory;
  }
  return ZB_RC_OK;
}

namespace {

// The encoder proper, for one converted page; the progress is started by the caller.
ZRESULT EncodePage(DSIO* stream, const PageContent* t, const FormatRowSource* rows, DCallback_* progress) {
  int32_t imageType = 0;
  GetLong(t, FMT_KEY_IMAGE_TYPE, &imageType);
  const uint32_t bpp = BitsPerPixelOfImageType(uint32_t(imageType));
  if (bpp == 0) return kRcCannotWrite;
  bool runLength = false;
  if (imageType == int32_t(kTypeIndexed4) || imageType == int32_t(kTypeIndexed8)) {
    const int32_t comp = CompressionOf(t);
    if (comp != int32_t(kCompressionNone) && comp != int32_t(kCompressionRunLength)) return kRcCannotWrite;
    runLength = comp == int32_t(kCompressionRunLength);
  }
  if (t->bitmapInfo.biWidth <= 0 || t->bitmapInfo.biHeight <= 0) return ZB_RC_INVALID_ARG;
  const uint32_t width = uint32_t(t->bitmapInfo.biWidth), height = uint32_t(t->bitmapInfo.biHeight);
  const RowWorker worker = SelectRowWorker(t->format, bpp);
  // Run-length output has its own row encoders, so a missing worker matters for plain rows only.
  if (!worker && !runLength) return kRcCannotWrite;

  // Rounds the bits of a row up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 +
  // 31) >> 5 = 4 units, 16 bytes.
  const uint64_t rowLength = ((uint64_t(width) * bpp + 31) >> 5) << 2;
  if (rowLength > UINT32_MAX) return ZB_RC_INVALID_ARG;
  const uint64_t imageSize = rowLength * height;
  const uint64_t paletteBytes = bpp <= 8 ? (4ull << bpp) : 0;
  // Only 5-6-5 needs masks in the file. The 15-bit type is written as plain RGB, for which 5-5-5
  // is the standard 16-bit layout.
  const uint64_t maskBytes = imageType == int32_t(kTypeHiColor16) ? 12 : 0;
  const uint64_t fileSize = kHeadersSize + imageSize + paletteBytes + maskBytes;
  // Everything in front of the pixels: 54 + 1024 = 1078 for 8-bit images, 54 + 12 = 66 for 5-6-5
  // and 54 for 24-bit.
  const uint32_t offBits = uint32_t(fileSize - imageSize);

  int32_t dpiX = 0, dpiY = 0;
  const bool hasX = GetLong(t, FMT_KEY_DPIX, &dpiX), hasY = GetLong(t, FMT_KEY_DPIY, &dpiY);
  // If one resolution is missing it takes the value of the other. If both are missing, 0 is
  // stored.
  if (!hasX) dpiX = hasY ? dpiY : 0;
  if (!hasY) dpiY = hasX ? dpiX : 0;
  // An inch is 0.0254 m, so the factor is 10000 / 254: 72 dpi gives 720000 / 254 = 2834.6, stored
  // as 2835.
  const int32_t xPpm = MulDiv(dpiX, 10000, 254), yPpm = MulDiv(dpiY, 10000, 254);
  const uint32_t compression = imageType == int32_t(kTypeHiColor16) ? kBiBitfields : !runLength ? kBiRgb : bpp == 4 ? kBiRle4 : kBiRle8;

  const int64_t base = stream->GetCurPos();
  if (base < 0) return ZB_RC_FAILED;
  // Sets the size before any output, so a stream that cannot grow fails early. For run-length the
  // uncompressed size is an estimate that is corrected after the last row.
  ZRESULT rc = stream->SetNewSize(base + int64_t(fileSize));
  if (ZB_FAILED(rc)) return rc;

  uint8_t headers[kHeadersSize];
  // The final size of a run-length file is not known yet, so 0 is written now and the headers are
  // rewritten at the end. A size beyond 32 bits is stored as 0 too.
  BuildHeaders(headers, runLength || fileSize > UINT32_MAX ? 0 : uint32_t(fileSize), offBits, width, height, bpp, compression, 0, xPpm, yPpm);
  rc = WriteAll(stream, headers, kHeadersSize);
  if (ZB_FAILED(rc)) return rc;
  if (bpp <= 8) {
    const uint32_t entries = 1u << bpp;
    uint8_t palette[256 * 4] = {};
    // Entries past biClrUsed stay black, but the full table is still written because offBits was
    // computed for it. The fourth byte of an entry stays 0.
    for (uint32_t k = 0; k < entries && k < t->bitmapInfo.biClrUsed && k < 256; ++k) {
      const uint32_t q = t->palette[k];
      palette[4 * k] = uint8_t(q);
      palette[4 * k + 1] = uint8_t(q >> 8);
      palette[4 * k + 2] = uint8_t(q >> 16);
    }
    rc = WriteAll(stream, palette, 4ull * entries);
  } else if (maskBytes) {
    uint8_t m[12];
    // Red, green and blue in that order. They must match the shifts BuildRowTables uses for 5-6-5.
    PutLe32(m, 0xF800);
    PutLe32(m + 4, 0x07E0);
    PutLe32(m + 8, 0x001F);
    rc = WriteAll(stream, m, sizeof m);
  }
  if (ZB_FAILED(rc)) return rc;

  if (!runLength) {
    // Rows come top first and go to their bottom-up place.
    if (!rows || !rows->nextRow) return ZB_RC_INVALID_ARG;
    RowTables tables;
    // The tables are filled for 16-bit output only, as the other workers ignore that argument.
    if (bpp == 16) BuildRowTables(uint32_t(imageType), &tables);
    zb::Buffer line{size_t(rowLength)};
    if (!line) return kRcOutOfMemory;
    // The workers write pixel bytes only, so clearing the buffer once keeps the padding at the end
    // of each stored row at 0.
    memset(line.data(), 0, line.size());
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* src = nullptr;
      rc = rows->nextRow(rows->context, &src);
      if (ZB_FAILED(rc)) return rc;
      if (!src) return ZB_RC_FAILED;
      worker(src, line.data(), width, tables);
      // Turns the top-first order into the file's bottom-up order. With 3 rows of 16 bytes, row 0
      // goes to offBits + 32 and row 2 to offBits. The product is formed in 64 bits because it can
      // exceed 32.
      rc = stream->Seek(base + int64_t(offBits) + int64_t(uint64_t(height - 1 - y) * rowLength), ZB_SEEK_SET, nullptr);
      if (ZB_SUCCEEDED(rc)) rc = WriteAll(stream, line.data(), rowLength);
      if (ZB_FAILED(rc)) return rc;
      if (!TickProgress(progress)) return kRcCancelled;
    }
    return ZB_RC_OK;
  }

  // Run-length: the whole converted page is in the target's store; bottom row first,
  // each row encoded right after the one before.
  DFrameBuffer* fb = t->frameBuffer;
  // Both run-length encoders read one index per byte, so the store must have 8 bits per pixel for
  // 4-bit output as well.
  if (!fb || fb->GetWidth() != width || fb->GetHeight() != height || fb->GetBPP() != 8) return ZB_RC_INVALID_ARG;
  zb::Buffer encoded{size_t(RleRowBound(width))};
  if (!encoded) return kRcOutOfMemory;
  // The test comes before the decrement, so r runs from height - 1 down to 0 and the unsigned
  // counter does not wrap inside the loop.
  for (uint32_t r = height; r-- > 0;) {
    DBitsData bits{};
    ZRESULT lockRc = ZB_RC_OK;
    const uint8_t* src = fb->LockRow(r, ZB_LOCK_READ, &bits, &lockRc);
    if (!src) return ZB_FAILED(lockRc) ? lockRc : ZB_RC_FRAME_ACCESS;
    const size_t n = bpp == 4 ? EncodeRle4Row(src, width, encoded.data()) : EncodeRle8Row(src, width, encoded.data());
    // Unlocked before the write, so the error and cancel returns below leave no row locked.
    fb->UnlockRow(&bits);
    rc = WriteAll(stream, encoded.data(), n);
    if (ZB_FAILED(rc)) return rc;
    if (!TickProgress(progress)) return kRcCancelled;
  }
  const int64_t end = stream->GetCurPos();
  // Cuts off what the estimate reserved beyond the last encoded row.
  rc = stream->SetNewSize(end);
  if (ZB_FAILED(rc)) return rc;
  const uint64_t length = uint64_t(end - base);
  const uint64_t bitsSize = length - offBits;
  // Now the real sizes are known. An 8-bit image with 500 encoded bytes has length 1078 + 500 =
  // 1578 and image size 500. A value that does not fit 32 bits is stored as 0.
  BuildHeaders(headers, length > UINT32_MAX ? 0 : uint32_t(length), offBits, width, height, bpp, compression, bitsSize > UINT32_MAX ? 0 : uint32_t(bitsSize), xPpm, yPpm);
  rc = stream->Seek(base, ZB_SEEK_SET, nullptr);
  if (ZB_SUCCEEDED(rc)) rc = WriteAll(stream, headers, kHeadersSize);
  // Puts the stream back behind the last encoded byte, since rewriting the headers moved it to the
  // front.
  if (ZB_SUCCEEDED(rc)) rc = stream->Seek(end, ZB_SEEK_SET, nullptr);
  return rc;
}

}  // namespace

ZRESULT ZB_CALL Save(void* handle, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t pageCount, DCallback_* progress) {
  Context* c = AsContext(handle);
  if (!c) return kRcInvalidHandle;
  // The format holds one page, so only targets[0] and rows[0] are used, whatever the page count.
  if (pageCount == 0 || !targets || !targets[0]) return kRcBadPageIndex;
  if (!stream) return ZB_RC_INVALID_ARG;
  c->stream = stream;
  c->callback = progress;
  const PageContent* t = targets[0];
  // The total is the number of rows, matching the one tick per row in EncodePage. A height that is
  // not positive starts with 0 and is then refused there.
  StartProgress(progress, t->bitmapInfo.biHeight > 0 ? uint32_t(t->bitmapInfo.biHeight) : 0);
  // All the early returns of the encoder come back to this point, so a started progress is
  // finished on errors and on cancel too.
  const ZRESULT rc = EncodePage(stream, t, rows ? rows[0] : nullptr, progress);
  FinishProgress(progress);
  return rc;
}

}  // namespace zor::bmp

namespace zor {

ZRESULT ZB_CALL BmpModuleInfo(FormatModule* module, uint32_t) {
  if (!module) return ZB_RC_INVALID_ARG;
  // Checked before any field is stored, so a shorter record is refused untouched.
  if (module->size < ZORPI_MODULE_SIZE) return bmp::kRcRecordTooSmall;
  module->version = ZORPI_INTERFACE_VERSION;
  module->formatCount = 1;
  // The module has only constant tables and keeps its state in the handles, so setup and shutdown
  // share one function that does nothing.
  module->init = bmp::ModuleNothing;
  module->done = bmp::ModuleNothing;
  module->describe = bmp::Describe;
  return ZB_RC_OK;
}

}  // namespace zor
