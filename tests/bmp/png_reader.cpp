// A small PNG reader for test references (see png_reader.h).
#include "png_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bmptest {
namespace {

// Turns PNG bytes into RGBA in stages: DecodePng walks the chunks and joins the IDAT bodies,
// ZlibInflate expands them into filtered rows, and a final loop undoes each row's filter and
// converts its pixels. One BitReader is passed through the whole stream, so every block starts
// where the previous one stopped. Its overrun flag is never reset, which lets callers read several
// fields and test for the end of input later. All blocks append to the same output vector because
// matches may copy from earlier blocks.
struct BitReader {
  const uint8_t* p;
  size_t size, pos = 0;
  uint32_t bitBuf = 0, bitCount = 0;
  bool overrun = false;
  // Takes n bits, lowest bit first, loading a byte only when the buffer is short. Fewer than 8
  // bits are therefore left over after a read, which the stored-block code relies on. A zero n
  // returns 0 without touching the input.
  uint32_t Bits(uint32_t n) {
    while (bitCount < n) {
      if (pos >= size) {
        overrun = true;
        return 0;
      }
      bitBuf |= uint32_t(p[pos++]) << bitCount;
      bitCount += 8;
    }
    uint32_t v = bitBuf & ((1u << n) - 1);
    bitBuf >>= n;
    bitCount -= n;
    return v;
  }
};

// Canonical Huffman table: counts per length and symbols in code order.
struct Huffman {
  uint16_t count[16] = {};
  uint16_t symbol[320] = {};
  // A counting sort by code length: offs[l] is where the symbols of length l start, and symbols of
  // equal length stay in ascending order. Lengths must be below 16.
  bool Build(const uint8_t* lengths, int n) {
    std::memset(count, 0, sizeof count);
    for (int i = 0; i < n; ++i) count[lengths[i]]++;
    // Length 0 marks an unused symbol, so it must not shift the offsets of the real codes.
    count[0] = 0;
    uint16_t offs[16] = {};
    for (int l = 1; l < 16; ++l) offs[l] = uint16_t(offs[l - 1] + count[l - 1]);
    for (int i = 0; i < n; ++i)
      if (lengths[i]) symbol[offs[lengths[i]]++] = uint16_t(i);
    return true;
  }
  // Grows the code bit by bit; first is the lowest code of the current length and index the
  // position of its symbol. With lengths {2, 1, 2} the symbol array is {1, 0, 2}: bits 1, 1 miss
  // at length 1, then give code 3 with first 2 and index 1, so symbol[2] = 2. Returns -1 at the
  // end of input or when 15 bits match no code.
  int Decode(BitReader& br) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= int(br.Bits(1));
      if (br.overrun) return -1;
      int c = count[len];
      if (code - c < first) return symbol[index + (code - first)];
      index += c;
      first += c;
      first <<= 1;
      code <<= 1;
    }
    return -1;
  }
};

// Indexed by symbol minus 257. Symbol 266 gives index 9: base 13 plus one extra bit, so a length
// of 13 or 14.
const uint16_t kLenBase[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint16_t kLenExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t kDistExtra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool InflateBlock(BitReader& br, const Huffman& lit, const Huffman& dist, std::vector<uint8_t>* out) {
  for (;;) {
    int sym = lit.Decode(br);
    if (sym < 0) return false;
    if (sym < 256) {
      out->push_back(uint8_t(sym));
    } else if (sym == 256) {
      return true;
    } else {
      sym -= 257;
      if (sym >= 29) return false;
      size_t len = kLenBase[sym] + br.Bits(kLenExtra[sym]);
      int ds = dist.Decode(br);
      if (ds < 0 || ds >= 30) return false;
      size_t d = kDistBase[ds] + br.Bits(kDistExtra[ds]);
      // A distance may not reach back past the first byte of the output.
      if (br.overrun || d > out->size()) return false;
      size_t from = out->size() - d;
      // Copies byte by byte because source and target may overlap: distance 1 with length 5
      // repeats the last byte five times. Indexing also stays valid when push_back reallocates.
      for (size_t i = 0; i < len; ++i) out->push_back((*out)[from + i]);
    }
  }
}

}  // namespace

