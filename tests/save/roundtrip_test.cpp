// Round trips through the bitmap format: every PageFormat saved as every image type and
// compression the encoder writes (with the gray, dither and alpha options), read back,
// and compared with what the conversion rules give for each pixel. Each case also checks
// the written headers and that the image's page came through the save unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "save_util.h"

using namespace savetest;

namespace {

struct SaveForm {
  const char* name;
  int32_t type;  // 'ITYP'
  bool gray = false, dither = false, alpha = false, rle = false;
  uint32_t colours = 200;  // test colours on the page (format 1 always has two)
};

const SaveForm kForms[] = {
    {"Mono", 1},
    {"Indexed1", 2, false, false, false, false, 2},
    {"Indexed1Dither", 2, false, true, false, false, 2},
    {"Indexed4", 5, false, false, false, false, 16},
    {"Indexed4Rle", 5, false, false, false, true, 16},
    {"Indexed4Dither", 5, false, true, false, false, 16},
    {"Indexed4Gray", 5, true},
    {"Indexed4GrayRle", 5, true, false, false, true},
    {"Indexed8", 9},
    {"Indexed8Rle", 9, false, false, false, true},
    {"Indexed8Dither", 9, false, true},
    {"Indexed8Gray", 9, true},
    {"Indexed8GrayRle", 9, true, false, false, true},
    {"HiColor15", 19},
    {"HiColor15Gray", 19, true},
    {"HiColor16", 20},
    {"HiColor16Gray", 20, true},
    {"TrueColor24", 16},
    {"TrueColor24Gray", 16, true},
    {"TrueColor32", 21},
    {"TrueColor32AlphaOnly", 21, false, false, true},
    {"TrueColor32Gray", 21, true},
    {"TrueColor32GrayAlpha", 21, true, false, true},
};

struct Size {
  uint32_t width, height;
};
const Size kSizes[] = {{13, 7}, {1, 6}, {9, 1}, {1, 1}};

struct Case {
  uint32_t format;
  SaveForm form;
  Size size;
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (uint32_t format = PF_BILEVEL; format <= PF_RGBA32; ++format)
    for (const SaveForm& form : kForms)
      for (const Size& size : kSizes) cases.push_back({format, form, size});
  return cases;
}

uint32_t WrittenBits(int32_t type) {
  switch (type) {
    case 1:
    case 2: return 1;
    case 5: return 4;
    case 9: return 8;
    case 19:
    case 20: return 16;
    case 16: return 24;
    default: return 32;
  }
}

// The PageFormat a bitmap of that depth reads back as, and the image type it reports.
uint32_t ReadBackFormat(uint32_t bits) { return bits == 1 ? PF_BILEVEL : bits <= 8 ? PF_INDEXED8 : bits <= 24 ? PF_RGB24 : PF_RGBA32; }
int32_t ReadBackType(uint32_t bits) { return bits == 1 ? 2 : bits == 4 ? 5 : bits == 8 ? 9 : bits == 16 ? 20 : bits == 24 ? 16 : 21; }

uint32_t Distance(const Rgb& a, const Rgb& b) {
  auto d = [](int x, int y) { return uint32_t((x - y) * (x - y)); };
  return d(a.r, b.r) + d(a.g, b.g) + d(a.b, b.b);
}

// A small model of the palette search tree that maps colours onto fixed palettes. Its
// look-up follows one path down the tree where it can, so its answer is the best entry
// on that path, not always the nearest of the whole palette.
class SearchTree {
 public:
  explicit SearchTree(const std::vector<Rgb>& palette) : m_palette(palette) {
    m_nodes.push_back(Node{});
    m_nodes[0].entry = 0;
    for (int k = 1; k < int(palette.size()); ++k) Insert(k);
  }
  Rgb Lookup(const Rgb& c) const {
    uint32_t best = UINT32_MAX;
    int index = 0;
    Visit(0, c, &best, &index);
    return m_palette[size_t(index)];
  }

