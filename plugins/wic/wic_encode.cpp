// Saving through the imaging component's encoders, and the TIFF page edits.
//
// prepareSave turns each page's image type ('ITYP') and options into the target the
// library converts the page into; save hands the converted rows to the encoder in the
// matching pixel layout with the options the encoder takes (PNG interlace and filter,
// JPEG quality and chroma subsampling, TIFF compression). Inserting TIFF pages encodes
// the new pages into a TIFF in memory and then splices directories (tiff_edit.cpp).
#include "tiff_structure.h"
#include "wic_plugin.h"

#include <oleauto.h>

namespace zorwic {
namespace {

bool GetLong(const PageContent* c, uint32_t key, int32_t* v) { return c->params && zorpi_ParamGetLong(c->params, key, v); }
int32_t LongOr(const PageContent* c, uint32_t key, int32_t fallback) {
  int32_t v = fallback;
  GetLong(c, key, &v);
  return v;
}

ZRESULT AppendHint(FormatOperationList* list, uint32_t code, int32_t value) {
  if (!list) return ZB_RC_OK;
  return ZB_FAILED(zorpi_OperationAppend(list, code, value, 0.0, 0)) ? kRcOutOfMemory : ZB_RC_OK;
}

void SetTarget(PageContent* t, const PageContent* page, uint32_t format, uint32_t paletteCount) {
  t->format = format;
  ZORPI_BITMAPINFOHEADER& bi = t->bitmapInfo;
  bi.biSize = 40;
  bi.biWidth = page->bitmapInfo.biWidth;
  bi.biHeight = page->bitmapInfo.biHeight;
  bi.biPlanes = 1;
  bi.biBitCount = uint16_t(BitsOfPageFormat(format));
  bi.biCompression = 0;
  bi.biClrUsed = paletteCount;
}

// A palette target keeps the page's own palette when the page has one that fits, so
// indices survive the save; otherwise the library computes one of `count` entries.
ZRESULT PaletteTarget(const PageContent* page, PageContent* t, FormatOperationList* hints, uint32_t format, uint32_t count, bool gray) {
  memset(t->palette, 0, sizeof t->palette);
  const uint32_t own = page->bitmapInfo.biClrUsed;
  if ((page->format == kPfBilevel || page->format == kPfIndexed8) && own >= 1 && own <= count) {
    memcpy(t->palette, page->palette, sizeof t->palette);
    SetTarget(t, page, format, own);
    return AppendHint(hints, FMT_HINT_PALETTE_MODE, 0);
  }
  if (gray) {
    for (uint32_t i = 0; i < count; ++i) t->palette[i] = (count > 1 ? i * 255 / (count - 1) : 0) * 0x010101u;
    SetTarget(t, page, format, count);
    return AppendHint(hints, FMT_HINT_PALETTE_MODE, 0);
  }
  SetTarget(t, page, format, count);
  return ZB_RC_OK;
}

bool IsGrayPage(const PageContent* page) { return page->format == kPfGray8 || page->format == kPfGrayAlpha16; }

// A palette page whose colours are all gray (a black-and-white page, a gray palette).
bool HasGrayPalette(const PageContent* page) {
  if (page->format != kPfBilevel && page->format != kPfIndexed8) return false;
  const uint32_t count = page->bitmapInfo.biClrUsed;
  if (count < 1 || count > 256) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t q = page->palette[i];
    if ((q & 0xFF) != ((q >> 8) & 0xFF) || (q & 0xFF) != ((q >> 16) & 0xFF)) return false;
  }
  return true;
}

// ---- Encoding --------------------------------------------------------------------------

// The pixel layouts the plug-in hands to encoders.
enum class Out { BlackWhite, Index1, Index4, Index8, Gray8, Bgr24, Bgra32 };

const GUID& GuidOf(Out o) {
  switch (o) {
    case Out::BlackWhite: return GUID_WICPixelFormatBlackWhite;
    case Out::Index1: return GUID_WICPixelFormat1bppIndexed;
    case Out::Index4: return GUID_WICPixelFormat4bppIndexed;
    case Out::Index8: return GUID_WICPixelFormat8bppIndexed;
    case Out::Gray8: return GUID_WICPixelFormat8bppGray;
    case Out::Bgr24: return GUID_WICPixelFormat24bppBGR;
    default: return GUID_WICPixelFormat32bppBGRA;
  }
}
uint32_t BitsOf(Out o) {
  switch (o) {
    case Out::BlackWhite:
    case Out::Index1: return 1;
    case Out::Index4: return 4;
    case Out::Index8:
    case Out::Gray8: return 8;
    case Out::Bgr24: return 24;
    default: return 32;
  }
}

// The layout for a target, before the encoder has its say. A black-and-white page is
// written as such (gray 1-bit in PNG and TIFF, which fax compression needs); other
// two-colour pages keep their palette and indices.
bool ChooseOut(Kind kind, const PageContent* t, Out* out) {
  const uint32_t rgb0 = t->palette[0] & 0xFFFFFF, rgb1 = t->palette[1] & 0xFFFFFF;
  switch (t->format) {
    case kPfBilevel:
      if (kind == Kind::Gif) *out = Out::Index8;
      else if (t->bitmapInfo.biClrUsed == 2 && rgb0 == 0 && rgb1 == 0xFFFFFF) *out = Out::BlackWhite;
      else *out = Out::Index1;
      return true;
    case kPfIndexed8: *out = t->bitmapInfo.biClrUsed <= 16 && kind != Kind::Gif && LongOr(t, FMT_KEY_IMAGE_TYPE, 0) == int32_t(kTypeIndexed4) ? Out::Index4 : Out::Index8; return true;
    case kPfGray8: *out = Out::Gray8; return true;
    case kPfRgb24: *out = Out::Bgr24; return true;
    case kPfRgba32: *out = Out::Bgra32; return true;
    default: return false;
  }
}

// After SetPixelFormat: the layout the encoder settled on, if the plug-in can give it.
bool AcceptOut(const GUID& got, Out wanted, uint32_t format, Out* out) {
  if (IsEqualGUID(got, GuidOf(wanted))) {
    *out = wanted;
    return true;
  }
  const bool palette = format == kPfBilevel || format == kPfIndexed8;
  if (palette && IsEqualGUID(got, GUID_WICPixelFormat8bppIndexed)) *out = Out::Index8;
  else if (format == kPfBilevel && IsEqualGUID(got, GUID_WICPixelFormat1bppIndexed)) *out = Out::Index1;
  else return false;
  return true;
}

// One converted row (the target's form) in the encoder's layout.
void PackRow(Out o, uint32_t format, const uint8_t* src, uint8_t* dst, uint32_t width) {
  const uint32_t rowBytes = (width * BitsOf(o) + 7) / 8;
  switch (o) {
    case Out::Index8:
      if (format == kPfBilevel) {
        for (uint32_t x = 0; x < width; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        return;
      }
      memcpy(dst, src, width);
      return;
    case Out::Index4:
      memset(dst, 0, rowBytes);
      for (uint32_t x = 0; x < width; ++x) dst[x >> 1] |= uint8_t((src[x] & 0x0F) << ((x & 1) ? 0 : 4));
      return;
    default: memcpy(dst, src, rowBytes); return;
  }
}

ZRESULT WriteOption(IPropertyBag2* bag, const wchar_t* name, VARIANT value) {
  PROPBAG2 option = {};
  option.pstrName = const_cast<LPOLESTR>(name);
  const HRESULT hr = bag->Write(1, &option, &value);
  // An option the encoder does not know is not an error: encoders ignore options.
  return FAILED(hr) && hr != E_INVALIDARG && hr != WINCODEC_ERR_PROPERTYNOTFOUND ? FromHresult(hr) : ZB_RC_OK;
}

// The encoder options of a target, from its parameters.
ZRESULT WriteOptions(Kind kind, const PageContent* t, IPropertyBag2* bag) {
  if (!bag) return ZB_RC_OK;
  VARIANT v;
  VariantInit(&v);
  ZRESULT rc = ZB_RC_OK;
  int32_t value = 0;
  switch (kind) {
    case Kind::Png:
      if (GetLong(t, kKeyInterlace, &value)) {
        v.vt = VT_BOOL;
        v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        rc = WriteOption(bag, L"InterlaceOption", v);
      }
      if (ZB_SUCCEEDED(rc) && GetLong(t, kKeyFilter, &value) && value > 0) {
        v.vt = VT_UI1;
        v.bVal = BYTE(value);
        rc = WriteOption(bag, L"FilterOption", v);
      }
      break;
    case Kind::Jpeg:
      if (GetLong(t, kKeyQuality, &value)) {
        v.vt = VT_R4;
        v.fltVal = float(value < 1 ? 1 : value > 100 ? 100 : value) / 100.0f;
        rc = WriteOption(bag, L"ImageQuality", v);
      }
      if (ZB_SUCCEEDED(rc) && GetLong(t, kKeySubsampling, &value) && value > 0 && t->format != kPfGray8) {
        v.vt = VT_UI1;
        v.bVal = BYTE(value);
        rc = WriteOption(bag, L"JpegYCrCbSubsampling", v);
      }
      break;
    case Kind::Tiff: {
      const int32_t compression = LongOr(t, kKeyCompression, int32_t(kTiffLzw));
      BYTE method = WICTiffCompressionNone;
      if (compression == int32_t(kTiffLzw)) method = WICTiffCompressionLZW;
      else if (compression == int32_t(kTiffDeflate)) method = WICTiffCompressionZIP;
      else if (compression == int32_t(kTiffCcitt4) && t->format == kPfBilevel) method = WICTiffCompressionCCITT4;
      v.vt = VT_UI1;
      v.bVal = method;
      rc = WriteOption(bag, L"TiffCompressionMethod", v);
      break;
    }
    default: break;
  }
  return rc;
}

// Writes one page as a frame of `encoder`.
ZRESULT EncodeFrame(Kind kind, IWICImagingFactory* factory, IWICBitmapEncoder* encoder, const PageContent* t, const FormatRowSource* rows, DCallback_* progress) {
  if (t->bitmapInfo.biWidth <= 0 || t->bitmapInfo.biHeight <= 0 || !rows || !rows->nextRow) return kRcInvalidArg;
  const uint32_t width = uint32_t(t->bitmapInfo.biWidth), height = uint32_t(t->bitmapInfo.biHeight);
  Out out;
  if (!ChooseOut(kind, t, &out)) return kRcInvalidPageFormat;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> bag;
  HRESULT hr = encoder->CreateNewFrame(frame.Out(), bag.Out());
  if (FAILED(hr)) return FromHresult(hr);
  ZRESULT rc = WriteOptions(kind, t, bag.Get());
  if (ZB_FAILED(rc)) return rc;
  hr = frame->Initialize(bag.Get());
  if (SUCCEEDED(hr)) hr = frame->SetSize(width, height);
  WICPixelFormatGUID format = GuidOf(out);
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
  if (FAILED(hr)) return FromHresult(hr);
  if (!AcceptOut(format, out, t->format, &out)) return kRcNotImplemented;
  if (out == Out::Index1 || out == Out::Index4 || out == Out::Index8) {
    // The target's palette, opaque; a bilevel page has two entries.
    uint32_t colours[256];
    uint32_t count = t->bitmapInfo.biClrUsed;
    if (count < 1 || count > 256) count = t->format == kPfBilevel ? 2 : 256;
    if (out == Out::Index1 && count > 2) count = 2;
    for (uint32_t i = 0; i < count; ++i) colours[i] = 0xFF000000u | (t->palette[i] & 0xFFFFFF);
    ComPtr<IWICPalette> palette;
    hr = factory->CreatePalette(palette.Out());
    if (SUCCEEDED(hr)) hr = palette->InitializeCustom(colours, count);
    if (SUCCEEDED(hr)) hr = frame->SetPalette(palette.Get());
    if (FAILED(hr)) return FromHresult(hr);
  }
  int32_t dpiX = 0, dpiY = 0;
  GetLong(t, FMT_KEY_DPIX, &dpiX);
  GetLong(t, FMT_KEY_DPIY, &dpiY);
  if (kind != Kind::Gif && (dpiX > 0 || dpiY > 0)) {
    if (dpiX <= 0) dpiX = dpiY;
    if (dpiY <= 0) dpiY = dpiX;
    if (dpiX > 0) {
      hr = frame->SetResolution(dpiX, dpiY);
      if (FAILED(hr)) return FromHresult(hr);
    }
  }
  uint32_t rowBytes;
  if (!PackedRowBytes(width, BitsOf(out), &rowBytes)) return kRcImageTooLarge;
  uint64_t band = (4u << 20) / rowBytes;
  if (band < 1) band = 1;
  if (band > height) band = height;
  Buffer buffer;
  if (!buffer.Allocate(size_t(band * rowBytes))) return kRcOutOfMemory;
  for (uint32_t y = 0; y < height && ZB_SUCCEEDED(rc);) {
    const uint32_t n = uint32_t(band < uint64_t(height - y) ? band : height - y);
    for (uint32_t r = 0; r < n && ZB_SUCCEEDED(rc); ++r) {
      const uint8_t* src = nullptr;
      rc = rows->nextRow(rows->context, &src);
      if (ZB_SUCCEEDED(rc) && !src) rc = kRcFailed;
      if (ZB_SUCCEEDED(rc)) PackRow(out, t->format, src, buffer.data() + size_t(r) * rowBytes, width);
    }
    if (ZB_FAILED(rc)) break;
    hr = frame->WritePixels(n, rowBytes, UINT(uint64_t(rowBytes) * n), buffer.data());
    if (FAILED(hr)) rc = FromHresult(hr);
    y += n;
    if (ZB_SUCCEEDED(rc) && progress && !zb_Cb_Tick(progress, n)) rc = kRcCancelled;
  }
  if (ZB_SUCCEEDED(rc)) {
    hr = frame->Commit();
    if (FAILED(hr)) rc = FromHresult(hr);
  }
  return rc;
}

// Encodes `count` pages into `stream` at its current position.
ZRESULT EncodePages(Kind kind, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t count, DCallback_* progress) {
  if (count == 0 || !stream || !targets || !rows) return kRcInvalidArg;
  ComScope com;
  if (!com.Usable()) return kRcWicUnavailable;
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CreateImagingFactory(factory.Out()))) return kRcWicUnavailable;
  const int64_t base = stream->GetCurPos();
  if (base < 0) return kRcFailed;
  IStream* out = NewDsioStream(stream, base, true);
  if (!out) return kRcOutOfMemory;
  uint64_t totalRows = 0;
  for (uint32_t i = 0; i < count; ++i) totalRows += targets[i]->bitmapInfo.biHeight > 0 ? uint32_t(targets[i]->bitmapInfo.biHeight) : 0;
  if (progress) zb_Cb_Start(progress, totalRows > UINT32_MAX ? UINT32_MAX : uint32_t(totalRows), 1);
  ComPtr<IWICBitmapEncoder> encoder;
  HRESULT hr = factory->CreateEncoder(ContainerOf(kind), nullptr, encoder.Out());
  if (SUCCEEDED(hr)) hr = encoder->Initialize(out, WICBitmapEncoderNoCache);
  ZRESULT rc = FAILED(hr) ? FromHresult(hr) : ZB_RC_OK;
  for (uint32_t i = 0; i < count && ZB_SUCCEEDED(rc); ++i) rc = EncodeFrame(kind, factory.Get(), encoder.Get(), targets[i], rows[i], progress);
  if (ZB_SUCCEEDED(rc)) {
    hr = encoder->Commit();
    if (FAILED(hr)) rc = FromHresult(hr);
  }
  if (progress) zb_Cb_Finish(progress);
  const uint64_t written = DsioStreamWritten(out);
  encoder.Reset();
  out->Release();
  // The file ends where the encoder stopped, whatever the stream held before.
  if (ZB_SUCCEEDED(rc)) rc = stream->SetNewSize(base + int64_t(written));
  if (ZB_SUCCEEDED(rc)) rc = stream->Seek(base + int64_t(written), ZB_SEEK_SET, nullptr);
  return rc;
}

