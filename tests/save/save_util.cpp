// Shared pieces of the save tests (see save_util.h).
#include "save_util.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace savetest {

// Builds test pages whose pixels follow a formula, then reads pages, streams and files back so a
// test can compare them with that formula. ColourIndexAt picks a colour number for each position,
// SourcePixelAt turns it into the expected pixel, and MakeTestPage stores the same pixels in a
// page. ColourAt and Snapshot both read through RawRow, which locks one row at a time. Most
// library calls are checked with EXPECT_EQ, which records a failure but lets the helper run on, so
// a caller may still get a zero, null or empty result.
uint32_t ImagePtr::Count() const {
  uint32_t n = 0;
  EXPECT_EQ(IMG_ImageGetPagesCount(m_image, &n), RC_OK);
  return n;
}

HPAGE ImagePtr::Page(int32_t index) const {
  HPAGE p = nullptr;
  EXPECT_EQ(IMG_ImageGetPage(m_image, index, &p), RC_OK) << "page " << index;
  return p;
}

Bytes MemStream::Contents() const {
  Bytes out(size_t(m_stream->GetDataSize()));
  uint32_t done = 0;
  if (!out.empty()) {
    EXPECT_EQ(m_stream->RandomRead(0, out.data(), uint32_t(out.size()), &done), RC_OK);
  }
  // Trims the buffer to the bytes really read, so a short or failed read shows up as missing data
  // rather than trailing zeros.
  out.resize(done);
  return out;
}

std::string ToText(const Rgb& c) {
  char s[32];
  std::snprintf(s, sizeof s, "(%u,%u,%u)", c.r, c.g, c.b);
  return s;
}

// The weights add up to 1024, so the shift by 10 keeps the full range: white gives exactly 255.
uint32_t GrayOf(const Rgb& c) { return (306u * c.r + 601u * c.g + 117u * c.b) >> 10; }

// Each multiplier is odd and so invertible modulo 256, which keeps every channel distinct over k =
// 0..255 even though the sums wrap. For k = 7 the sums 270, 766 and 571 wrap to (14,254,59).
Rgb TestColour(uint32_t k) { return Rgb{uint8_t(k * 37 + 11), uint8_t(k * 101 + 59), uint8_t(k * 53 + 200)}; }
uint8_t TestAlpha(uint32_t k) { return uint8_t(k * 29 + 3); }

SourcePixel SourcePixelAt(uint32_t format, uint32_t colours, uint32_t x, uint32_t y) {
  // The count is forced to 2 for bilevel just as in MakeTestPage; if the two differed, expected
  // and stored pixels would disagree. For other formats colours must not be zero, since it is the
  // modulus.
  const uint32_t k = ColourIndexAt(x, y, format == PF_BILEVEL ? 2 : colours);
  SourcePixel p;
  p.colour = TestColour(k);
  if (format == PF_GRAY8 || format == PF_GRAYALPHA16) p.colour = Rgb{p.colour.r, p.colour.r, p.colour.r};
  if (format == PF_GRAYALPHA16 || format == PF_RGBA32) p.alpha = TestAlpha(k);
  return p;
}

namespace {
// Bits per pixel, indexed by the format number; an unknown format gives 0, which makes RawRow
// return an empty row.
uint32_t BitsOf(uint32_t format) {
  static const uint32_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
  return format >= 1 && format <= 6 ? kBits[format] : 0;
}
// Packs a palette entry with blue in the lowest byte and the top byte zero: (14,254,59) becomes
// 0x000EFE3B. The fromQuad lambda in ColourAt is the inverse, so change both together.
uint32_t Quad(const Rgb& c) { return uint32_t(c.b) | (uint32_t(c.g) << 8) | (uint32_t(c.r) << 16); }
}  // namespace