// Appends to *out without clearing it, and match distances are checked against its full size, so
// callers should pass an empty vector.
bool ZlibInflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  if (size < 2 || (data[0] & 0x0F) != 8) return false;
  BitReader br{data + 2, size - 2};
  for (;;) {
    uint32_t last = br.Bits(1), type = br.Bits(2);
    if (br.overrun) return false;
    if (type == 0) {
      // Stored data starts on a byte boundary. The buffer holds only the rest of the current byte
      // here, so dropping it loses no whole byte.
      br.bitBuf = 0;
      br.bitCount = 0;
      if (br.pos + 4 > br.size) return false;
      uint32_t len = br.p[br.pos] | (br.p[br.pos + 1] << 8);
      br.pos += 4;
      if (br.pos + len > br.size) return false;
      out->insert(out->end(), br.p + br.pos, br.p + br.pos + len);
      br.pos += len;
    } else if (type == 1) {
      uint8_t l[288 + 32];
      for (int i = 0; i < 144; ++i) l[i] = 8;
      for (int i = 144; i < 256; ++i) l[i] = 9;
      for (int i = 256; i < 280; ++i) l[i] = 7;
      for (int i = 280; i < 288; ++i) l[i] = 8;
      for (int i = 0; i < 30; ++i) l[288 + i] = 5;
      Huffman lit, dist;
      lit.Build(l, 288);
      dist.Build(l + 288, 30);
      if (!InflateBlock(br, lit, dist, out)) return false;
    } else if (type == 2) {
      uint32_t nlen = br.Bits(5) + 257, ndist = br.Bits(5) + 1, ncode = br.Bits(4) + 4;
      static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      // Lengths the stream does not send stay 0, meaning unused.
      uint8_t cl[19] = {};
      for (uint32_t i = 0; i < ncode; ++i) cl[order[i]] = uint8_t(br.Bits(3));
      Huffman codeLen;
      codeLen.Build(cl, 19);
      // The largest counts are 257 + 31 literal and 1 + 31 distance lengths, exactly 320.
      uint8_t lengths[320] = {};
      uint32_t n = 0;
      // Literal and distance lengths form one sequence, so a repeat may cross from one table into
      // the other; they are split only after the loop.
      while (n < nlen + ndist) {
        int sym = codeLen.Decode(br);
        if (sym < 0) return false;
        if (sym < 16) {
          lengths[n++] = uint8_t(sym);
        } else {
          uint8_t v = 0;
          uint32_t rep;
          if (sym == 16) {
            // Symbol 16 repeats the previous length, so it cannot come first.
            if (n == 0) return false;
            v = lengths[n - 1];
            rep = 3 + br.Bits(2);
          } else if (sym == 17) {
            rep = 3 + br.Bits(3);
          } else {
            rep = 11 + br.Bits(7);
          }
          if (n + rep > nlen + ndist) return false;
          while (rep--) lengths[n++] = v;
        }
      }
      Huffman lit, dist;
      lit.Build(lengths, int(nlen));
      dist.Build(lengths + nlen, int(ndist));
      if (!InflateBlock(br, lit, dist, out)) return false;
    } else {
      return false;
    }
    if (last) return true;
  }
}

// If the file cannot be opened, *bytes keeps its old content. An empty file succeeds with an empty
// vector, which DecodePng then refuses by its signature check.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