// The page count of a TIFF stream, read by the plug-in's own structure code.
ZRESULT TiffPageCount(DSIO_* stream, uint64_t* count) {
  const ByteReader in(stream);
  TiffLayout layout;
  uint64_t first = 0;
  if (!ReadTiffHeader(in, 0, in.Size(), &layout, &first)) return kRcBadFileData;
  Array<uint64_t> ifds;
  ZRESULT rc = ReadTiffChain(in, layout, first, &ifds);
  *count = ifds.size();
  return rc;
}

// The order of a page list as a buffer of indices.
struct Order {
  Array<int64_t> pages;
};

}  // namespace

ZRESULT PrepareSave(Kind kind, uint32_t count, PageContent* const* pages, PageContent* const* targets, FormatOperationList* const* hints, uint32_t* flags) {
  if (count == 0 || !pages || !targets) return kRcBadPageIndex;
  for (uint32_t i = 0; i < count; ++i) {
    const PageContent* page = pages[i];
    PageContent* t = targets[i];
    if (!page || !t) return kRcInvalidArg;
    FormatOperationList* hint = hints ? hints[i] : nullptr;
    const int32_t type = LongOr(t, FMT_KEY_IMAGE_TYPE, 0);
    // A gray page stays gray where the image type allows it; 'GRAY' asks for gray.
    const bool gray = LongOr(t, kKeyGray, 0) != 0 || IsGrayPage(page);
    ZRESULT rc = ZB_RC_OK;
    if (kind == Kind::Jpeg) {
      // JPEG has no palette: a page of gray colours is written gray.
      if (type != int32_t(kTypeTrueColor24)) return kRcNotImplemented;
      const bool grayJpeg = gray || HasGrayPalette(page);
      SetTarget(t, page, grayJpeg ? kPfGray8 : kPfRgb24, grayJpeg ? 256 : 0);
      if (grayJpeg)
        for (uint32_t k = 0; k < 256; ++k) t->palette[k] = k * 0x010101u;
    } else if (kind == Kind::Gif) {
      const uint32_t entries = type == int32_t(kTypeIndexed1) ? 2 : type == int32_t(kTypeIndexed4) ? 16 : type == int32_t(kTypeIndexed8) ? 256 : 0;
      if (!entries) return kRcNotImplemented;
      rc = PaletteTarget(page, t, hint, kPfIndexed8, entries, gray);
      if (ZB_SUCCEEDED(rc) && LongOr(t, kKeyDither, 0)) rc = AppendHint(hint, FMT_HINT_DITHER_MODE, 1);
    } else {  // PNG and TIFF
      switch (type) {
        case kTypeMono:
          memset(t->palette, 0, sizeof t->palette);
          t->palette[1] = 0xFFFFFF;
          SetTarget(t, page, kPfBilevel, 2);
          rc = AppendHint(hint, FMT_HINT_PALETTE_MODE, 0);
          break;
        case kTypeIndexed1: rc = PaletteTarget(page, t, hint, kPfBilevel, 2, false); break;
        case kTypeIndexed4: rc = PaletteTarget(page, t, hint, kPfIndexed8, 16, gray); break;
        case kTypeIndexed8:
          if (gray) SetTarget(t, page, kPfGray8, 256);
          else rc = PaletteTarget(page, t, hint, kPfIndexed8, 256, false);
          break;
        case kTypeTrueColor24: SetTarget(t, page, gray ? kPfGray8 : kPfRgb24, gray ? 256 : 0); break;
        // The encoders have no gray with alpha: such pages are written as colour with alpha.
        case kTypeTrueColor32: SetTarget(t, page, kPfRgba32, 0); break;
        default: return kRcNotImplemented;
      }
      if (t->format == kPfGray8)
        for (uint32_t k = 0; k < 256; ++k) t->palette[k] = k * 0x010101u;
    }
    if (ZB_FAILED(rc)) return rc;
    if (flags) flags[i] = 0;
  }
  return ZB_RC_OK;
}