HPAGE MakeTestPage(uint32_t format, uint32_t width, uint32_t height, uint32_t colours) {
  HPAGE page = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(width, height, format, 0, &page), RC_OK) << "create format " << format;
  if (!page) return nullptr;
  if (format == PF_BILEVEL) colours = 2;
  if (format == PF_BILEVEL || format == PF_INDEXED8) {
    std::vector<uint32_t> palette;
    for (uint32_t k = 0; k < colours; ++k) palette.push_back(Quad(TestColour(k)));
    EXPECT_EQ(IMG_PageSetPalette(page, palette.data(), colours), RC_OK);
  }
  DBitsData bits{};
  EXPECT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits), RC_OK);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = bits.bits + int64_t(y) * bits.stride;
    // The pixel loop only sets bits, so the row must start at zero. This also fixes the unused
    // bits of the last byte, which RawRow copies too.
    if (format == PF_BILEVEL) std::fill(row, row + (width + 7) / 8, uint8_t(0));
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t k = ColourIndexAt(x, y, colours);
      const SourcePixel p = SourcePixelAt(format, colours, x, y);
      switch (format) {
        case PF_BILEVEL:
          // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
          if (k) row[x / 8] |= uint8_t(0x80 >> (x % 8));
          break;
        case PF_INDEXED8: row[x] = uint8_t(k); break;
        case PF_GRAY8: row[x] = p.colour.r; break;
        case PF_GRAYALPHA16:
          row[2 * x] = p.colour.r;
          row[2 * x + 1] = p.alpha;
          break;
        case PF_RGB24:
          row[3 * x] = p.colour.b;
          row[3 * x + 1] = p.colour.g;
          row[3 * x + 2] = p.colour.r;
          break;
        default:
          row[4 * x] = p.colour.b;
          row[4 * x + 1] = p.colour.g;
          row[4 * x + 2] = p.colour.r;
          row[4 * x + 3] = p.alpha;
      }
    }
  }
  EXPECT_EQ(IMG_PageUnlockBlock(page, &bits), RC_OK);
  return page;
}

void SetParams(HPAGE page, const std::vector<std::pair<uint32_t, int32_t>>& params) {
  for (const auto& [key, value] : params) EXPECT_EQ(IMG_PageSetFormatLongParameter(page, key, value), RC_OK);
}

Bytes RawRow(HPAGE page, uint32_t y) {
  uint32_t w = 0, h = 0;
  SizeOf(page, &w, &h);
  // Right and bottom are exclusive, so y = 3 locks rows 3 to 4, a single row.
  const ZB_RECT rect{0, int32_t(y), int32_t(w), int32_t(y) + 1};
  DBitsData bits{};
  Bytes row;
  if (IMG_PageLockBlock(page, &rect, ZB_LOCK_READ, &bits) != RC_OK) {
    ADD_FAILURE() << "lock row " << y;
    return row;
  }
  // Rounds up to whole bytes and leaves out stride padding: a bilevel row 10 pixels wide gives 2
  // bytes. The copy must be made before the unlock.
  row.assign(bits.bits, bits.bits + (uint64_t(w) * BitsOf(FormatOf(page)) + 7) / 8);
  IMG_PageUnlockBlock(page, &bits);
  return row;
}

std::vector<uint32_t> PaletteOf(HPAGE page) {
  std::vector<uint32_t> palette(256);
  // Goes in as the room available and comes back as the number of entries, to which the vector is
  // then cut.
  uint32_t count = 256;
  EXPECT_EQ(IMG_PageGetPalette(page, palette.data(), &count), RC_OK);
  palette.resize(count);
  return palette;
}

Rgb ColourAt(HPAGE page, uint32_t x, uint32_t y) {
  const uint32_t format = FormatOf(page);
  const Bytes row = RawRow(page, y);
  auto fromQuad = [](uint32_t q) { return Rgb{uint8_t(q >> 16), uint8_t(q >> 8), uint8_t(q)}; };
  switch (format) {
    case PF_BILEVEL: return fromQuad(PaletteOf(page)[(row[x / 8] >> (7 - x % 8)) & 1]);
    case PF_INDEXED8: return fromQuad(PaletteOf(page)[row[x]]);
    case PF_GRAY8: return Rgb{row[x], row[x], row[x]};
    case PF_GRAYALPHA16: return Rgb{row[2 * x], row[2 * x], row[2 * x]};
    case PF_RGB24: return Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    default: return Rgb{row[4 * x + 2], row[4 * x + 1], row[4 * x]};
  }
}

uint32_t FormatOf(HPAGE page) {
  uint32_t f = 0;
  EXPECT_EQ(IMG_PageGetFormat(page, &f), RC_OK);
  return f;
}

