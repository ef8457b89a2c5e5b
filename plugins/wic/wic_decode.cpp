// Decoding a page through the imaging component. The file's own structure (read again
// here) says what the page is; the component's frame must agree with it in size and
// kind before its pixels go into the page's store, band by band, straight into the
// store where the layouts match. GIF frames are composed onto the logical screen by the
// plug-in itself, from the component's frame indices and the file's own colour tables.
#include "pixel_rows.h"
#include "tiff_structure.h"
#include "wic_plugin.h"

namespace zorwic {
namespace {

// Upper bound on the staging buffer when rows are converted, and so on how much work passes
// between two progress ticks. A single row longer than this still goes through, as a band of its
// own.
constexpr uint64_t kBandBytes = 4u << 20;  // source bytes handled per band

// Pairs a component pixel format with the row layout that the row converters understand.
struct LayoutName {
  const GUID* guid;
  Layout layout;
};
// A format missing from this table is not refused: LayoutOf reports Unknown and DecodeFrame sends
// the frame through the component's converter. Adding a row here therefore switches that format to
// the plug-in's own row code.
const LayoutName kLayouts[] = {
    {&GUID_WICPixelFormatBlackWhite, Layout::BlackWhite}, {&GUID_WICPixelFormat1bppIndexed, Layout::Index1}, {&GUID_WICPixelFormat2bppIndexed, Layout::Index2},
    {&GUID_WICPixelFormat4bppIndexed, Layout::Index4},    {&GUID_WICPixelFormat8bppIndexed, Layout::Index8}, {&GUID_WICPixelFormat2bppGray, Layout::Gray2},
    {&GUID_WICPixelFormat4bppGray, Layout::Gray4},         {&GUID_WICPixelFormat8bppGray, Layout::Gray8},     {&GUID_WICPixelFormat16bppGray, Layout::Gray16},
    {&GUID_WICPixelFormat24bppBGR, Layout::Bgr24},         {&GUID_WICPixelFormat24bppRGB, Layout::Rgb24},     {&GUID_WICPixelFormat32bppBGR, Layout::Bgrx32},
    {&GUID_WICPixelFormat32bppBGRA, Layout::Bgra32},       {&GUID_WICPixelFormat32bppPBGRA, Layout::Pbgra32}, {&GUID_WICPixelFormat32bppRGBA, Layout::Rgba32},
    {&GUID_WICPixelFormat32bppPRGBA, Layout::Prgba32},     {&GUID_WICPixelFormat48bppRGB, Layout::Rgb48},     {&GUID_WICPixelFormat48bppBGR, Layout::Bgr48},
    {&GUID_WICPixelFormat64bppRGBA, Layout::Rgba64},       {&GUID_WICPixelFormat64bppBGRA, Layout::Bgra64},   {&GUID_WICPixelFormat64bppPRGBA, Layout::Prgba64},
    {&GUID_WICPixelFormat64bppPBGRA, Layout::Pbgra64},     {&GUID_WICPixelFormat32bppCMYK, Layout::Cmyk32},
};

Layout LayoutOf(const WICPixelFormatGUID& g) {
  for (const LayoutName& n : kLayouts)
    if (IsEqualGUID(g, *n.guid)) return n.layout;
  return Layout::Unknown;
}

// Reports n finished rows or frames. A missing callback counts as "go on"; a zero from the
// callback means stop, which callers turn into kRcCancelled.
bool Tick(DCallback_* progress, uint32_t n) { return !progress || zb_Cb_Tick(progress, n) != 0; }

// How rows of a source layout reach a page format.
enum class Path { Copy, Indices, Colour, None };
// Copy means the component can write straight into the page. Indices widens 1, 2 or 4-bit indices
// to bytes, and Colour goes through a BGRA row. Bilevel and indexed pages have no Colour path,
// because colours cannot be turned back into indices: a converted frame aimed at such a page gets
// None and is refused.
Path PathFor(Layout l, uint32_t format) {
  switch (format) {
    case kPfBilevel: return l == Layout::BlackWhite || l == Layout::Index1 ? Path::Copy : Path::None;
    case kPfIndexed8: return l == Layout::Index8 ? Path::Copy : LayoutIsIndexed(l) ? Path::Indices : Path::None;
    case kPfGray8: return l == Layout::Gray8 ? Path::Copy : Path::Colour;
    case kPfRgb24: return l == Layout::Bgr24 ? Path::Copy : Path::Colour;
    case kPfRgba32: return l == Layout::Bgra32 ? Path::Copy : Path::Colour;
    case kPfGrayAlpha16: return Path::Colour;
    default: return Path::None;
  }
}

// Copies a frame's pixels into the page's store. swapWords: the source's 16-bit
// samples come in the wrong byte order.
ZRESULT CopyFrame(IWICBitmapSource* source, Layout layout, const uint32_t* palette, uint32_t paletteCount, bool swapWords, PageContent* page, DCallback_* progress) {
  // The store's own size drives the loop, so the caller must already have matched it with the
  // frame; DecodePage and DecodeFrame do this between them.
  DFrameBuffer* fb = page->frameBuffer;
  const uint32_t width = fb->GetWidth(), height = fb->GetHeight();
  const Path path = PathFor(layout, page->format);
  if (path == Path::None) return kRcBadFileData;  // the component's pixels are not what the file said
  // Only 16-bit samples have two bytes to exchange; on any other layout the swap would mix up
  // neighbouring samples.
  if (swapWords && LayoutSampleBits(layout) != 16) swapWords = false;
  uint32_t srcRowBytes = 0, pageRowBytes = 0;
  if (!PackedRowBytes(width, LayoutBits(layout), &srcRowBytes) || !PackedRowBytes(width, BitsOfPageFormat(page->format), &pageRowBytes)) return kRcImageTooLarge;
  // Rows per band. For 1000 pixels of Bgr24 a row is 3000 bytes, so 4194304 / 3000 gives 1398
  // rows. A row longer than the band size gives 0, which is raised to 1 below, and the result is
  // then capped by the height.
  uint64_t band = kBandBytes / srcRowBytes;
  if (band < 1) band = 1;
  if (band > height) band = height;
  // The store may lock fewer rows at once than a band holds; 0 sets no cap here.
  const uint32_t lockable = fb->GetMaxRows(width);
  if (lockable >= 1 && band > lockable) band = lockable;

  // Left empty on the Copy path, where the component writes into the locked store. The other paths
  // need a full band of source rows, and Colour also needs one BGRA row, reused for each row.
  Buffer rows, bgra;
  if (path != Path::Copy) {
    uint64_t bytes;
    if (!MulU64(srcRowBytes, band, &bytes) || bytes > SIZE_MAX || !rows.Allocate(size_t(bytes))) return kRcOutOfMemory;
    if (path == Path::Colour && !bgra.Allocate(size_t(width) * 4)) return kRcOutOfMemory;
  }
  if (progress) zb_Cb_Start(progress, height, 1);
  ZRESULT rc = ZB_RC_OK;
  for (uint32_t y = 0; y < height && ZB_SUCCEEDED(rc);) {
    const uint32_t n = uint32_t(band < uint64_t(height - y) ? band : height - y);
    // The two rectangles differ in form: WICRect takes a width and a height, the lock takes right
    // and bottom edges. For the second band of 1398 rows, y is 1398, the WICRect height is 1398
    // and the lock's bottom is 2796.
    const WICRect rect = {0, INT(y), INT(width), INT(n)};
    ZB_RECT lockRect = {0, int32_t(y), int32_t(width), int32_t(y + n)};
    DBitsData bits{};
    rc = fb->LockRect(&lockRect, ZB_LOCK_WRITE, &bits);
    if (ZB_FAILED(rc)) break;
    if (path == Path::Copy) {
      // The component takes an unsigned stride, so a negative one cannot be passed on, and one
      // shorter than the packed row would make rows overlap.
      if (bits.stride <= 0 || uint64_t(bits.stride) < pageRowBytes || bits.stride > INT32_MAX) {
        rc = kRcFailed;
      } else {
        // The last row counts only its pixel bytes, not its padding, so the component is never
        // told it may write past them. Three rows of 3000 bytes at a stride of 3004 give 3004 * 2
        // + 3000 = 9008.
        const uint64_t size = uint64_t(bits.stride) * (n - 1) + pageRowBytes;
        const HRESULT hr = size > UINT32_MAX ? E_INVALIDARG : source->CopyPixels(&rect, UINT(bits.stride), UINT(size), bits.bits);
        if (FAILED(hr)) rc = FromHresult(hr);
      }
    } else {
      // The product fits 32 bits: a band is at most 4 MiB or else a single row, and PackedRowBytes
      // keeps a row below 2^31 bytes.
      const HRESULT hr = source->CopyPixels(&rect, srcRowBytes, UINT(uint64_t(srcRowBytes) * n), rows.data());
      if (FAILED(hr)) rc = FromHresult(hr);
      if (swapWords)
        for (size_t i = 0; i + 1 < size_t(srcRowBytes) * n; i += 2) {
          const uint8_t t = rows.data()[i];
          rows.data()[i] = rows.data()[i + 1];
          rows.data()[i + 1] = t;
        }
      for (uint32_t r = 0; r < n && ZB_SUCCEEDED(rc); ++r) {
        const uint8_t* src = rows.data() + size_t(r) * srcRowBytes;
        // The row number is widened to a signed type before the multiplication, so large offsets
        // do not overflow and a negative stride steps backwards from row 0.
        uint8_t* dst = bits.bits + int64_t(r) * bits.stride;
        if (path == Path::Indices) {
          RowToIndices(layout, src, dst, width);
        } else {
          // Every source layout meets every page format through this one BGRA row, so a new layout
          // needs only a reader and a new page format only a writer. The palette matters for
          // indexed layouts.
          RowToBgra(layout, src, bgra.data(), width, palette, paletteCount);
          BgraToPageRow(page->format, bgra.data(), dst, width);
        }
      }
    }
    // Reached after a failed copy too, so each successful lock is paired with one unlock. Only a
    // failed lock leaves the loop before this point.
    fb->UnlockRect(&bits);
    y += n;
    if (ZB_SUCCEEDED(rc) && !Tick(progress, n)) rc = kRcCancelled;
  }
  // Runs after success, failure and cancelling alike, to match the start above.
  if (progress) zb_Cb_Finish(progress);
  return rc;
}

// Whether the component hands over the 16-bit samples of big-endian TIFF files in the
// files' byte order rather than the machine's (Wine 8's decoder does): asked once, of a
// one-pixel file whose sample is 0x0102.
bool SwapsBigEndianSamples(IWICImagingFactory* factory) {
  // Shared by all threads without a lock. Two threads that both find 0 each run the probe and
  // store their result; later calls only read it.
  static volatile LONG known = 0;  // 0: not asked yet, 1: swaps, 2: does not
  const LONG k = known;
  if (k) return k == 1;
  // The whole file is laid out by hand: an 8-byte header pointing at offset 8, the entry count 9
  // at 8, nine 12-byte entries from 10 to 117, four zero bytes at 118 for "no next directory", and
  // the sample at 122.
  uint8_t file[124] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 9};
  // Each row is tag, field type (3 SHORT, 4 LONG) and value. The strip offset 122 and strip length
  // 2 must follow the layout above if entries are added or removed.
  const uint16_t fields[9][3] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 16}, {259, 3, 1}, {262, 3, 1}, {273, 4, 122}, {277, 3, 1}, {278, 3, 1}, {279, 4, 2}};
  for (int i = 0; i < 9; ++i) {
    uint8_t* e = file + 10 + 12 * i;
    // Big-endian fields: tag 257 becomes bytes 1 and 1. The bytes not written stay zero from the
    // initialiser, and the count is 1 throughout.
    e[0] = uint8_t(fields[i][0] >> 8), e[1] = uint8_t(fields[i][0]);
    e[3] = uint8_t(fields[i][1]);
    e[7] = 1;
    // A SHORT sits at the left of the 4-byte value field, so it fills bytes 8 and 9, while a small
    // LONG has its low byte at 11. The strip offset 122 thus goes into e[11].
    if (fields[i][1] == 3) e[8] = uint8_t(fields[i][2] >> 8), e[9] = uint8_t(fields[i][2]);
    else e[11] = uint8_t(fields[i][2]);
  }
  file[122] = 0x01;
  file[123] = 0x02;
  bool swaps = false;
  DSIO_* memory = nullptr;
  if (ZB_SUCCEEDED(DFixedMemoryBlock_Create(file, sizeof file, ZB_IO_READ, &memory))) {
    IStream* stream = NewDsioStream(memory, 0, false);
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    uint8_t sample[2] = {};
    if (stream && SUCCEEDED(factory->CreateDecoder(GUID_ContainerFormatTiff, nullptr, decoder.Out())) && SUCCEEDED(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand)) &&
        SUCCEEDED(decoder->GetFrame(0, frame.Out())) && SUCCEEDED(frame->CopyPixels(nullptr, 2, 2, sample)))
      swaps = sample[0] == 0x01 && sample[1] == 0x02;
    // Frame and decoder go first, then the stream, then the memory block, because each reads
    // through the next one.
    frame.Reset();
    decoder.Reset();
    if (stream) stream->Release();
    memory->Destroy(1);
  }
  // A probe that could not be carried out is stored as 2 as well, so samples are then left as they
  // come and the question is not asked again.
  InterlockedExchange(&known, swaps ? 1 : 2);
  return swaps;
}

