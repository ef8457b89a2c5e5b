// Shared helpers of the bitmap module tests (see bmp_test_util.h).
#include "bmp_test_util.h"

#include <algorithm>
#include <cstdio>

namespace bmptest {

// The size fields are filled in before the calls that receive the records. A failure of
// BmpModuleInfo is kept in describeResult and describe is then not called.
BmpRecords::BmpRecords() {
  module.size = ZORPI_MODULE_SIZE;
  entry.size = ZORPI_ENTRY_SIZE;
  handlers.size = ZORPI_HANDLERS_SIZE;
  pageHandlers.size = ZORPI_VECTOR_HANDLERS_SIZE;
  ZRESULT rc = zor::BmpModuleInfo(&module, 0);
  describeResult = ZB_FAILED(rc) || !module.describe ? rc : module.describe(0, &entry, &handlers, &pageHandlers);
}

const BmpRecords& Bmp() {
  // Built on the first call and shared by later ones, so tests must treat the handlers as
  // read-only.
  static BmpRecords records;
  return records;
}

MemStream::MemStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {
  // An empty vector may have no storage, so one byte is reserved to give data() something to point
  // at; the stream's size is still 0.
  if (m_bytes.empty()) m_bytes.reserve(1);
  DFixedMemoryBlock_Create(m_bytes.data(), int64_t(m_bytes.size()), ZB_IO_READ, &m_stream);
}
MemStream::MemStream() { DMemoryBlock_Create(&m_stream); }
// The stream is released in the destructor body, before the member vector holding its bytes is
// destroyed.
MemStream::~MemStream() { zb_Release(m_stream); }

// Reads from offset 0 with RandomRead and trims the result to the bytes really read, so a short
// read gives a shorter vector instead of trailing zeros. Without a stream the result is empty.
std::vector<uint8_t> MemStream::Contents() const {
  if (!m_stream) return {};
  std::vector<uint8_t> out(size_t(m_stream->GetDataSize()));
  uint32_t done = 0;
  if (!out.empty()) m_stream->RandomRead(0, out.data(), uint32_t(out.size()), &done);
  out.resize(done);
  return out;
}

TestContent::TestContent() {
  content.sourceIndex = 0;
  // content points into this same object, which is why copying is disabled: a copy would refer to
  // the other object's list.
  content.params = &params;
}
TestContent::~TestContent() {
  // The values go first, since they are reached through the entries array that is freed next.
  for (uint64_t i = 0; i < params.count; ++i) zorpi_ParamReleaseValue(&params.entries[i]);
  MKfree(params.entries);
  if (content.frameBuffer) zb_Release(content.frameBuffer);
}

// format, biWidth and biHeight must be set first, and the sizes must be positive because they are
// cast to unsigned. On success the content holds the buffer and the destructor releases it; on
// failure frameBuffer is left as it was.
bool TestContent::MakeStore() {
  const uint32_t bits = content.format == PF_BILEVEL ? 1 : content.format == PF_INDEXED8 || content.format == PF_GRAY8 ? 8 : content.format == PF_GRAYALPHA16 ? 16 : content.format == PF_RGB24 ? 24 : 32;
  DFrameBuffer* fb = DMemFrameBuffer_New();
  if (!fb) return false;
  if (ZB_FAILED(fb->InitStore(uint32_t(content.bitmapInfo.biWidth), uint32_t(content.bitmapInfo.biHeight), bits, 4))) {
    zb_Release(fb);
    return false;
  }
  content.frameBuffer = fb;
  return true;
}

// Without a store the image is empty, with width and height as RgbaImage sets them by default.
RgbaImage TestContent::ToRgba() const {
  RgbaImage img;
  DFrameBuffer* fb = content.frameBuffer;
  if (!fb) return img;
  img.width = fb->GetWidth();
  img.height = fb->GetHeight();
  img.rgba.assign(size_t(img.width) * img.height * 4, 0);
  for (uint32_t y = 0; y < img.height; ++y) {
    DBitsData bits{};
    ZRESULT rc = 0;
    const uint8_t* row = fb->LockRow(y, ZB_LOCK_READ, &bits, &rc);
    // A row that can't be locked stays zero, so it shows up as transparent black in a comparison.
    if (!row) continue;
    for (uint32_t x = 0; x < img.width; ++x) {
      uint8_t* o = &img.rgba[(size_t(y) * img.width + x) * 4];
      uint32_t q = 0;
      switch (content.format) {
        // The leftmost pixel is the highest bit: x = 0 shifts by 7, and x = 9 takes byte 1 shifted
        // by 6.
        case PF_BILEVEL: q = content.palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
        case PF_INDEXED8: q = content.palette[row[x]]; break;
        case PF_GRAY8: q = 0x010101u * row[x]; break;
        case PF_GRAYALPHA16: q = 0x010101u * row[2 * x] | (uint32_t(row[2 * x + 1]) << 24); break;
        case PF_RGB24: q = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16); break;
        case PF_RGBA32: q = row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) | (uint32_t(row[4 * x + 3]) << 24); break;
      }
      // q is an RGBQUAD (blue low): turn into RGBA bytes.
      o[0] = uint8_t(q >> 16);
      o[1] = uint8_t(q >> 8);
      o[2] = uint8_t(q);
      // Palette entries carry a reserved fourth byte, not alpha, so formats without an alpha
      // channel are made opaque here.
      o[3] = content.format == PF_RGBA32 || content.format == PF_GRAYALPHA16 ? uint8_t(q >> 24) : 255;
    }
    fb->UnlockRow(&bits);
  }
  return img;
}