ZRESULT Save(Kind kind, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t count, DCallback_* progress) {
  return EncodePages(kind, stream, targets, rows, count, progress);
}

ZRESULT InsertTiffPages(uint32_t position, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t count, DCallback_* progress) {
  if (!stream || count == 0) return kRcInvalidArg;
  if (stream->GetDataSize() <= 0) return Save(Kind::Tiff, stream, targets, rows, count, progress);
  uint64_t pages = 0;
  ZRESULT rc = TiffPageCount(stream, &pages);
  if (ZB_FAILED(rc)) return rc;
  if (position > pages) return kRcBadPageIndex;
  // Encoding is the first half of the progress, assembling the new file the second.
  DCallbackCascade_ cascade{};
  DCallback_ step{};
  zb_Cb_Init(&step);
  if (progress) {
    zb_Cascade_InitInternalCallBack(&cascade, progress, 2, 10000);
    zb_Cascade_CheckInternalCallBack(&cascade, 0);
    DCallbackCascade2DCallback(&cascade, &step);
  }
  DSIO_* encoded = nullptr;
  rc = DMemoryBlock_Create(&encoded);
  if (ZB_SUCCEEDED(rc)) rc = EncodePages(Kind::Tiff, encoded, targets, rows, count, progress ? &step : nullptr);
  Order order;
  for (uint64_t i = 0; i < pages + count && ZB_SUCCEEDED(rc); ++i) {
    const int64_t page = i < position ? int64_t(i) : i < uint64_t(position) + count ? -1 : int64_t(i - count);
    if (!order.pages.Push(page)) rc = kRcOutOfMemory;
  }
  if (ZB_SUCCEEDED(rc) && progress && !zb_Cascade_CheckInternalCallBack(&cascade, 1)) rc = kRcCancelled;
  if (progress) DCallbackCascade2DCallback(&cascade, &step);
  if (ZB_SUCCEEDED(rc)) rc = RewriteTiff(stream, order.pages.data(), order.pages.size(), encoded, progress ? &step : nullptr);
  if (progress) zb_Cascade_FinishInternalCallBack(&cascade);
  if (encoded) encoded->Destroy(1);
  return rc;
}