// A decoder of `kind` over `source`; the component is never asked to guess the format.
ZRESULT OpenDecoder(IWICImagingFactory* factory, Kind kind, IStream* source, IWICBitmapDecoder** decoder) {
  HRESULT hr = factory->CreateDecoder(ContainerOf(kind), nullptr, decoder);
  if (SUCCEEDED(hr)) hr = (*decoder)->Initialize(source, WICDecodeMetadataCacheOnDemand);
  return FAILED(hr) ? FromHresult(hr) : ZB_RC_OK;
}

// The palette of an indexed frame, as 0xAARRGGBB colours.
ZRESULT FramePalette(IWICImagingFactory* factory, IWICBitmapSource* frame, uint32_t colours[256], uint32_t* count) {
  // The caller's array must hold 256 colours. On failure the count is 0 unless the component had
  // already set it, and the caller gives up on the error code.
  ComPtr<IWICPalette> palette;
  HRESULT hr = factory->CreatePalette(palette.Out());
  if (SUCCEEDED(hr)) hr = frame->CopyPalette(palette.Get());
  UINT n = 0;
  if (SUCCEEDED(hr)) hr = palette->GetColors(256, colours, &n);
  *count = n;
  return FAILED(hr) ? FromHresult(hr) : ZB_RC_OK;
}