// Runs the stages in the order the handlers need and stops at the first failure, leaving later
// results at 0. Callers should therefore test decoded, not the decode code alone, because decode
// is also 0 when an earlier stage failed.
DecodeOutcome DecodeBmp(const std::vector<uint8_t>& file, TestContent* content) {
  DecodeOutcome out;
  TestContent local;
  TestContent& page = content ? *content : local;
  const FormatHandlers& h = Bmp().handlers;
  MemStream stream(file);
  if (!stream.get()) {
    out.open = ZB_RC_OUT_OF_MEMORY;
    return out;
  }
  stream.get()->Seek(0, ZB_SEEK_SET, nullptr);
  out.probe = h.probe(stream.get());
  // The probe may have moved the position, so the stream is rewound before open.
  stream.get()->Seek(0, ZB_SEEK_SET, nullptr);
  void* handle = nullptr;
  const ZRESULT created = h.create(FMT_CREATE_READ, &handle);
  if (ZB_FAILED(created)) {
    out.open = created;
    return out;
  }
  uint32_t pages = 0;
  out.open = h.open(handle, stream.get(), &pages);
  if (ZB_SUCCEEDED(out.open)) out.info = h.readPageInfo(handle, 0, stream.get(), &page.content);
  if (ZB_SUCCEEDED(out.open) && ZB_SUCCEEDED(out.info)) {
    out.format = page.content.format;
    // The store can be made only now, since readPageInfo supplies the format and size it is built
    // from.
    if (!page.MakeStore()) {
      out.decode = ZB_RC_OUT_OF_MEMORY;
    } else {
      FormatOperationList ops{};
      out.decode = h.decodePage(handle, 0, stream.get(), &page.content, &ops, nullptr);
      // The operations are copied out before their array is freed.
      out.operations.assign(ops.entries, ops.entries + ops.count);
      MKfree(ops.entries);
      if (ZB_SUCCEEDED(out.decode)) {
        out.decoded = true;
        out.image = page.ToRgba();
        for (const FormatOperation& op : out.operations) {
          if (op.code != FMT_OP_MIRROR_VERTICAL) continue;
          const size_t rowBytes = size_t(out.image.width) * 4;
          // Rows are swapped up to the middle: with height 5, rows 0 and 1 change places with 4
          // and 3, and row 2 stays.
          for (uint32_t y = 0; y < out.image.height / 2; ++y)
            std::swap_ranges(out.image.rgba.begin() + y * rowBytes, out.image.rgba.begin() + (y + 1) * rowBytes, out.image.rgba.begin() + (out.image.height - 1 - y) * rowBytes);
        }
      }
    }
  }
  // Reached after a successful create whatever the later stages gave, including a failed open.
  h.close(handle);
  return out;
}

