// zorpiwic: PNG, JPEG, TIFF (multi-page), GIF (multi-frame) and ICO (read) through the
// Windows Imaging Component, as a format plug-in of zorlib40.
//
// Registration: fmt_GetDllInfo describes five formats; init makes sure the imaging
// component can be created on the calling thread (a system without it refuses the
// module, which then simply is not in the format list) and registers the plug-in's
// error texts under facility 112 ("FormatWic"); done unregisters them. Nothing of COM
// is held between calls: each handler that needs the component opens a COM scope of
// its own (wic_session.h).
//
// Handlers: probe, open and readPageInfo read the file's structure with the plug-in's
// own code (file_structure.h), never the component's; decodePage decodes through the
// component; prepareSave and save encode through it. TIFF adds insertPages,
// deletePages and movePages, which copy untouched pages without re-encoding them.
#include "wic_plugin.h"
#include "zorcodec40.h"

namespace zorwic {
namespace {

// ---- Texts -------------------------------------------------------------------------
#define ZW(s) L##s
// This table and those below sized by kKindCount are indexed by the value of Kind, so their rows
// must keep the order of that enum: PNG, JPEG, TIFF, GIF, ICO.
const zb_wchar* const kNames[kKindCount] = {ZW("PNG - Portable Network Graphics"), ZW("JPEG - JPEG File Interchange Format"), ZW("TIFF - Tagged Image File Format"),
                                            ZW("GIF - Graphics Interchange Format"), ZW("ICO - Windows Icon")};
// Patterns of one format are separated by semicolons. Cursors are listed with icons because
// ProbeIco accepts directory type 2 as well as type 1.
const zb_wchar* const kExtensions[kKindCount] = {ZW("*.png"), ZW("*.jpg;*.jpeg;*.jpe;*.jfif"), ZW("*.tif;*.tiff"), ZW("*.gif"), ZW("*.ico;*.cur")};
const zb_wchar* const kDescriptions[kKindCount] = {ZW("Portable Network Graphics Files"), ZW("JPEG Files"), ZW("Tagged Image Files"), ZW("Graphics Interchange Format Files"),
                                                   ZW("Windows Icon Files")};
const zb_wchar* const kMimeTypes[kKindCount] = {ZW("image/png"), ZW("image/jpeg"), ZW("image/tiff"), ZW("image/gif"), ZW("image/x-icon")};
#undef ZW
// These codes do two jobs: Describe hands them out as entry ids, from which KindOfEntry finds the
// kind again, and ReadPageInfo reports them as the page's format parameter. They must therefore
// stay distinct.
const uint32_t kIds[kKindCount] = {ZORPI_FOURCC('P', 'N', 'G', ' '), ZORPI_FOURCC('J', 'P', 'E', 'G'), ZORPI_FOURCC('T', 'I', 'F', 'F'), ZORPI_FOURCC('G', 'I', 'F', ' '),
                                   ZORPI_FOURCC('I', 'C', 'O', ' ')};

// Error texts of the plug-in's own codes (those below 10000 have the runtime's texts).
const ZB_ERROR_ENTRY kMessages[] = {
    {kRcInvalidPageFormat, "Invalid page format"},
    {kRcBadFileData, "Bad file data"},
    {kRcImageTooLarge, "Image is too large"},
    {kRcImageTooSmall, "Image is too small"},
    {kRcWicUnavailable, "Windows Imaging Component not available"},
    {kRcWicFailed, "Windows Imaging Component error"},
};

// ---- Image type tables ---------------------------------------------------------------
// PageFormat -> image type to save such a page with; image types a format cannot write
// -> the type used instead.
const FormatTypePair kReadPngTiff[] = {{1, 2}, {2, 9}, {3, 9}, {4, 21}, {5, 16}, {6, 21}};
// Types 1, 2, 5, 9, 16 and 21 are missing because they are written as they are; they are the ones
// kPngTypes and kTiffTypes offer. A type added there must be taken out here.
const FormatTypePair kWritePngTiff[] = {{3, 5}, {4, 5}, {6, 9}, {7, 9}, {8, 9}, {10, 9}, {11, 9}, {12, 9}, {17, 16}, {18, 16}, {19, 16}, {20, 16}};
const FormatTypePair kReadJpeg[] = {{1, 16}, {2, 16}, {3, 16}, {4, 16}, {5, 16}, {6, 16}};
// JPEG has one writable type, 16, so each type listed here leads to it. Grayscale is chosen by a
// parameter of that type and not by a type of its own.
const FormatTypePair kWriteJpeg[] = {{1, 16}, {2, 16}, {3, 16}, {4, 16}, {5, 16}, {6, 16}, {7, 16}, {8, 16}, {9, 16}, {10, 16}, {11, 16}, {12, 16}, {17, 16}, {18, 16}, {19, 16}, {20, 16}, {21, 16}};
const FormatTypePair kReadGif[] = {{1, 2}, {2, 9}, {3, 9}, {4, 9}, {5, 9}, {6, 9}};
// GIF writes types 2, 5 and 9 directly. Mono becomes 1-bit indexed, types 3 and 4 become 4-bit,
// and the deeper ones, true colour included, come down to 8-bit indexed.
const FormatTypePair kWriteGif[] = {{1, 2}, {3, 5}, {4, 5}, {6, 9}, {7, 9}, {8, 9}, {10, 9}, {11, 9}, {12, 9}, {16, 9}, {17, 9}, {18, 9}, {19, 9}, {20, 9}, {21, 9}};
// ICO is read only here, but a loaded icon page can still be saved in another format, and 32-bit
// colour is the type suggested for it.
const FormatTypePair kReadIco[] = {{1, 21}, {2, 21}, {3, 21}, {4, 21}, {5, 21}, {6, 21}};

// One row per kind, copied field by field into the format entry by Describe. The counts travel
// with the pointers because the tables have no end mark.
struct TypeTables {
  const FormatTypePair* read;
  uint32_t readCount;
  const FormatTypePair* write;
  uint32_t writeCount;
  uint32_t saveKind;  // 0: not writable
};
// Expands to two initializers, the pointer and its element count. It needs a real array, so the
// ICO row spells out its null pointer and zero count.
#define TABLE(a) a, uint32_t(sizeof(a) / sizeof((a)[0]))
const TypeTables kTypeTables[kKindCount] = {
    {TABLE(kReadPngTiff), TABLE(kWritePngTiff), kTypeTrueColor32}, {TABLE(kReadJpeg), TABLE(kWriteJpeg), kTypeTrueColor24},
    {TABLE(kReadPngTiff), TABLE(kWritePngTiff), kTypeTrueColor32}, {TABLE(kReadGif), TABLE(kWriteGif), kTypeIndexed8},
    {TABLE(kReadIco), nullptr, 0, 0},
};
#undef TABLE

// ---- Parameter descriptions ------------------------------------------------------------
using Value = ::FormatParameterValue;
using Param = ::FormatParameter;
#define COUNT(a) uint32_t(sizeof(a) / sizeof((a)[0]))

// Builds a parameter whose value comes from a fixed list. The default is one of the values and not
// a position: 16 in kTypeOpen means the 24-bit type. The trailing zeros are the bounds, which only
// Range fills.
constexpr Param List(uint32_t key, const char* name, int32_t def, const Value* values, uint32_t count, uint32_t kind = ZC_KIND_TEXT_LIST) {
  return Param{key, kind, name, def, count, 0.0, nullptr, values, 0, 0, 0.0, 0.0};
}
// Builds a whole-number parameter limited by lo and hi. It has no value list, so the count is 0
// and the pointer null; the default has to lie between the bounds.
constexpr Param Range(uint32_t key, const char* name, int32_t def, int32_t lo, int32_t hi) { return Param{key, ZC_KIND_LONG_RANGE, name, def, 0, 0.0, nullptr, nullptr, lo, hi, 0.0, 0.0}; }

// The fields of a value are the number stored, the count of sub-parameters, a floating-point slot
// unused here, the text shown, and the sub-parameters themselves.
const Value kNoYes[] = {{0, 0, 0.0, "No", nullptr}, {1, 0, 0.0, "Yes", nullptr}};
const Param kGray = List(kKeyGray, "Grayscale", 0, kNoYes, 2);
const Param kDither = List(kKeyDither, "Dither", 0, kNoYes, 2);
// The default of 72 is only part of the description. ReadPageInfo sets the resolution keys just
// when the file states a resolution, so a page without one does not report 72.
const Param kDpiX = Range(FMT_KEY_DPIX, "X-DPI", 72, 1, 65535);
const Param kDpiY = Range(FMT_KEY_DPIY, "Y-DPI", 72, 1, 65535);

// Image types as a loaded file reports them.
const Value kTypesOpen[] = {{1, 0, 0.0, "1 (Mono)", nullptr},    {2, 0, 0.0, "1 (Indexed)", nullptr},      {5, 0, 0.0, "4 (Indexed)", nullptr},
                            {9, 0, 0.0, "8 (Indexed)", nullptr}, {16, 0, 0.0, "24 (True-Color)", nullptr}, {21, 0, 0.0, "32 (True-Color)", nullptr}};
// Shared by the opening lists of all five formats, which copy it. An image type that a structure
// reader starts to report has to be added to kTypesOpen too.
const Param kTypeOpen = List(FMT_KEY_IMAGE_TYPE, "Image Type", 16, kTypesOpen, COUNT(kTypesOpen));

// PNG
const Param kSubGray[] = {kGray};
// The sub-parameter count is written by hand and must equal the length of the array beside it.
// Grayscale is offered for types 9 and 16 only.
const Value kPngTypes[] = {{1, 0, 0.0, "1 (Mono)", nullptr},          {2, 0, 0.0, "1 (Indexed)", nullptr},           {5, 0, 0.0, "4 (Indexed)", nullptr},
                           {9, 1, 0.0, "8 (Indexed)", kSubGray},      {16, 1, 0.0, "24 (True-Color)", kSubGray},     {21, 0, 0.0, "32 (True-Color)", nullptr}};
const Value kFilters[] = {{0, 0, 0.0, "Default", nullptr}, {1, 0, 0.0, "None", nullptr},  {2, 0, 0.0, "Sub", nullptr},      {3, 0, 0.0, "Up", nullptr},
                          {4, 0, 0.0, "Average", nullptr}, {5, 0, 0.0, "Paeth", nullptr}, {6, 0, 0.0, "Adaptive", nullptr}};
const Value kSampleBits[] = {{1, 0, 0.0, "1", nullptr}, {2, 0, 0.0, "2", nullptr}, {4, 0, 0.0, "4", nullptr}, {8, 0, 0.0, "8", nullptr}, {16, 0, 0.0, "16", nullptr}};
// The opening list describes what a loaded file can report, the saving list what a user can
// choose. That is why bits per channel stands only here and the filter only in kPngSave.
const Param kPngOpen[] = {kTypeOpen, List(kKeyInterlace, "Interlaced", 0, kNoYes, 2), List(kKeyBitsPerChannel, "Bits Per Channel", 8, kSampleBits, COUNT(kSampleBits), ZC_KIND_NUMBER_LIST_SUB),
                          kDpiX, kDpiY, kGray};
const Param kPngSave[] = {List(FMT_KEY_IMAGE_TYPE, "Image type", 21, kPngTypes, COUNT(kPngTypes), ZC_KIND_TEXT_LIST_SUB), List(kKeyInterlace, "Interlaced", 0, kNoYes, 2),
                          List(kKeyFilter, "Filter", 0, kFilters, COUNT(kFilters)), kDpiX, kDpiY};

// JPEG
const Value kSubsamplings[] = {{0, 0, 0.0, "Default", nullptr}, {1, 0, 0.0, "4:2:0", nullptr}, {2, 0, 0.0, "4:2:2", nullptr}, {3, 0, 0.0, "4:4:4", nullptr}, {4, 0, 0.0, "4:4:0", nullptr}};
const Value kJpegTypes[] = {{16, 1, 0.0, "24 (True-Color)", kSubGray}};
// The page reader adds an orientation only for the values 2 to 8, so the default of 1 fits a file
// that has none or an invalid one.
const Param kJpegOpen[] = {kTypeOpen, List(kKeyProgressive, "Progressive", 0, kNoYes, 2), List(kKeySubsampling, "Subsampling", 0, kSubsamplings, COUNT(kSubsamplings)), kDpiX, kDpiY, kGray,
                           Range(kKeyOrientation, "Orientation", 1, 1, 8)};
// Quality and subsampling belong to the format as a whole, so they stand beside the image type.
// Grayscale hangs below the type, in kJpegTypes.
const Param kJpegSave[] = {List(FMT_KEY_IMAGE_TYPE, "Image type", 16, kJpegTypes, COUNT(kJpegTypes), ZC_KIND_TEXT_LIST_SUB), Range(kKeyQuality, "Quality", 90, 1, 100),
                           List(kKeySubsampling, "Subsampling", 0, kSubsamplings, COUNT(kSubsamplings)), kDpiX, kDpiY};

// TIFF
const Value kCompressionsOpen[] = {{1, 0, 0.0, "None", nullptr},    {2, 0, 0.0, "CCITT RLE", nullptr},      {3, 0, 0.0, "CCITT Group 3", nullptr},
                                   {4, 0, 0.0, "CCITT Group 4", nullptr}, {5, 0, 0.0, "LZW", nullptr},     {6, 0, 0.0, "JPEG (old)", nullptr},
                                   {7, 0, 0.0, "JPEG", nullptr},    {8, 0, 0.0, "Deflate/ZIP", nullptr},    {32773, 0, 0.0, "PackBits", nullptr}};
// CCITT Group 4 codes two-level pictures only, so it is offered for the mono type and left out of
// kCompressions, which serves the other types.
const Value kCompressionsMono[] = {{1, 0, 0.0, "None", nullptr}, {5, 0, 0.0, "LZW", nullptr}, {8, 0, 0.0, "Deflate/ZIP", nullptr}, {4, 0, 0.0, "CCITT Group 4", nullptr}};
const Value kCompressions[] = {{1, 0, 0.0, "None", nullptr}, {5, 0, 0.0, "LZW", nullptr}, {8, 0, 0.0, "Deflate/ZIP", nullptr}};
// A default must occur in its own list: 4 is valid here, while the lists built on kCompressions
// use 5, LZW.
const Param kSubTiffMono[] = {List(kKeyCompression, "Compression", 4, kCompressionsMono, COUNT(kCompressionsMono))};
const Param kSubTiff[] = {List(kKeyCompression, "Compression", 5, kCompressions, COUNT(kCompressions))};
const Param kSubTiffGray[] = {List(kKeyCompression, "Compression", 5, kCompressions, COUNT(kCompressions)), kGray};
// Compression depends on the image type, so it is a sub-parameter of each type and not an entry of
// kTiffSave. The 8-bit and 24-bit types carry two sub-parameters, compression and grayscale.
const Value kTiffTypes[] = {{1, 1, 0.0, "1 (Mono)", kSubTiffMono},       {2, 1, 0.0, "1 (Indexed)", kSubTiff},          {5, 1, 0.0, "4 (Indexed)", kSubTiff},
                            {9, 2, 0.0, "8 (Indexed)", kSubTiffGray},    {16, 2, 0.0, "24 (True-Color)", kSubTiffGray}, {21, 1, 0.0, "32 (True-Color)", kSubTiff}};
const Param kTiffOpen[] = {kTypeOpen, List(kKeyCompression, "Compression", 1, kCompressionsOpen, COUNT(kCompressionsOpen)), kDpiX, kDpiY, kGray,
                           Range(kKeyOrientation, "Orientation", 1, 1, 8)};
const Param kTiffSave[] = {List(FMT_KEY_IMAGE_TYPE, "Image type", 21, kTiffTypes, COUNT(kTiffTypes), ZC_KIND_TEXT_LIST_SUB), kDpiX, kDpiY};

// GIF
const Param kSubDither[] = {kDither};
const Value kGifTypes[] = {{2, 1, 0.0, "1 (Indexed)", kSubDither}, {5, 1, 0.0, "4 (Indexed)", kSubDither}, {9, 1, 0.0, "8 (Indexed)", kSubDither}};
// The upper bounds follow the file's fields: position and delay are 16-bit numbers, and disposal
// is a 3-bit field that OpenGif keeps unchanged, so 4 to 7 can appear.
const Param kGifOpen[] = {kTypeOpen, Range(kKeyLeft, "Left", 0, 0, 65535), Range(kKeyTop, "Top", 0, 0, 65535), Range(kKeyDelay, "Delay", 0, 0, 65535), Range(kKeyDisposal, "Disposal", 0, 0, 7)};
const Param kGifSave[] = {List(FMT_KEY_IMAGE_TYPE, "Image type", 9, kGifTypes, COUNT(kGifTypes), ZC_KIND_TEXT_LIST_SUB)};

// ICO
const Param kIcoOpen[] = {kTypeOpen, Range(kKeyBitsPerPixel, "Bits Per Pixel", 32, 1, 32)};

struct ParamTables {
  const Param* open;
  uint32_t openCount;
  const Param* save;
  uint32_t saveCount;
};
// The same order as Kind again. ICO has no saving list, and its count of 0 goes with the null
// pointer.
const ParamTables kParams[kKindCount] = {
    {kPngOpen, COUNT(kPngOpen), kPngSave, COUNT(kPngSave)},     {kJpegOpen, COUNT(kJpegOpen), kJpegSave, COUNT(kJpegSave)},
    {kTiffOpen, COUNT(kTiffOpen), kTiffSave, COUNT(kTiffSave)}, {kGifOpen, COUNT(kGifOpen), kGifSave, COUNT(kGifSave)},
    {kIcoOpen, COUNT(kIcoOpen), nullptr, 0},
};

// Turns the entry's id back into a kind. A null entry or an unknown id gives PNG, so the result
// can index kParams without a further check.
Kind KindOfEntry(const FormatEntry* entry) {
  for (uint32_t k = 0; k < kKindCount; ++k)
    if (entry && entry->id == kIds[k]) return Kind(k);
  return Kind::Png;
}

// One callback serves all the formats: the entry passed in selects the row, and forOpening selects
// between the loading and the saving list. Its result is whatever Fill_FormatParameters returns
// for the buffer size given.
int32_t ZB_CALL FillParams(void* buffer, uint32_t size, uint32_t forOpening, const FormatEntry* entry) {
  const ParamTables& t = kParams[uint32_t(KindOfEntry(entry))];
  if (forOpening) return Fill_FormatParameters(buffer, t.open, t.openCount, size);
  return Fill_FormatParameters(buffer, t.save, t.saveCount, size);
}

// ---- Handlers, one set per format ------------------------------------------------------
template <Kind K>
int32_t ZB_CALL Probe(DSIO_* stream) {
  // Probing happens without a handle, so the kind has to come from the template argument. A null
  // stream counts as no match.
  return stream ? ProbeKind(K, ByteReader(stream)) : FMT_PROBE_NO;
}

// Stores the template's kind in the handle. From then on Open, ReadPageInfo and the decoders take
// it from there, which is why they need no template.
template <Kind K>
ZRESULT ZB_CALL Create(uint32_t mode, void** out) {
  if (!out) return kRcInvalidArg;
  *out = nullptr;
  // The mode is checked after the output is cleared, so a refused call leaves a null handle behind
  // and not an old pointer.
  if (mode != FMT_CREATE_READ && mode != FMT_CREATE_WRITE) return kRcInvalidArg;
  Handle* h = New<Handle>();
  if (!h) return kRcOutOfMemory;
  h->mode = mode;
  h->kind = K;
  *out = h;
  return ZB_RC_OK;
}

ZRESULT ZB_CALL Close(void* handle) {
  Handle* h = AsHandle(handle);
  if (!h) return kRcInvalidArg;
  // The mark that AsHandle looks for is wiped before the memory is given back.
  h->tag = 0;
  Delete(h);
  return ZB_RC_OK;
}

ZRESULT ZB_CALL Open(void* handle, DSIO_* stream, uint32_t* pageCount) {
  Handle* h = AsHandle(handle);
  if (!h || !stream) return kRcInvalidArg;
  // Both flags drop before the new stream is read. If reading fails, the handle counts as not
  // opened, and page requests are refused instead of being answered from a half-filled structure.
  h->opened = false;
  h->gif.valid = false;
  ZRESULT rc = OpenStructure(h->kind, ByteReader(stream), &h->file);
  if (ZB_FAILED(rc)) return rc;
  h->opened = true;
  // The caller may pass null for the count. On failure it is left untouched.
  if (pageCount) *pageCount = h->file.pageCount;
  return ZB_RC_OK;
}

ZRESULT ZB_CALL ReadPageInfo(void* handle, uint32_t index, DSIO_* stream, PageContent* page) {
  Handle* h = AsHandle(handle);
  if (!h || !stream || !page || !page->params) return kRcInvalidArg;
  // The handle must have been opened successfully first, since the page is read with offsets and
  // counts that Open stored in h->file.
  if (!h->opened || index >= h->file.pageCount) return kRcBadPageIndex;
  PageInfo info;
  ZRESULT rc = ReadPageStructure(h->file, ByteReader(stream), index, &info);
  if (ZB_FAILED(rc)) return rc;
  FormatParamList* params = page->params;
  // From here each step runs only if the one before succeeded, so the first failure skips the
  // remaining parameters and reaches the single test after the loop.
  rc = zorpi_ParamSetLong(params, FMT_KEY_FORMAT, int32_t(kIds[uint32_t(h->kind)]));
  if (ZB_SUCCEEDED(rc)) rc = zorpi_ParamSetLong(params, FMT_KEY_IMAGE_TYPE, int32_t(info.imageType));
  // Zero means that the file does not state a resolution, so the key is left out and not set to 0.
  if (ZB_SUCCEEDED(rc) && info.dpiX > 0) rc = zorpi_ParamSetLong(params, FMT_KEY_DPIX, info.dpiX);
  if (ZB_SUCCEEDED(rc) && info.dpiY > 0) rc = zorpi_ParamSetLong(params, FMT_KEY_DPIY, info.dpiY);
  for (uint32_t i = 0; i < info.paramCount && ZB_SUCCEEDED(rc); ++i) rc = zorpi_ParamSetLong(params, info.params[i].key, info.params[i].value);
  if (ZB_FAILED(rc)) return kRcOutOfMemory;
  page->format = info.format;
  ZORPI_BITMAPINFOHEADER& bi = page->bitmapInfo;
  memset(&bi, 0, sizeof bi);
  bi.biSize = 40;
  bi.biWidth = int32_t(info.width);
  // A positive height means bottom-up rows in a Windows bitmap header.
  bi.biHeight = int32_t(info.height);
  bi.biPlanes = 1;
  bi.biBitCount = uint16_t(BitsOfPageFormat(info.format));
  // Resolution in the header too, as pixels per metre (dpi / 0.0254, to nearest).
  bi.biXPelsPerMeter = info.dpiX > 0 ? int32_t((int64_t(info.dpiX) * 10000 + 127) / 254) : 0;
  // The fraction is dpi / 0.0254 in whole numbers, with 127 added as half the divisor. For 96 dpi,
  // (960000 + 127) / 254 gives 3780. The 64-bit product keeps a large dpi from overflowing before
  // the division.
  bi.biYPelsPerMeter = info.dpiY > 0 ? int32_t((int64_t(info.dpiY) * 10000 + 127) / 254) : 0;
  bi.biClrUsed = info.paletteCount;
  memcpy(page->palette, info.palette, sizeof page->palette);
  if (info.transparentIndex >= 0) {
    // Palette values have blue in the low byte and the colour value has red there, so the two swap
    // places. Entry 5 with the value 0x00FF8000 becomes 0x050080FF. Without a transparent index
    // the caller's field is not touched.
    const uint32_t q = info.palette[info.transparentIndex];
    // Colour values: red in the low byte; an indexed page's index in the top byte.
    page->transparentColor = (uint32_t(info.transparentIndex) << 24) | ((q >> 16) & 0xFF) | (q & 0xFF00) | ((q & 0xFF) << 16);
  }
  return ZB_RC_OK;
}

ZRESULT ZB_CALL DecodePageHandler(void* handle, uint32_t index, DSIO_* stream, PageContent* page, FormatOperationList*, DCallback_* progress) {
  Handle* h = AsHandle(handle);
  if (!h) return kRcInvalidArg;
  // The index refers to the file as it was last opened through this handle.
  if (!h->opened || index >= h->file.pageCount) return kRcBadPageIndex;
  return DecodePage(h, index, stream, page, progress);
}

// GIF frames build on each other: decoding them all in one call walks the animation
// once. Declaring it also makes the format multi-page, so saving writes every frame.
ZRESULT ZB_CALL DecodeAllHandler(void* handle, uint32_t count, DSIO_* stream, PageContent* const* pages, FormatOperationList* const*, DCallback_* progress) {
  Handle* h = AsHandle(handle);
  if (!h || !pages) return kRcInvalidArg;
  if (!h->opened) return kRcBadPageIndex;
  if (progress) zb_Cb_Start(progress, count, 1);
  ZRESULT rc = ZB_RC_OK;
  for (uint32_t i = 0; i < count && ZB_SUCCEEDED(rc); ++i) {
    // The place in the list need not be the page's number in the file; sourceIndex holds that
    // number. It is signed, so negative values are refused before the cast.
    const PageContent* page = pages[i];
    if (!page || page->sourceIndex < 0 || uint32_t(page->sourceIndex) >= h->file.pageCount) rc = kRcBadPageIndex;
    else rc = DecodePage(h, uint32_t(page->sourceIndex), stream, pages[i], nullptr);
    // Progress advances by one per page, which is why DecodePage gets no callback of its own. A
    // tick that returns false ends the loop with the cancelled code.
    if (ZB_SUCCEEDED(rc) && progress && !zb_Cb_Tick(progress, 1)) rc = kRcCancelled;
  }
  // Runs after a failure or a cancel too, so that each start has its finish.
  if (progress) zb_Cb_Finish(progress);
  return rc;
}

// No handle is passed when a save is prepared, so the kind is fixed by the template argument.
template <Kind K>
ZRESULT ZB_CALL PrepareSaveHandler(uint32_t count, PageContent* const* pages, PageContent* const* targets, FormatOperationList* const* hints, uint32_t* flags) {
  return PrepareSave(K, count, pages, targets, hints, flags);
}

template <Kind K>
ZRESULT ZB_CALL SaveHandler(void* handle, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t count, DCallback_* progress) {
  // The handle is only checked for validity. The kind comes from the template, and no opened file
  // is needed, so a handle made for writing will do.
  if (!AsHandle(handle)) return kRcInvalidArg;
  return Save(K, stream, targets, rows, count, progress);
}

// This and the next two handlers are set for TIFF only. They work on the stream and do not touch
// h->file, so the handle keeps describing the pages as they were until Open is called again.
ZRESULT ZB_CALL InsertPagesHandler(void* handle, uint32_t position, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t count, DCallback_* progress) {
  if (!AsHandle(handle)) return kRcInvalidArg;
  return InsertTiffPages(position, stream, targets, rows, count, progress);
}

ZRESULT ZB_CALL DeletePagesHandler(void* handle, uint32_t first, uint32_t count, DSIO_* stream, DCallback_* progress) {
  if (!AsHandle(handle)) return kRcInvalidArg;
  return DeleteTiffPages(first, count, stream, progress);
}

ZRESULT ZB_CALL MovePagesHandler(void* handle, uint32_t first, uint32_t count, uint32_t target, DSIO_* stream, DCallback_* progress) {
  if (!AsHandle(handle)) return kRcInvalidArg;
  return MoveTiffPages(first, count, target, stream, progress);
}

// Takes the addresses of the handlers made for one kind. For a format that cannot be saved, the
// save fields keep whatever the caller put there.
template <Kind K>
void SetHandlers(FormatHandlers* h, bool writable) {
  h->probe = &Probe<K>;
  h->create = &Create<K>;
  h->close = &Close;
  h->open = &Open;
  h->readPageInfo = &ReadPageInfo;
  h->decodePage = &DecodePageHandler;
  if (!writable) return;
  h->prepareSave = &PrepareSaveHandler<K>;
  h->save = &SaveHandler<K>;
}

ZRESULT ZB_CALL Describe(uint32_t index, FormatEntry* entry, FormatHandlers* handlers, VectorPageHandlers* pageHandlers) {
  if (index >= kKindCount) return kRcBadPageIndex;
  // The caller states the size of each record. All three are checked before the first write, so a
  // record that is too small is refused without being changed.
  if (!entry || !handlers || !pageHandlers || entry->size < ZORPI_ENTRY_SIZE || handlers->size < ZORPI_HANDLERS_SIZE || pageHandlers->size < ZORPI_VECTOR_HANDLERS_SIZE)
    return kRcRecordTooSmall;
  const Kind kind = Kind(index);
  // The texts and tables are handed out as pointers to constants of this module, so they last only
  // while it is loaded.
  entry->id = kIds[index];
  entry->name = kNames[index];
  entry->extensions = kExtensions[index];
  entry->description = kDescriptions[index];
  entry->mimeType = kMimeTypes[index];
  entry->fillParams = &FillParams;
  const TypeTables& t = kTypeTables[index];
  entry->readFormats = t.read;
  entry->readFormatsCount = t.readCount;
  entry->writeFormats = t.write;
  entry->writeFormatsCount = t.writeCount;
  entry->saveKind = t.saveKind;
  switch (kind) {
    case Kind::Png: SetHandlers<Kind::Png>(handlers, true); break;
    case Kind::Jpeg: SetHandlers<Kind::Jpeg>(handlers, true); break;
    case Kind::Tiff:
      // Editing pages in place is added on top of the common set, for TIFF alone.
      SetHandlers<Kind::Tiff>(handlers, true);
      handlers->insertPages = &InsertPagesHandler;
      handlers->deletePages = &DeletePagesHandler;
      handlers->movePages = &MovePagesHandler;
      break;
    case Kind::Gif:
      SetHandlers<Kind::Gif>(handlers, true);
      handlers->decodeAll = &DecodeAllHandler;
      break;
    case Kind::Ico: SetHandlers<Kind::Ico>(handlers, false); break;
  }
  return ZB_RC_OK;
}

// The component must be creatable, or the module is refused.
ZRESULT ZB_CALL Init(FormatModule*) {
  {
    // The inner block ends the COM scope before the texts are registered, so nothing of COM
    // outlasts the call.
    ComScope com;
    if (!com.Usable()) return kRcWicUnavailable;
    // Declared after the scope and therefore destroyed before it: the factory has to go while COM
    // is still usable. It is made only to prove that it can be made.
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CreateImagingFactory(factory.Out()))) return kRcWicUnavailable;
  }
  // Comes last, so a refused module has registered nothing that would need to be undone.
  RegisterFacilityErrorInfo(kFacility, kMessages, COUNT(kMessages), "FormatWic");
  return ZB_RC_OK;
}

ZRESULT ZB_CALL Done(FormatModule*) {
  UnRegisterFacilityErrorInfo(kFacility);
  return ZB_RC_OK;
}

}  // namespace

// Gives null for a null pointer or a wrong tag, and the handlers turn that into an
// invalid-argument code. The tag is read through the pointer, so it must point to readable memory.
Handle* AsHandle(void* handle) {
  Handle* h = static_cast<Handle*>(handle);
  return h && h->tag == kHandleTag ? h : nullptr;
}

}  // namespace zorwic

// The module's entry point. It only fills in the record; the real work starts when the host calls
// init, and describe for the indexes from 0 to formatCount - 1.
ZORPI_EXPORT ZRESULT ZB_CALL fmt_GetDllInfo(FormatModule* module, uint32_t) {
  if (!module || module->size < ZORPI_MODULE_SIZE) return zorwic::kRcRecordTooSmall;
  module->version = ZORPI_INTERFACE_VERSION;
  module->formatCount = zorwic::kKindCount;
  module->init = &zorwic::Init;
  module->done = &zorwic::Done;
  module->describe = &zorwic::Describe;
  return ZB_RC_OK;
}