// PNG, JPEG, TIFF, ICO: one frame of the component straight into the page.
ZRESULT DecodeFrame(IWICImagingFactory* factory, Kind kind, IStream* source, uint32_t frameIndex, const PageInfo& info, bool bigEndianTiff, PageContent* page, DCallback_* progress) {
  ComPtr<IWICBitmapDecoder> decoder;
  ZRESULT rc = OpenDecoder(factory, kind, source, decoder.Out());
  if (ZB_FAILED(rc)) return rc;
  UINT frames = 0;
  HRESULT hr = decoder->GetFrameCount(&frames);
  if (FAILED(hr)) return FromHresult(hr);
  // The index comes from the plug-in's own reading of the file, so a component that finds fewer
  // frames disagrees about the structure, and the page is refused.
  if (frameIndex >= frames) return kRcBadFileData;
  ComPtr<IWICBitmapFrameDecode> frame;
  hr = decoder->GetFrame(frameIndex, frame.Out());
  if (FAILED(hr)) return FromHresult(hr);
  UINT width = 0, height = 0;
  hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return FromHresult(hr);
  // CopyFrame asks for rectangles of the page's size, so a frame of another size must stop here.
  if (width != info.width || height != info.height) return kRcBadFileData;
  WICPixelFormatGUID format;
  hr = frame->GetPixelFormat(&format);
  if (FAILED(hr)) return FromHresult(hr);
  Layout layout = LayoutOf(format);
  IWICBitmapSource* source0 = frame.Get();
  ComPtr<IWICFormatConverter> converted;
  if (layout == Layout::Unknown) {
    // Formats the plug-in does not read itself (float, 5-5-5, ...) come through the
    // component's converter, at 16 bits a sample where the file has more than 8.
    const bool deep = info.sampleBits > 8;
    // Only these two outputs are requested, and both are layouts the row code knows. They reach
    // gray and colour pages through PathFor, while a bilevel or indexed page is refused in
    // CopyFrame.
    hr = factory->CreateFormatConverter(converted.Out());
    if (SUCCEEDED(hr))
      hr = converted->Initialize(frame.Get(), deep ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) return FromHresult(hr);
    layout = deep ? Layout::Rgba64 : Layout::Bgra32;
    source0 = converted.Get();
  }
  uint32_t palette[256] = {}, paletteCount = 0;
  // Colours are needed only when indices must become gray or colour pixels; Copy and Indices keep
  // the index values. A converted frame is never indexed, so the palette is always asked of the
  // frame itself.
  if (LayoutIsIndexed(layout) && PathFor(layout, page->format) == Path::Colour) {
    rc = FramePalette(factory, frame.Get(), palette, &paletteCount);
    if (ZB_FAILED(rc)) return rc;
  }
  // The tests run from cheap to costly: the probe, which builds a decoder the first time, is
  // reached only for an unconverted 16-bit frame of a big-endian TIFF.
  const bool swapWords = bigEndianTiff && !converted && LayoutSampleBits(layout) == 16 && SwapsBigEndianSamples(factory);
  return CopyFrame(source0, layout, palette, paletteCount, swapWords, page, progress);
}

