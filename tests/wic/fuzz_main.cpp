// A mutation fuzzer of the plug-in's probe and page-information path, for the Windows
// build (libFuzzer does not exist for mingw): it loads the corpus files of the
// plug-in's formats, mutates them with a seeded generator (bit flips, interesting
// bytes, 16- and 32-bit fields set to extremes, truncation, spliced and repeated
// ranges) and hands each result to the library without decoding
// (IMG_ImageLoadFromDSIO, IMG_LOAD_NO_DECODE), reading every page's size and format.
// With --decode each loaded page is decoded too (the imaging component's own code then
// runs on hostile data as well). A crash ends the process with a non-zero code.
//
//   wic_fuzz [--seconds N] [--seed S] [--decode] [--last FILE]
// --last writes each input to FILE before it is tried (to find the one a crash or a
// runaway allocation came from).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "wic_corpus.h"
#include "zorlib40.h"

using namespace wictest;

namespace {

struct Rng {
  uint64_t s;
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  uint32_t Below(uint32_t n) { return n ? uint32_t(Next() % n) : 0; }
};

void Mutate(std::vector<uint8_t>* b, Rng& r) {
  const uint32_t steps = 1 + r.Below(4);
  for (uint32_t k = 0; k < steps && !b->empty(); ++k) {
    const uint32_t size = uint32_t(b->size());
    // Most of the structure sits in the first bytes: bias the position towards them.
    const uint32_t at = r.Below(2) ? r.Below(size < 512 ? size : 512) : r.Below(size);
    switch (r.Below(7)) {
      case 0: (*b)[at] ^= uint8_t(1u << r.Below(8)); break;
      case 1: {
        static const uint8_t kInteresting[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, 0x10, 0x40};
        (*b)[at] = kInteresting[r.Below(sizeof kInteresting)];
        break;
      }
      case 2:
      case 3: {
        static const uint32_t kWords[] = {0, 1, 0xFFFF, 0x7FFF, 0x8000, 0xFFFFFFFFu, 0x7FFFFFFF, 0x80000000u, 0x10000, 65535 * 65535u};
        const uint32_t v = kWords[r.Below(sizeof kWords / sizeof kWords[0])];
        const uint32_t n = r.Below(2) ? 2 : 4;
        for (uint32_t i = 0; i < n && at + i < size; ++i) (*b)[at + i] = uint8_t(v >> (8 * (r.Below(2) ? i : n - 1 - i)));
        break;
      }
      case 4: b->resize(at); break;
      case 5: {  // repeat a range
        const uint32_t len = 1 + r.Below(64);
        if (at + len <= size) b->insert(b->begin() + at, b->begin() + at, b->begin() + at + len);
        break;
      }
      default: {  // overwrite with bytes from elsewhere in the file
        const uint32_t from = r.Below(size), len = 1 + r.Below(16);
        for (uint32_t i = 0; i < len && at + i < size && from + i < size; ++i) (*b)[at + i] = (*b)[from + i];
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  uint64_t seed = 0x5EED;
  bool decode = false;
  const char* last = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = atof(argv[++i]);
    else if (!strcmp(argv[i], "--seed") && i + 1 < argc) seed = strtoull(argv[++i], nullptr, 0);
    else if (!strcmp(argv[i], "--decode")) decode = true;
    else if (!strcmp(argv[i], "--last") && i + 1 < argc) last = argv[++i];
  }
  std::string why;
  const std::vector<CorpusRow> rows = WicCorpusRows(&why);
  std::vector<std::vector<uint8_t>> seeds;
  for (const CorpusRow& row : rows) {
    std::vector<uint8_t> b;
    // Big files make slow inputs and add nothing the small ones lack.
    if (ReadBytes(CorpusDir() + "/" + row.file, &b) && b.size() <= (1u << 20)) seeds.push_back(b);
  }
  if (seeds.empty()) {
    std::printf("wic_fuzz: %s\n", why.c_str());
    return 0;  // skipped
  }
  Rng rng{seed | 1};
  std::map<uint32_t, uint64_t> outcomes;
  uint64_t runs = 0, pagesSeen = 0;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  while (elapsed() < seconds) {
    std::vector<uint8_t> input = seeds[rng.Below(uint32_t(seeds.size()))];
    // Every seed once as it is, then mutated.
    if (runs >= seeds.size()) Mutate(&input, rng);
    else input = seeds[runs];
    if (last) {
      FILE* f = fopen(last, "wb");
      if (f) {
        fwrite(input.data(), 1, input.size(), f);
        fclose(f);
      }
    }
    HIMAGE image = nullptr;
    IMG_ImageCreateEmpty(&image);
    DSIO_* stream = nullptr;
    // The stream owns a copy: the image keeps reading it after the load.
    uint8_t* copy = static_cast<uint8_t*>(MKallocI(input.size() + 1, 255));
    memcpy(copy, input.data(), input.size());
    DFixedMemoryBlock_Create(copy, int64_t(input.size()), ZB_IO_READ, &stream);
    const ZRESULT rc = IMG_ImageLoadFromDSIO(image, stream, IMG_LOAD_NO_DECODE);
    uint32_t pages = 0;
    IMG_ImageGetPagesCount(image, &pages);
    for (uint32_t i = 0; i < pages; ++i) {
      HPAGE page = nullptr;
      uint32_t w = 0, h = 0, format = 0;
      IMG_ImageGetPage(image, int32_t(i), &page);
      IMG_PageGetSize(page, &w, &h);
      IMG_PageGetFormat(page, &format);
      if (decode) IMG_PageDecode(page);
    }
    pagesSeen += pages;
    IMG_ImageDestroy(image);
    MKfree(copy);
    ++outcomes[ZB_FAILED(rc) ? rc : 0];
    ++runs;
  }
  std::printf("wic_fuzz: %llu inputs from %zu seeds in %.1f s (%.0f/s), %llu pages described%s\n", (unsigned long long)runs, seeds.size(), elapsed(), runs / elapsed(),
              (unsigned long long)pagesSeen, decode ? " and decoded" : "");
  for (const auto& o : outcomes) std::printf("  %s 0x%08X: %llu\n", o.first ? "refused" : "loaded ", o.first, (unsigned long long)o.second);
  return 0;
}