 private:
  struct Node {
    int child[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int entry = -1;
    int mid[3] = {128, 128, 128};  // red, green, blue
    int level = 0;
  };
  static int ChildNumber(const Node& n, const Rgb& c) { return (c.r >= n.mid[0] ? 1 : 0) + (c.g >= n.mid[1] ? 2 : 0) + (c.b >= n.mid[2] ? 4 : 0); }
  int NewChild(int parent, int number, int entry) {
    Node n;
    n.level = m_nodes[size_t(parent)].level + 1;
    const int h = 128 >> n.level;
    for (int ch = 0; ch < 3; ++ch) n.mid[ch] = m_nodes[size_t(parent)].mid[ch] + ((number >> ch) & 1 ? h : -h);
    n.entry = entry;
    m_nodes.push_back(n);
    const int id = int(m_nodes.size()) - 1;
    m_nodes[size_t(parent)].child[number] = id;
    return id;
  }
  void Insert(int k) {
    const Rgb& c = m_palette[size_t(k)];
    int at = 0;
    while (m_nodes[size_t(at)].entry < 0) {
      const int next = m_nodes[size_t(at)].child[ChildNumber(m_nodes[size_t(at)], c)];
      if (next < 0) break;
      at = next;
    }
    for (;;) {
      const int e = m_nodes[size_t(at)].entry;
      if (e < 0) {
        NewChild(at, ChildNumber(m_nodes[size_t(at)], c), k);
        return;
      }
      if (m_palette[size_t(e)] == c) return;  // a duplicate: the earlier index stays
      const int ck = ChildNumber(m_nodes[size_t(at)], c), ce = ChildNumber(m_nodes[size_t(at)], m_palette[size_t(e)]);
      m_nodes[size_t(at)].entry = -1;
      if (ck != ce) {
        NewChild(at, ck, k);
        NewChild(at, ce, e);
        return;
      }
      at = NewChild(at, ce, e);
    }
  }
  void Visit(int id, const Rgb& c, uint32_t* best, int* index) const {
    const Node& n = m_nodes[size_t(id)];
    bool hasChildren = false;
    for (int ch : n.child) hasChildren |= ch >= 0;
    if (hasChildren) {
      const int next = n.child[ChildNumber(n, c)];
      if (next >= 0) Visit(next, c, best, index);
      else
        for (int ch : n.child)
          if (ch >= 0) Visit(ch, c, best, index);
    }
    if (n.entry >= 0) {
      const uint32_t d = Distance(c, m_palette[size_t(n.entry)]);
      if (d < *best) {
        *best = d;
        *index = n.entry;
      }
    }
  }
  std::vector<Rgb> m_palette;
  std::vector<Node> m_nodes;
};

const std::vector<Rgb> kBlackWhite = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
std::vector<Rgb> SixteenGrays() {
  std::vector<Rgb> g;
  for (uint8_t k = 0; k < 16; ++k) g.push_back(Rgb{uint8_t(17 * k), uint8_t(17 * k), uint8_t(17 * k)});
  return g;
}
// Black or white for a pixel of a bilevel page saved as mono: the page's two entries
// keep apart, taking the pairing with black and white that is closer as a whole.
Rgb MonoOfBilevel(const Rgb& p0, const Rgb& p1, bool set) {
  const bool crossed = Distance(p0, kBlackWhite[1]) + Distance(p1, kBlackWhite[0]) < Distance(p0, kBlackWhite[0]) + Distance(p1, kBlackWhite[1]);
  return kBlackWhite[set != crossed ? 1 : 0];
}

// The colour a pixel reads back as: the page's colour taken through the target form
// the bitmap module picks (gray levels by (306 R + 601 G + 117 B) >> 10; 16-bit channels
// cut to 5 or 6 bits and widened again by repeating their top bits; fixed palettes
// through the search tree; computed palettes keep every colour when the page has few
// enough).
Rgb Expected(uint32_t format, const SaveForm& f, uint32_t x, uint32_t y) {
  const Rgb c = SourcePixelAt(format, f.colours, x, y).colour;
  const uint8_t g = uint8_t(format == PF_GRAY8 || format == PF_GRAYALPHA16 ? c.r : GrayOf(c));
  const Rgb content = f.gray ? Rgb{g, g, g} : c;
  auto widen = [](uint32_t v, uint32_t bits) {
    const uint32_t q = bits == 5 ? v * 31 / 255 : v * 63 / 255;
    return uint8_t(bits == 5 ? (q << 3) | (q >> 2) : (q << 2) | (q >> 4));
  };
  switch (f.type) {
    case 1:
      if (format == PF_BILEVEL) return MonoOfBilevel(TestColour(0), TestColour(1), ColourIndexAt(x, y, 2) != 0);
      return SearchTree(kBlackWhite).Lookup(c);
    case 5: return f.gray ? SearchTree(SixteenGrays()).Lookup(c) : c;
    case 19: return Rgb{widen(content.r, 5), widen(content.g, 5), widen(content.b, 5)};
    case 20: return Rgb{widen(content.r, 5), widen(content.g, 6), widen(content.b, 5)};
    default: return content;  // 2, 9, 16, 21
  }
}

void PrintTo(const Case& c, std::ostream* os) { *os << "format " << c.format << " as " << c.form.name << " " << c.size.width << "x" << c.size.height; }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return "Format" + std::to_string(c.format) + "_" + c.form.name + "_" + std::to_string(c.size.width) + "x" + std::to_string(c.size.height);
}

// Saves one test page in the case's form, checks the file's headers and the page, reads
// it back and compares every pixel with the conversion rules.
void CheckRoundTrip(const Case& c) {
  const SaveForm& f = c.form;
  const uint32_t w = c.size.width, h = c.size.height;
  ImagePtr image;
  HPAGE page = MakeTestPage(c.format, w, h, f.colours);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(IMG_ImageInsertPage(image.get(), -1, page), RC_OK);
  std::vector<std::pair<uint32_t, int32_t>> params = {{IMG_KEY_FORMAT, int32_t(kBmpId)}, {IMG_KEY_IMAGE_TYPE, f.type}};
  if (f.rle) params.push_back({kKeyComp, kRunLength});
  if (f.gray) params.push_back({kKeyGray, 1});
  if (f.dither) params.push_back({kKeyDither, 1});
  if (f.alpha) params.push_back({kKeyAlpha, 1});
  SetParams(page, params);
  const PageSnapshot before = Snapshot(page);

  MemStream stream;
  ASSERT_EQ(IMG_ImageSaveToDSIO(image.get(), stream.get()), RC_OK);
  EXPECT_TRUE(Snapshot(page) == before) << "the image's page must not change";
  const Bytes file = stream.Contents();

  // Headers.
  const uint32_t bits = WrittenBits(f.type);
  const BmpHeaderView hd = ReadBmpHeader(file);
  ASSERT_GE(file.size(), 54u);
  EXPECT_EQ(Le16(file, 0), 0x4D42u);
  EXPECT_EQ(hd.bitCount, bits);
  EXPECT_EQ(hd.width, w);
  EXPECT_EQ(hd.height, int32_t(h)) << "rows are stored bottom-up";
  const uint32_t wantCompression = f.rle ? (bits == 4 ? 2u : 1u) : f.type == 20 ? 3u : 0u;
  EXPECT_EQ(hd.compression, wantCompression);
  EXPECT_EQ(hd.fileSize, file.size()) << "have " << hd.fileSize << ", want the written length " << file.size();
  const uint64_t rowLength = ((uint64_t(w) * bits + 31) >> 5) << 2;
  const uint32_t headerPart = 54 + (bits <= 8 ? 4u << bits : 0u) + (f.type == 20 ? 12u : 0u);
  EXPECT_EQ(hd.offBits, headerPart);
  if (!f.rle) {
    EXPECT_EQ(file.size(), headerPart + rowLength * h);
  } else {
    EXPECT_EQ(hd.sizeImage, file.size() - headerPart);
  }

  // The 32-bit file keeps the converted alpha: the page's own (255 for formats without
  // alpha) unless the page was written as plain gray, which leaves the fourth byte 0.
  if (bits == 32) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t want = f.gray && !f.alpha ? 0 : SourcePixelAt(c.format, f.colours, x, y).alpha;
        const size_t at = headerPart + size_t((h - 1 - y) * rowLength) + 4 * x + 3;
        ASSERT_LT(at, file.size());
        EXPECT_EQ(file[at], want) << "alpha byte at " << x << "," << y << ": have " << int(file[at]) << ", want " << int(want);
      }
  }

  // Pixels.
  ImagePtr back;
  ASSERT_EQ(LoadBytes(file, back), 0) << "the bitmap format reads it back";
  ASSERT_EQ(back.Count(), 1u);
  HPAGE got = back.Page(0);
  EXPECT_EQ(FormatOf(got), ReadBackFormat(bits));
  uint32_t gw = 0, gh = 0;
  SizeOf(got, &gw, &gh);
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  EXPECT_EQ(LongParam(got, IMG_KEY_IMAGE_TYPE, -1), ReadBackType(bits));
  EXPECT_EQ(LongParam(got, kKeyComp, -1), f.rle ? kRunLength : 1);
  int mismatches = 0;
  for (uint32_t y = 0; y < h && mismatches < 5; ++y)
    for (uint32_t x = 0; x < w && mismatches < 5; ++x) {
      const Rgb have = ColourAt(got, x, y);
      const Rgb want = Expected(c.format, f, x, y);
      if (!(have == want)) {
        ++mismatches;
        ADD_FAILURE() << "pixel " << x << "," << y << " (page colour " << ToText(SourcePixelAt(c.format, f.colours, x, y).colour) << "): have " << ToText(have) << ", want " << ToText(want);
      }
    }
}