void SizeOf(HPAGE page, uint32_t* width, uint32_t* height) { EXPECT_EQ(IMG_PageGetSize(page, width, height), RC_OK); }

// The return code is ignored on purpose of the fallback: v keeps it whenever the call writes
// nothing.
int32_t LongParam(HPAGE page, uint32_t key, int32_t fallback) {
  int32_t v = fallback;
  IMG_PageGetFormatLongParameter(page, key, &v);
  return v;
}

bool PageSnapshot::operator==(const PageSnapshot& o) const {
  return format == o.format && width == o.width && height == o.height && rows == o.rows && palette == o.palette && params == o.params;
}

PageSnapshot Snapshot(HPAGE page) {
  PageSnapshot s;
  s.format = FormatOf(page);
  SizeOf(page, &s.width, &s.height);
  for (uint32_t y = 0; y < s.height; ++y) s.rows.push_back(RawRow(page, y));
  // Relies on the numeric order of the formats: gray pages are asked for a palette as well, the 24
  // and 32 bit ones are not.
  if (s.format <= PF_GRAYALPHA16) s.palette = PaletteOf(page);
  uint32_t count = 0;
  EXPECT_EQ(IMG_PageGetFormatParamsCount(page, &count), RC_OK);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0, key = 0;
    EXPECT_EQ(IMG_PageGetFormatParamTypeID(page, i, &type, &key), RC_OK);
    int32_t v = 0;
    // Other parameter types are recorded by key and type with value 0, so a change in their value
    // goes unnoticed. Order counts, because the lists are compared entry by entry.
    if (type == IMG_PARAM_LONG) IMG_PageGetFormatLongParameter(page, key, &v);
    s.params.push_back({key, type, v});
  }
  return s;
}

// Fields past the end of a short file read as 0, and the signature is not checked. Height is
// signed: stored 0xFFFFFFFE reads as -2.
BmpHeaderView ReadBmpHeader(const Bytes& f) {
  BmpHeaderView h{};
  h.fileSize = Le32(f, 2);
  h.offBits = Le32(f, 10);
  h.width = Le32(f, 18);
  h.height = int32_t(Le32(f, 22));
  h.bitCount = Le16(f, 28);
  h.compression = Le32(f, 30);
  h.sizeImage = Le32(f, 34);
  h.xPpm = Le32(f, 38);
  h.yPpm = Le32(f, 42);
  h.clrUsed = Le32(f, 46);
  return h;
}

ZRESULT LoadBytes(const Bytes& bytes, ImagePtr& image) { return IMG_ImageLoadFromMemory(image.get(), bytes.data(), bytes.size()); }

TempFolder::TempFolder() {
  static int serial = 0;
  const auto base = std::filesystem::temp_directory_path();
  for (int i = 0;; ++i) {
    m_path = base / ("zorsave_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + std::to_string(serial++) + "_" + std::to_string(i));
    // False means the folder already exists, so the next name is tried; other errors throw. The
    // serial is shared by all instances and advances on every attempt.
    if (std::filesystem::create_directory(m_path)) break;
  }
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code form reports failure without throwing, which a destructor must not do; a folder
  // that cannot be removed is left behind.
  std::filesystem::remove_all(m_path, ec);
}

WStr Wide(const std::filesystem::path& p) {
#ifdef _WIN32
  const std::wstring w = p.wstring();
  return WStr(w.begin(), w.end());
#else
  const std::string s = p.string();
  return WStr(s.begin(), s.end());
#endif
}

// The result is cut to 95 characters, so long prefixes could make different numbers give the same
// name.
std::string Numbered(const char* prefix, int n, const char* suffix) {
  char s[96];
  std::snprintf(s, sizeof s, "%s%d%s", prefix, n, suffix);
  return s;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int ZB_CALL ProgressLog::Fn(uint32_t done, uint32_t total, uint64_t user) {
  ProgressLog* log = reinterpret_cast<ProgressLog*>(uintptr_t(user));
  log->calls.push_back({done, total});
  // The call is logged before this test, so the stopping call is in the log too. With stopAt = 3,
  // calls 1 and 2 return 1 and the third and later ones return 0; the stopAbove limit applies even
  // when stopAt is 0.
  return (log->stopAt && log->calls.size() >= log->stopAt) || done > log->stopAbove ? 0 : 1;
}

}  // namespace savetest