// ---- GIF ---------------------------------------------------------------------------

struct GifState {
  // Borrowed pointers: the handle's file description and the caller's reader must outlive this
  // state, which lives for one DecodeGif call.
  const FileInfo* file;
  const ByteReader* in;
  uint32_t width, height;
  bool indexed;
  uint8_t background[4];  // the canvas value of cleared pixels (an index, or blue, green, red, alpha)
};

uint32_t PixelBytes(const GifState& s) { return s.indexed ? 1 : 4; }

// Clears the half-open rectangle x0..x1, y0..y1. Nothing is clipped here, so callers pass either
// the whole canvas or the limits from VisiblePart.
void FillRect(const GifState& s, uint8_t* canvas, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  const uint32_t bpp = PixelBytes(s);
  for (uint32_t y = y0; y < y1; ++y) {
    uint8_t* p = canvas + (size_t(y) * s.width + x0) * bpp;
    for (uint32_t x = x0; x < x1; ++x, p += bpp) memcpy(p, s.background, bpp);
  }
}

// The part of a frame that falls on the logical screen.
bool VisiblePart(const GifState& s, const GifFrame& f, uint32_t* x1, uint32_t* y1) {
  // The limits are exclusive and in screen coordinates. On a screen 100 wide, a frame at left 80
  // with width 50 gets x1 = 100, so 20 columns show. When false is returned the limits are not
  // set.
  if (f.left >= s.width || f.top >= s.height || f.width == 0 || f.height == 0) return false;
  *x1 = f.left + f.width < s.width ? f.left + f.width : s.width;
  *y1 = f.top + f.height < s.height ? f.top + f.height : s.height;
  return true;
}