std::vector<uint8_t> BmpBuilder::Build() const {
  std::vector<uint8_t> f;
  auto put16 = [&](uint32_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
  const bool core = headerSize == 12;
  const uint32_t entrySize = core ? 3 : 4;
  // Only a 40-byte header has its masks behind it. The offset counts 12 bytes for them, so it
  // agrees with the file when exactly three masks are given.
  const uint32_t masksAfter = (headerSize == 40 && !masks.empty()) ? 12 : 0;
  const uint32_t offBits = 14 + headerSize + masksAfter + paletteEntries * entrySize;
  // Rows are rounded up to four bytes: 7 pixels of 4 bits are 28 bits, giving 4 bytes. A negative
  // width counts as 0 here but is still written to the header unchanged.
  const uint64_t rowBytes = ((uint64_t(width > 0 ? width : 0) * bitCount + 31) / 32) * 4;
  std::vector<uint8_t> px = pixels;
  // Zero rows are supplied for uncompressed and bit-field files only; a run-length file without
  // pixels gets no data. The height is widened before negation, so even the lowest int32_t value
  // has a magnitude.
  if (px.empty() && (compression == 0 || compression == 3)) px.assign(size_t(rowBytes * uint64_t(height < 0 ? -int64_t(height) : height)), 0);
  f.push_back('B');
  f.push_back('M');
  // Any override from 0 up is written as given, so 0 itself can be tested; negative values select
  // the computed size.
  put32(uint32_t(fileSizeOverride >= 0 ? fileSizeOverride : offBits + px.size()));
  put32(0);
  put32(uint32_t(offBitsOverride >= 0 ? offBitsOverride : offBits));
  put32(headerSize);
  if (core) {
    // The 12-byte header has 16-bit sizes, so only the low halves of width and height are kept.
    put16(uint32_t(width));
    put16(uint32_t(height));
    put16(planes);
    put16(bitCount);
  } else {
    put32(uint32_t(width));
    put32(uint32_t(height));
    put16(planes);
    put16(bitCount);
    put32(compression);
    put32(0);
    put32(uint32_t(xPpm));
    put32(uint32_t(yPpm));
    put32(clrUsed);
    put32(0);
    // The rest of a longer header: masks first (V2 and later), then zeros.
    std::vector<uint8_t> rest(headerSize > 40 ? headerSize - 40 : 0, 0);
    // Masks are stored low byte first as far as they fit: a 52-byte header has 12 bytes left and
    // takes three, and a fourth is dropped.
    if (headerSize > 40)
      for (size_t i = 0; i < masks.size() && 4 * i + 4 <= rest.size(); ++i)
        for (int b = 0; b < 4; ++b) rest[4 * i + b] = uint8_t(masks[i] >> (8 * b));
    f.insert(f.end(), rest.begin(), rest.end());
    if (masksAfter)
      for (uint32_t m : masks) put32(m);
  }
  for (uint32_t i = 0; i < paletteEntries; ++i) {
    // Entry 5 is 0x050A0F, written as 0F 0A 05, blue first.
    const uint32_t v = i * 0x010203u;  // a recognisable colour per entry
    f.push_back(uint8_t(v));
    f.push_back(uint8_t(v >> 8));
    f.push_back(uint8_t(v >> 16));
    if (entrySize == 4) f.push_back(0);
  }
  f.insert(f.end(), px.begin(), px.end());
  return f;
}

namespace {
// Hands out rows in vector order. The pointers lead straight into the test's vectors, which must
// stay unchanged during the save. Asking for more rows than there are is a failure, so an encoder
// that reads too far is noticed.
struct VectorRows {
  const std::vector<std::vector<uint8_t>>* rows;
  size_t next = 0;
  static ZRESULT ZB_CALL Next(void* ctx, const uint8_t** row) {
    VectorRows* self = static_cast<VectorRows*>(ctx);
    if (self->next >= self->rows->size()) return ZB_RC_FAILED;
    *row = (*self->rows)[self->next++].data();
    return ZB_RC_OK;
  }
};
}  // namespace

SaveOutcome SaveBmp(uint32_t width, uint32_t height, uint32_t targetFormat, const std::vector<uint32_t>& palette, const std::vector<std::vector<uint8_t>>& rowsTopFirst, const std::vector<std::pair<uint32_t, int32_t>>& params, DCallback_* progress) {
  SaveOutcome out;
  const FormatHandlers& h = Bmp().handlers;
  TestContent page, target;
  page.content.format = PF_RGB24;
  page.content.bitmapInfo.biWidth = int32_t(width);
  page.content.bitmapInfo.biHeight = int32_t(height);
  for (const auto& p : params) target.SetLong(p.first, p.second);
  FormatOperationList hintList{};
  PageContent* pages[1] = {&page.content};
  PageContent* targets[1] = {&target.content};
  FormatOperationList* hints[1] = {&hintList};
  out.prepare = h.prepareSave(1, pages, targets, hints, &out.flags);
  // The hints are copied and freed before the result is checked, so a refused save doesn't leak
  // them.
  out.hints.assign(hintList.entries, hintList.entries + hintList.count);
  MKfree(hintList.entries);
  if (ZB_FAILED(out.prepare)) return out;
  out.targetFormat = target.content.format;
  // The conversion engine's part: the target's palette and rows as the test gives them.
  if (target.content.format != targetFormat) {
    // A different form than the test expected counts as a failed prepare; targetFormat already
    // holds the form really chosen.
    out.prepare = ZB_RC_FAILED;
    return out;
  }
  // An empty palette argument keeps whatever palette prepareSave put into the target.
  if (!palette.empty()) {
    std::copy(palette.begin(), palette.end(), target.content.palette);
    target.content.bitmapInfo.biClrUsed = uint32_t(palette.size());
  }
  if (out.flags == FMT_SAVE_WHOLE_PAGE) {
    if (!target.MakeStore()) {
      out.save = ZB_RC_OUT_OF_MEMORY;
      return out;
    }
    for (uint32_t y = 0; y < height; ++y) {
      DBitsData bits{};
      ZRESULT rc = 0;
      uint8_t* row = target.content.frameBuffer->LockRow(y, ZB_LOCK_WRITE, &bits, &rc);
      // One byte per pixel is copied, so a whole-page save needs an 8-bit target form and rows of
      // at least width bytes.
      std::memcpy(row, rowsTopFirst[y].data(), width);
      target.content.frameBuffer->UnlockRow(&bits);
    }
  }
  VectorRows source{&rowsTopFirst};
  FormatRowSource rowSource{&source, VectorRows::Next};
  FormatRowSource* rowSources[1] = {&rowSource};
  MemStream stream;
  void* handle = nullptr;
  if (!stream.get() || ZB_FAILED(h.create(FMT_CREATE_WRITE, &handle))) {
    out.save = ZB_RC_OUT_OF_MEMORY;
    return out;
  }
  out.save = h.save(handle, stream.get(), targets, rowSources, 1, progress);
  h.close(handle);
  // The bytes are collected even if save failed, so a file may be partial and save must be checked
  // first.
  out.file = stream.Contents();
  return out;
}

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

}  // namespace bmptest