class BmpRoundTrip : public ::testing::TestWithParam<Case> {};
TEST_P(BmpRoundTrip, PixelsComeBackAsTheConversionRulesSay) { CheckRoundTrip(GetParam()); }
INSTANTIATE_TEST_SUITE_P(AllFormsAndFormats, BmpRoundTrip, ::testing::ValuesIn(AllCases()), CaseName);

// A page with exactly 256 colours (a 256 x 1 row of all test colours) fills the 8-bit
// palette to its last entry and still keeps every colour.
TEST(BmpRoundTripFullPalette, TwoHundredFiftySixColoursKeepTheirValues) {
  for (uint32_t format : {PF_INDEXED8, PF_GRAY8, PF_GRAYALPHA16, PF_RGB24, PF_RGBA32}) {
    for (bool rle : {false, true}) {
      SCOPED_TRACE("format " + std::to_string(format) + (rle ? " run-length" : ""));
      SaveForm form{"Indexed8", 9};
      form.rle = rle;
      form.colours = 256;
      CheckRoundTrip(Case{format, form, Size{256, 1}});
    }
  }
}

// Bilevel pages saved as mono: two dark entries still come out black and white, and a
// (white, black) palette keeps its colours.
TEST(BmpSaveMono, BilevelEntriesStayApart) {
  const std::pair<Rgb, Rgb> palettes[] = {
      {Rgb{10, 10, 10}, Rgb{60, 60, 60}},
      {Rgb{255, 255, 255}, Rgb{0, 0, 0}},
      {Rgb{250, 240, 230}, Rgb{200, 190, 180}},
  };
  for (const auto& [p0, p1] : palettes) {
    SCOPED_TRACE("palette " + ToText(p0) + " " + ToText(p1));
    ImagePtr image;
    HPAGE page = MakeTestPage(PF_BILEVEL, 9, 2, 2);
    ASSERT_EQ(IMG_ImageInsertPage(image.get(), -1, page), RC_OK);
    const uint32_t quads[2] = {uint32_t(p0.b) | uint32_t(p0.g) << 8 | uint32_t(p0.r) << 16, uint32_t(p1.b) | uint32_t(p1.g) << 8 | uint32_t(p1.r) << 16};
    ASSERT_EQ(IMG_PageSetPalette(page, quads, 2), RC_OK);
    SetParams(page, {{IMG_KEY_FORMAT, int32_t(kBmpId)}, {IMG_KEY_IMAGE_TYPE, 1}});
    MemStream stream;
    ASSERT_EQ(IMG_ImageSaveToDSIO(image.get(), stream.get()), RC_OK);
    const Bytes file = stream.Contents();
    ImagePtr back;
    ASSERT_EQ(LoadBytes(file, back), 0);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 9; ++x) {
        const Rgb want = MonoOfBilevel(p0, p1, ColourIndexAt(x, y, 2) != 0), have = ColourAt(back.Page(0), x, y);
        EXPECT_TRUE(have == want) << "pixel " << x << "," << y << ": have " << ToText(have) << ", want " << ToText(want);
      }
  }
}