// Draws frame `j` onto the canvas: its opaque pixels replace what is there.
ZRESULT DrawGifFrame(const GifState& s, IWICBitmapDecoder* decoder, uint32_t j, uint8_t* canvas) {
  const GifFrame& f = s.file->gifFrames[j];
  uint32_t x1, y1;
  // A frame wholly off the screen or empty draws nothing and is no error; its turn in the
  // animation still counts.
  if (!VisiblePart(s, f, &x1, &y1)) return ZB_RC_OK;
  ComPtr<IWICBitmapFrameDecode> frame;
  HRESULT hr = decoder->GetFrame(j, frame.Out());
  if (FAILED(hr)) return FromHresult(hr);
  UINT fw = 0, fh = 0;
  WICPixelFormatGUID format;
  hr = frame->GetSize(&fw, &fh);
  if (SUCCEEDED(hr)) hr = frame->GetPixelFormat(&format);
  if (FAILED(hr)) return FromHresult(hr);
  if (fw != f.width || fh != f.height || !IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) return kRcBadFileData;
  uint32_t table[256], count = 0;
  if (!ReadGifTable(*s.file, *s.in, f, table, &count)) return kRcBadFileData;
  if (count == 0)
    for (uint32_t i = 0; i < 256; ++i) table[i] = i * 0x010101u;  // no table: gray levels
  // Size of the visible part in the frame's own pixels. Clipping happens only at the right and
  // bottom, so the copy always starts at the frame's pixel 0, 0.
  const uint32_t cw = x1 - f.left, ch = y1 - f.top;
  Buffer indices;
  if (!indices.Allocate(size_t(cw) * ch)) return kRcOutOfMemory;
  const WICRect rect = {0, 0, INT(cw), INT(ch)};
  hr = frame->CopyPixels(&rect, cw, UINT(size_t(cw) * ch), indices.data());
  if (FAILED(hr)) return FromHresult(hr);
  // Negative when the frame has no transparent index. Source bytes are compared as signed 32-bit
  // values, so a negative number matches none of 0 to 255.
  const int32_t clear = f.transparentIndex;
  for (uint32_t y = 0; y < ch; ++y) {
    const uint8_t* src = indices.data() + size_t(y) * cw;
    // An indexed canvas keeps bare index values and no colours, so the table read above plays no
    // part in this branch.
    if (s.indexed) {
      uint8_t* dst = canvas + size_t(f.top + y) * s.width + f.left;
      for (uint32_t x = 0; x < cw; ++x)
        if (int32_t(src[x]) != clear) dst[x] = src[x];
    } else {
      uint8_t* dst = canvas + (size_t(f.top + y) * s.width + f.left) * 4;
      for (uint32_t x = 0; x < cw; ++x, dst += 4) {
        if (int32_t(src[x]) == clear) continue;
        // Entries from count upwards are not relied on: an index past a real table draws opaque
        // black. With no table at all, index 5 becomes the gray 0x050505. The low byte is blue,
        // which gives the canvas its blue, green, red, alpha order.
        const uint32_t c = src[x] < count || count == 0 ? table[src[x]] : 0;
        dst[0] = uint8_t(c);
        dst[1] = uint8_t(c >> 8);
        dst[2] = uint8_t(c >> 16);
        dst[3] = 255;
      }
    }
  }
  return ZB_RC_OK;
}

