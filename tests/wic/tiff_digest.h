// A TIFF reader of the tests' own, independent of the plug-in's: it lists each page's
// fields with their values as numbers (or bytes), and gathers the data blocks the
// offset fields point to. A page's digest leaves out where things lie and keeps what
// they are, so a page copied into another file without re-encoding has the same digest.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wictest {

struct TiffField {
  uint16_t tag = 0, type = 0;
  uint64_t count = 0;
  std::vector<uint64_t> numbers;  // integer and rational parts, in host order
  std::vector<uint8_t> bytes;  // BYTE, ASCII, UNDEFINED values
};

struct TiffPage {
  uint64_t offset = 0;
  std::vector<TiffField> fields;
  const TiffField* Find(uint16_t tag) const {
    for (const TiffField& f : fields)
      if (f.tag == tag) return &f;
    return nullptr;
  }
};

struct TiffFile {
  bool big = false, bigEndian = false;
  std::vector<TiffPage> pages;
};

inline uint64_t TiffNumber(const std::vector<uint8_t>& b, uint64_t at, uint32_t n, bool be) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= uint64_t(b[at + i]) << (8 * (be ? n - 1 - i : i));
  return v;
}

inline uint32_t TiffSize(uint16_t type) {
  static const uint32_t kSizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
  return type < 19 ? kSizes[type] : 0;
}

inline bool ReadTiffPageAt(const std::vector<uint8_t>& b, const TiffFile& t, uint64_t at, TiffPage* page, uint64_t* next) {
  const uint32_t cb = t.big ? 8 : 2, eb = t.big ? 20 : 12, ib = t.big ? 8 : 4;
  if (at + cb > b.size()) return false;
  const uint64_t n = TiffNumber(b, at, cb, t.bigEndian);
  if (n == 0 || n > 4096 || at + cb + n * eb + ib > b.size()) return false;
  page->offset = at;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t e = at + cb + i * eb;
    TiffField f;
    f.tag = uint16_t(TiffNumber(b, e, 2, t.bigEndian));
    f.type = uint16_t(TiffNumber(b, e + 2, 2, t.bigEndian));
    f.count = TiffNumber(b, e + 4, t.big ? 8 : 4, t.bigEndian);
    const uint32_t size = TiffSize(f.type);
    if (size == 0 || f.count > (1u << 26)) return false;
    uint64_t pos = e + (t.big ? 12 : 8);
    if (f.count * size > ib) pos = TiffNumber(b, pos, ib, t.bigEndian);
    if (pos + f.count * size > b.size()) return false;
    const bool rational = f.type == 5 || f.type == 10;
    for (uint64_t k = 0; k < f.count; ++k) {
      if (size == 1) f.bytes.push_back(b[pos + k]);
      else if (rational) {
        f.numbers.push_back(TiffNumber(b, pos + 8 * k, 4, t.bigEndian));
        f.numbers.push_back(TiffNumber(b, pos + 8 * k + 4, 4, t.bigEndian));
      } else f.numbers.push_back(TiffNumber(b, pos + k * size, size, t.bigEndian));
    }
    page->fields.push_back(f);
  }
  *next = TiffNumber(b, at + cb + n * eb, ib, t.bigEndian);
  return true;
}

inline bool ParseTiff(const std::vector<uint8_t>& b, TiffFile* t) {
  if (b.size() < 8) return false;
  if (b[0] == 'I' && b[1] == 'I') t->bigEndian = false;
  else if (b[0] == 'M' && b[1] == 'M') t->bigEndian = true;
  else return false;
  const uint64_t magic = TiffNumber(b, 2, 2, t->bigEndian);
  if (magic != 42 && magic != 43) return false;
  t->big = magic == 43;
  uint64_t at = t->big ? (b.size() >= 16 ? TiffNumber(b, 8, 8, t->bigEndian) : 0) : TiffNumber(b, 4, 4, t->bigEndian);
  for (int guard = 0; at != 0 && guard < 1000; ++guard) {
    TiffPage page;
    uint64_t next = 0;
    if (!ReadTiffPageAt(b, *t, at, &page, &next)) return false;
    t->pages.push_back(page);
    at = next;
  }
  return !t->pages.empty();
}

// The bytes an offset field's blocks hold, one after the other.
inline std::string TiffBlocks(const std::vector<uint8_t>& b, const TiffPage& p, uint16_t offsetsTag, uint16_t countsTag) {
  const TiffField* o = p.Find(offsetsTag);
  const TiffField* c = p.Find(countsTag);
  std::string out;
  if (!o || !c) return out;
  for (size_t i = 0; i < o->numbers.size() && i < c->numbers.size(); ++i) {
    const uint64_t at = o->numbers[i], n = c->numbers[i];
    if (at + n > b.size()) return "<outside the file>";
    out.append(reinterpret_cast<const char*>(&b[at]), size_t(n));
  }
  return out;
}

// Everything about a page except positions: fields (offset fields by what they point
// to), and the Exif directory's fields. Types that only differ in width (LONG and
// LONG8 offsets) are not told apart.
inline std::string TiffDigest(const std::vector<uint8_t>& b, const TiffFile& t, const TiffPage& p) {
  std::string d;
  for (const TiffField& f : p.fields) {
    if (f.tag == 288 || f.tag == 289) continue;  // free space is not part of a page
    d += "tag " + std::to_string(f.tag) + ": ";
    if (f.tag == 273 || f.tag == 324) {
      d += "blocks " + std::to_string(f.count) + " " + TiffBlocks(b, p, f.tag, uint16_t(f.tag + (f.tag == 273 ? 6 : 1)));
    } else if (f.tag == 34665) {
      TiffPage exif;
      uint64_t next = 0;
      if (!f.numbers.empty() && ReadTiffPageAt(b, t, f.numbers[0], &exif, &next)) d += "exif {" + TiffDigest(b, t, exif) + "}";
    } else {
      d += "type " + std::to_string(f.type == 16 ? 4 : f.type) + " count " + std::to_string(f.count);
      for (uint64_t v : f.numbers) d += " " + std::to_string(v);
      d.append(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
    }
    d += "\n";
  }
  return d;
}

}  // namespace wictest