bool DecodePng(const std::vector<uint8_t>& file, RgbaImage* image, std::string* error) {
  static const uint8_t kSig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (file.size() < 8 || std::memcmp(file.data(), kSig, 8) != 0) {
    *error = "not a PNG";
    return false;
  }
  auto be32 = [](const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; };
  uint32_t w = 0, h = 0, depth = 0, colorType = 0, interlace = 0;
  std::vector<uint8_t> idat, palette, trns;
  size_t pos = 8;
  // The 12 bytes are a chunk's length, type and CRC fields around its body.
  while (pos + 12 <= file.size()) {
    uint32_t len = be32(&file[pos]);
    const uint8_t* type = &file[pos + 4];
    const uint8_t* body = &file[pos + 8];
    if (pos + 12 + len > file.size()) break;
    if (!std::memcmp(type, "IHDR", 4)) {
      w = be32(body);
      h = be32(body + 4);
      depth = body[8];
      colorType = body[9];
      interlace = body[12];
    } else if (!std::memcmp(type, "PLTE", 4)) {
      palette.assign(body, body + len);
    } else if (!std::memcmp(type, "tRNS", 4)) {
      trns.assign(body, body + len);
    } else if (!std::memcmp(type, "IDAT", 4)) {
      // The zlib stream may be cut anywhere between IDAT chunks, so it is joined before inflating.
      idat.insert(idat.end(), body, body + len);
    }
    pos += 12 + len;
  }
  if (!w || !h || interlace) {
    *error = "missing header or interlaced";
    return false;
  }
  // Samples per pixel by colour type; 0 marks the undefined types 1 and 5.
  static const uint32_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  if (colorType > 6 || !kChannels[colorType]) {
    *error = "bad colour type";
    return false;
  }
  const uint32_t channels = kChannels[colorType];
  const size_t bitsPerPixel = size_t(channels) * depth;
  // Rows are padded to whole bytes: 10 pixels of 1 bit take 2 bytes.
  const size_t stride = (w * bitsPerPixel + 7) / 8;
  // The filters' distance to the left neighbour, rounded up so that it is at least one byte for
  // packed pixels.
  const size_t bpp = (bitsPerPixel + 7) / 8;
  std::vector<uint8_t> raw;
  // Each row is preceded by one filter byte, hence stride + 1.
  if (!ZlibInflate(idat.data(), idat.size(), &raw) || raw.size() < (stride + 1) * h) {
    *error = "bad image data";
    return false;
  }
  // The row above the first one counts as zeros.
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  image->width = w;
  image->height = h;
  image->rgba.assign(size_t(w) * h * 4, 0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* line = &raw[y * (stride + 1)];
    const uint8_t filter = line[0];
    for (size_t i = 0; i < stride; ++i) {
      // Neighbours in already unfiltered data: a is left, b above, c above left; those beyond the
      // left edge are 0.
      int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      int x = line[1 + i], v = 0;
      switch (filter) {
        case 0: v = x; break;
        case 1: v = x + a; break;
        case 2: v = x + b; break;
        case 3: v = x + (a + b) / 2; break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          // Picks the neighbour nearest to p, ties going to a, then b. For a = 10, b = 20, c = 12,
          // p is 18 and the distances are 8, 2 and 6, so b is added.
          v = x + ((pa <= pb && pa <= pc) ? a : pb <= pc ? b : c);
          break;
        }
        default: *error = "bad filter"; return false;
      }
      // Filter sums wrap modulo 256: 200 + 100 is stored as 44.
      cur[i] = uint8_t(v);
    }
    for (uint32_t xi = 0; xi < w; ++xi) {
      auto sample = [&](uint32_t ch) -> uint32_t {
        if (depth == 8) return cur[xi * channels + ch];
        if (depth == 16) return cur[(xi * channels + ch) * 2];
        const size_t bit = size_t(xi) * depth;
        // Packed pixels start at the high bits: at depth 2, pixel 1 is shifted down by 4. ch is
        // ignored, as only single-channel types have such depths.
        return (cur[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
      };
      uint8_t* o = &image->rgba[(size_t(y) * w + xi) * 4];
      uint32_t r, g, b, a = 255;
      if (colorType == 3) {
        uint32_t idx = sample(0);
        // An index past the palette gives black.
        r = idx * 3 + 2 < palette.size() ? palette[idx * 3] : 0;
        g = idx * 3 + 2 < palette.size() ? palette[idx * 3 + 1] : 0;
        b = idx * 3 + 2 < palette.size() ? palette[idx * 3 + 2] : 0;
        // tRNS may be shorter than the palette; later entries stay opaque.
        if (idx < trns.size()) a = trns[idx];
      } else if (colorType == 0 || colorType == 4) {
        uint32_t v = sample(0);
        // tRNS of a gray image: the one transparent level, at the image's depth
        // (16-bit samples compare by their high byte, which is what sample() keeps).
        if (colorType == 0 && trns.size() >= 2 && v == (depth == 16 ? trns[0] : uint32_t((trns[0] << 8) | trns[1]))) a = 0;
        // Scales to 0..255, so level 2 at depth 2 becomes 170. This must follow the tRNS
        // comparison, which uses the unscaled level.
        if (depth < 8) v = v * 255 / ((1u << depth) - 1);
        r = g = b = v;
        if (colorType == 4) a = sample(1);
      } else {
        r = sample(0);
        g = sample(1);
        b = sample(2);
        if (colorType == 6) a = sample(3);
        if (colorType == 2 && trns.size() >= 6) {
          auto level = [&](int k) { return depth == 16 ? uint32_t(trns[2 * k]) : uint32_t((trns[2 * k] << 8) | trns[2 * k + 1]); };
          if (r == level(0) && g == level(1) && b == level(2)) a = 0;
        }
      }
      o[0] = uint8_t(r);
      o[1] = uint8_t(g);
      o[2] = uint8_t(b);
      o[3] = uint8_t(a);
    }
    // The next row's filters need this row's unfiltered bytes.
    prev = cur;
  }
  return true;
}

}  // namespace bmptest