// Applies frame `j`'s disposal to the canvas before the next frame is drawn.
void DisposeGifFrame(const GifState& s, uint32_t j, uint8_t* canvas, const uint8_t* previous, uint64_t canvasBytes) {
  // Value 2 clears the frame's visible area to the background, and 3 puts back the whole canvas
  // saved before the frame was drawn. Any other value leaves the pixels for the next frame to draw
  // over.
  const GifFrame& f = s.file->gifFrames[j];
  uint32_t x1, y1;
  if (f.disposal == 2 && VisiblePart(s, f, &x1, &y1)) FillRect(s, canvas, f.left, f.top, x1, y1);
  if (f.disposal == 3 && previous) memcpy(canvas, previous, size_t(canvasBytes));
}

ZRESULT DecodeGif(Handle* h, IWICImagingFactory* factory, IStream* source, const ByteReader& in, uint32_t index, const PageInfo& info, PageContent* page, DCallback_* progress) {
  const FileInfo& file = h->file;
  GifState s{&file, &in, file.gifWidth, file.gifHeight, info.format == kPfIndexed8, {}};
  const GifFrame& first = file.gifFrames[0];
  const GifFrame& at = file.gifFrames[index];
  // Cleared pixels: transparent where the animation has transparency (its index on an
  // indexed canvas), else the background colour.
  if (s.indexed) {
    uint32_t table[256], count = 0;
    ReadGifTable(file, in, first, table, &count);
    // The first frame's transparent index wins, then the file's background index if the table has
    // it, then index 0.
    s.background[0] = uint8_t(first.transparentIndex >= 0 ? first.transparentIndex : file.gifBackground < count ? file.gifBackground : 0);
  } else if (at.canvasTransparent < 0) {
    uint32_t table[256], count = 0;
    ReadGifTable(file, in, first, table, &count);
    // Without a usable background entry the canvas starts opaque black. If the requested frame's
    // canvas has transparency, this branch is skipped and the background keeps its four zero
    // bytes, fully transparent.
    const uint32_t c = file.gifBackground < count ? table[file.gifBackground] : 0;
    s.background[0] = uint8_t(c);
    s.background[1] = uint8_t(c >> 8);
    s.background[2] = uint8_t(c >> 16);
    s.background[3] = 255;
  }
  uint64_t canvasBytes;
  // The first product cannot overflow, since both sides are 32-bit values widened to 64; the
  // factor of 4 and the limit of size_t are what need checking.
  if (!MulU64(uint64_t(s.width) * s.height, PixelBytes(s), &canvasBytes) || canvasBytes > SIZE_MAX) return kRcImageTooLarge;

  ComPtr<IWICBitmapDecoder> decoder;
  ZRESULT rc = OpenDecoder(factory, Kind::Gif, source, decoder.Out());
  if (ZB_FAILED(rc)) return rc;

  GifCanvas& cache = h->gif;
  // The handle keeps the last finished canvas, so paging forwards draws only the new frames. Going
  // back, or asking for the same frame again, starts over from frame 0, because later frames have
  // replaced what was there.
  const bool resume = cache.valid && cache.indexed == s.indexed && cache.frame < index && cache.canvas.size() == canvasBytes;
  uint32_t start = 0;
  if (resume) {
    // The cached canvas still shows its last frame undisposed. With frame 3 cached and 5
    // requested, frame 3 is disposed here and the loop draws 4 and 5. The loop skips disposal at j
    // == start, so it is not done twice.
    DisposeGifFrame(s, cache.frame, cache.canvas.data(), cache.previous.size() ? cache.previous.data() : nullptr, canvasBytes);
    start = cache.frame + 1;
  } else {
    cache.valid = false;
    if (!cache.canvas.Allocate(size_t(canvasBytes))) return kRcOutOfMemory;
    FillRect(s, cache.canvas.data(), 0, 0, s.width, s.height);
  }
  // The canvas is changed in place, so an error or a cancelled run leaves it between two frames;
  // the next call must then rebuild it.
  cache.valid = false;  // until this decode completes
  if (progress) zb_Cb_Start(progress, index - start + 1, 1);
  for (uint32_t j = start; j <= index && ZB_SUCCEEDED(rc); ++j) {
    if (j > start) DisposeGifFrame(s, j - 1, cache.canvas.data(), cache.previous.size() ? cache.previous.data() : nullptr, canvasBytes);
    // The copy must be taken after the previous frame's disposal and before this frame is drawn,
    // since it is what disposal 3 brings back. It stays in the handle, so a later call that
    // resumes after this frame can still restore it.
    if (file.gifFrames[j].disposal == 3) {
      if (cache.previous.size() != canvasBytes && !cache.previous.Allocate(size_t(canvasBytes))) rc = kRcOutOfMemory;
      else memcpy(cache.previous.data(), cache.canvas.data(), size_t(canvasBytes));
    }
    if (ZB_SUCCEEDED(rc)) rc = DrawGifFrame(s, decoder.Get(), j, cache.canvas.data());
    if (ZB_SUCCEEDED(rc) && !Tick(progress, 1)) rc = kRcCancelled;
  }
  if (progress) zb_Cb_Finish(progress);
  if (ZB_FAILED(rc)) return rc;
  // Set before the pixels go to the page: a failing row lock below does not spoil the canvas, and
  // the next request can still resume from it.
  cache.valid = true;
  cache.indexed = s.indexed;
  cache.frame = index;

  DFrameBuffer* fb = page->frameBuffer;
  // The canvas already has the page's pixel layout, one index byte or four bytes in blue, green,
  // red, alpha order, so rows are copied unchanged. Only the row spacing may differ, hence one
  // lock per row.
  const size_t rowBytes = size_t(s.width) * PixelBytes(s);
  for (uint32_t y = 0; y < s.height; ++y) {
    DBitsData bits{};
    ZRESULT lockRc = ZB_RC_OK;
    uint8_t* row = fb->LockRow(y, ZB_LOCK_WRITE, &bits, &lockRc);
    if (!row) return ZB_FAILED(lockRc) ? lockRc : kRcFailed;
    memcpy(row, cache.canvas.data() + y * rowBytes, rowBytes);
    fb->UnlockRow(&bits);
  }
  return ZB_RC_OK;
}

}  // namespace