// Pages that hold more colours than a fixed palette: without Dither every pixel takes
// the nearest entry; with it, error diffusion keeps the average level, so a flat gray
// turns into a mix of the two neighbouring entries in the right proportion.
TEST(BmpSaveDither, DiffusionKeepsTheAverageOfFixedPalettes) {
  struct Case {
    const char* name;
    int32_t type;
    uint8_t level;
    bool dither;
    double wantMean;  // of the read-back gray levels
    double tolerance;
  } cases[] = {
      {"mono, no dither", 1, 160, false, double(SearchTree(kBlackWhite).Lookup(Rgb{160, 160, 160}).r), 0.0},
      {"mono, dither", 1, 160, true, 160.0, 12.0},
      {"16 grays, no dither", 5, 164, false, double(SearchTree(SixteenGrays()).Lookup(Rgb{164, 164, 164}).r), 0.0},
      {"16 grays, dither", 5, 164, true, 164.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr uint32_t kSide = 24;
    ImagePtr image;
    HPAGE page = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(kSide, kSide, PF_GRAY8, 0, &page), RC_OK);
    ASSERT_EQ(IMG_ImageInsertPage(image.get(), -1, page), RC_OK);
    ASSERT_EQ(IMG_PageFill(page, nullptr, uint32_t(c.level) * 0x010101u, IMG_RESOLVE_NEAREST), RC_OK);
    SetParams(page, {{IMG_KEY_FORMAT, int32_t(kBmpId)}, {IMG_KEY_IMAGE_TYPE, c.type}, {kKeyGray, 1}, {kKeyDither, c.dither ? 1 : 0}});
    MemStream stream;
    ASSERT_EQ(IMG_ImageSaveToDSIO(image.get(), stream.get()), RC_OK);
    const Bytes file = stream.Contents();
    ImagePtr back;
    ASSERT_EQ(LoadBytes(file, back), 0);
    HPAGE got = back.Page(0);
    double sum = 0;
    std::vector<uint8_t> levels;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        const Rgb p = ColourAt(got, x, y);
        sum += p.r;
        if (std::find(levels.begin(), levels.end(), p.r) == levels.end()) levels.push_back(p.r);
      }
    const double mean = sum / (kSide * kSide);
    EXPECT_NEAR(mean, c.wantMean, c.tolerance) << "have mean " << mean << ", want " << c.wantMean;
    if (c.dither) {
      EXPECT_GE(levels.size(), 2u) << "diffusion mixes two entries";
    }
  }
}

}  // namespace
