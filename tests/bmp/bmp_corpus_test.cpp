// The public corpus (read in place from ZOR_CORPUS_DIR, never copied): every file the
// manifest lists as good must decode to its reference picture, unless the module's own
// rules refuse it (the table below and tests/bmp/README.md say which and why);
// questionable files must do what the table says; bad files must be refused or decoded
// without a fault (the sanitizers watch the reading).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "api/startup.h"
#include "bmp_test_util.h"
#include "manifest_json.h"

using namespace bmptest;
using corpustest::Json;
using corpustest::JsonParser;

namespace {

// ---- What the module does with a file ----------------------------------------------------
// kNearMatches: every channel within one level of a reference (n-bit channels brought
// to 8 bits by bit replication where the reference rounds); an exact match also passes.
enum class Outcome { kMatches, kNearMatches, kDecodesOther, kRefused };
const char* Name(Outcome o) {
  switch (o) {
    case Outcome::kMatches: return "matches a reference";
    case Outcome::kNearMatches: return "within one level of a reference";
    case Outcome::kDecodesOther: return "decodes, differs from the references";
    default: return "refused";
  }
}

// Files whose outcome is pinned: good files our rules refuse or render otherwise, and
// what we do with the questionable ones. Keep in step with tests/bmp/README.md.
const std::map<std::string, Outcome> kPinned = {
#include "corpus_outcomes.inc"
};

std::string CorpusDir() { return ZOR_CORPUS_DIR; }

struct Verdict {
  Outcome outcome = Outcome::kRefused;
  std::string detail;
};

Verdict Judge(const std::string& file, const std::vector<std::string>& refs) {
  Verdict v;
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(CorpusDir() + "/" + file, &bytes)) {
    v.detail = "cannot read the file";
    return v;
  }
  DecodeOutcome d = DecodeBmp(bytes);
  if (!d.decoded) {
    v.detail = "probe " + std::to_string(d.probe) + ", readPageInfo " + Hex(d.info) + ", decodePage " + Hex(d.decode);
    return v;
  }
  v.outcome = Outcome::kDecodesOther;
  v.detail = "no PNG reference";
  for (const std::string& ref : refs) {
    if (ref.size() < 4 || ref.compare(ref.size() - 4, 4, ".png") != 0) continue;
    std::vector<uint8_t> png;
    RgbaImage want;
    std::string error;
    if (!ReadFileBytes(CorpusDir() + "/" + ref, &png) || !DecodePng(png, &want, &error)) {
      v.detail = ref + ": " + error;
      continue;
    }
    if (want.width != d.image.width || want.height != d.image.height) {
      if (v.outcome == Outcome::kDecodesOther) v.detail = ref + ": size have " + std::to_string(d.image.width) + "x" + std::to_string(d.image.height) + ", want " + std::to_string(want.width) + "x" + std::to_string(want.height);
      continue;
    }
    // Colour must match exactly; bitmaps decode opaque, so a reference's alpha is
    // compared only where it is opaque.
    size_t differing = 0, firstAt = 0;
    int worst = 0;
    for (size_t p = 0; p < size_t(want.width) * want.height; ++p) {
      const uint8_t* a = &d.image.rgba[4 * p];
      const uint8_t* b = &want.rgba[4 * p];
      if (b[3] == 0) continue;  // a transparent reference pixel has no colour to match
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || (b[3] == 255 && a[3] != 255)) {
        ++differing;
        int off = b[3] == 255 && a[3] != 255 ? 255 : 0;
        for (int ch = 0; ch < 3; ++ch) off = std::max(off, std::abs(int(a[ch]) - int(b[ch])));
        if (off > worst) firstAt = p;  // report the worst pixel
        worst = std::max(worst, off);
      }
    }
    if (differing == 0 || worst <= 1) {
      v.outcome = differing == 0 ? Outcome::kMatches : Outcome::kNearMatches;
      v.detail = ref + (differing ? ": " + std::to_string(differing) + " pixels one level off" : std::string());
      if (differing == 0) return v;
      continue;  // a later reference may match exactly
    }
    char t[200];
    const uint8_t* a = &d.image.rgba[4 * firstAt];
    const uint8_t* b = &want.rgba[4 * firstAt];
    std::snprintf(t, sizeof t, ": %zu pixels differ, worst at (%zu,%zu) have %02X%02X%02X%02X want %02X%02X%02X%02X", differing, firstAt % want.width, firstAt / want.width, a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
    if (v.outcome == Outcome::kDecodesOther) v.detail = ref + t;
  }
  return v;
}

std::vector<std::string> SplitRefs(const std::string& refs) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < refs.size()) {
    size_t bar = refs.find(" | ", start);
    out.push_back(refs.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 3;
  }
  return out;
}

TEST(BmpCorpus, EveryFileDoesWhatTheManifestAndOurRulesSay) {
  zor::LibraryAttach();
  std::vector<uint8_t> manifestBytes;
  if (!ReadFileBytes(CorpusDir() + "/manifest.json", &manifestBytes)) GTEST_SKIP() << "corpus not found at " << CorpusDir() << " (ZOR_CORPUS_DIR): skipped";
  const std::string text(manifestBytes.begin(), manifestBytes.end());
  Json manifest;
  JsonParser parser{text};
  ASSERT_TRUE(parser.Parse(&manifest) && manifest.kind == Json::kArray) << "manifest.json does not parse";

  int files = 0, good = 0, questionable = 0, bad = 0;
  for (const Json& entry : manifest.items) {
    const std::string file = entry.Str("file"), expect = entry.Str("expect");
    if (file.rfind("bmp/", 0) != 0) continue;
    ++files;
    const bool isGood = expect.rfind("good", 0) == 0 || expect.rfind("must decode", 0) == 0;
    const bool isBad = expect.rfind("bad", 0) == 0 || expect.rfind("must be rejected", 0) == 0;
    const Verdict v = Judge(file, SplitRefs(entry.Str("ref")));
    const auto pinned = kPinned.find(file);
    if (pinned != kPinned.end()) {
      const bool nearIsExact = pinned->second == Outcome::kNearMatches && v.outcome == Outcome::kMatches;
      if (!nearIsExact) {
        EXPECT_EQ(v.outcome, pinned->second) << file << ": have " << Name(v.outcome) << " (" << v.detail << "), want " << Name(pinned->second);
      }
    } else if (isGood) {
      // Good files without a reference picture only have to decode.
      const bool hasPng = entry.Str("ref").find(".png") != std::string::npos;
      EXPECT_EQ(v.outcome, hasPng ? Outcome::kMatches : Outcome::kDecodesOther) << file << ": " << v.detail;
    } else if (!isBad) {
      ADD_FAILURE() << file << " (questionable) is not pinned: it " << Name(v.outcome) << " (" << v.detail << ")";
    }
    if (getenv("ZOR_BMP_CORPUS_VERBOSE")) std::printf("%-55s %-14s %s | %s\n", file.c_str(), expect.substr(0, 12).c_str(), Name(v.outcome), v.detail.c_str());
    (isGood ? good : isBad ? bad : questionable)++;
  }
  EXPECT_GT(files, 100) << "the manifest lists fewer bitmap files than expected";
  std::printf("corpus: %d bitmap files (%d good, %d questionable, %d bad)\n", files, good, questionable, bad);
}

}  // namespace