const GUID& ContainerOf(Kind kind) {
  switch (kind) {
    case Kind::Png: return GUID_ContainerFormatPng;
    case Kind::Jpeg: return GUID_ContainerFormatJpeg;
    case Kind::Tiff: return GUID_ContainerFormatTiff;
    case Kind::Gif: return GUID_ContainerFormatGif;
    // Anything that is not one of the four kinds above is taken as ICO, so a new kind needs its
    // own case here.
    default: return GUID_ContainerFormatIco;
  }
}

ZRESULT DecodePage(Handle* h, uint32_t index, DSIO_* stream, PageContent* page, DCallback_* progress) {
  if (!h->opened || !stream || !page) return kRcInvalidArg;
  const ByteReader in(stream);
  // The page is described afresh from the stream, and the checks below hold the store to that
  // description before any pixel is written.
  PageInfo info;
  ZRESULT rc = ReadPageStructure(h->file, in, index, &info);
  if (ZB_FAILED(rc)) return rc;
  DFrameBuffer* fb = page->frameBuffer;
  // The store the library made from the page's description must be that description.
  if (!fb || page->format != info.format || fb->GetWidth() != info.width || fb->GetHeight() != info.height || fb->GetBPP() != BitsOfPageFormat(info.format))
    return kRcInvalidArg;
  // Done before any imaging object exists, so a PNG that fails the check never reaches the
  // component.
  if (h->kind == Kind::Png) {
    rc = CheckPngData(h->file, in);
    if (ZB_FAILED(rc)) return rc;
  }

  // Declared before the factory on purpose: locals are destroyed in reverse order, so the factory
  // is released while this scope still stands.
  ComScope com;
  if (!com.Usable()) return kRcWicUnavailable;
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CreateImagingFactory(factory.Out());
  if (FAILED(hr)) return kRcWicUnavailable;

  // BigTIFF, which the component does not read: the page is copied into a classic TIFF
  // in memory first (its data as it is), and that is decoded.
  DSIO_* copy = nullptr;
  DSIO_* source = stream;
  // The component's number for the picture, which need not equal the page index; it is replaced by
  // 0 when the page is copied into a file of its own.
  uint32_t frame = info.wicFrame;
  if (h->kind == Kind::Tiff && h->file.tiffBig) {
    TiffLayout from;
    uint64_t first = 0;
    if (!ReadTiffHeader(in, 0, in.Size(), &from, &first)) return kRcBadFileData;
    // Same byte order: the samples in the strips are copied as they are.
    TiffLayout classic;
    // The other fields keep their defaults, and big = false is what makes the copy classic. As the
    // byte order is kept, the file's big-endian flag passed to DecodeFrame holds for the copy too.
    classic.bigEndian = from.bigEndian;
    const TiffPageSource one{&in, &from, info.tiffIfd};
    rc = DMemoryBlock_Create(&copy);
    if (ZB_SUCCEEDED(rc)) rc = WriteTiffFile(&one, 1, classic, copy, nullptr);
    // The block may exist even though writing into it failed, so it is destroyed here before
    // returning.
    if (ZB_FAILED(rc)) {
      if (copy) copy->Destroy(1);
      return rc;
    }
    source = copy;
    frame = 0;
  }
  IStream* istream = NewDsioStream(source, 0, false);
  if (!istream) rc = kRcOutOfMemory;
  else if (h->kind == Kind::Gif) rc = DecodeGif(h, factory.Get(), istream, in, index, info, page, progress);
  else rc = DecodeFrame(factory.Get(), h->kind, istream, frame, info, h->kind == Kind::Tiff && h->file.tiffBigEndian, page, progress);
  // The stream reads from the copy, so it must be released before the copy is destroyed. Both
  // happen on failure as well as on success.
  if (istream) istream->Release();
  if (copy) copy->Destroy(1);
  return rc;
}

}  // namespace zorwic