ZRESULT DeleteTiffPages(uint32_t first, uint32_t count, DSIO_* stream, DCallback_* progress) {
  if (!stream) return kRcInvalidArg;
  uint64_t pages = 0;
  ZRESULT rc = TiffPageCount(stream, &pages);
  if (ZB_FAILED(rc)) return rc;
  // A TIFF file holds at least one page: deleting every page is refused.
  if (count == 0 || first >= pages || count > pages - first || count == pages) return kRcBadPageIndex;
  Order order;
  for (uint64_t i = 0; i < pages; ++i)
    if ((i < first || i >= uint64_t(first) + count) && !order.pages.Push(int64_t(i))) return kRcOutOfMemory;
  return RewriteTiff(stream, order.pages.data(), order.pages.size(), nullptr, progress);
}

ZRESULT MoveTiffPages(uint32_t first, uint32_t count, uint32_t target, DSIO_* stream, DCallback_* progress) {
  if (!stream) return kRcInvalidArg;
  uint64_t pages = 0;
  ZRESULT rc = TiffPageCount(stream, &pages);
  if (ZB_FAILED(rc)) return rc;
  const uint64_t end = uint64_t(first) + count;
  if (count == 0 || first >= pages || end > pages || target > pages || (target > first && target < end)) return kRcBadPageIndex;
  // The moved run goes before page `target` of the old order.
  Order order;
  for (uint64_t i = 0; i <= pages; ++i) {
    if (i == target)
      for (uint64_t k = first; k < end; ++k)
        if (!order.pages.Push(int64_t(k))) return kRcOutOfMemory;
    if (i < pages && (i < first || i >= end) && !order.pages.Push(int64_t(i))) return kRcOutOfMemory;
  }
  return RewriteTiff(stream, order.pages.data(), order.pages.size(), nullptr, progress);
}

}  // namespace zorwic
