// The corpus manifest, read with the tests' shared JSON reader.
#include "wic_corpus.h"

#include <cstdio>
#include <cstdlib>

#include "manifest_json.h"
#include "png_reader.h"

namespace wictest {

// Loads the manifest into CorpusRow records for the plug-in tests to loop over. WicCorpusRows
// reads and parses manifest.json, keeps the entries whose folder is one of five formats, and
// splits their reference lists. When it returns no rows it has set *why, so a caller can tell a
// missing corpus from a broken manifest. Frames works later, from the pillow text kept in each
// row.
uint32_t CorpusRow::Frames() const {
  const size_t at = pillow.find(" frames");
  if (at == std::string::npos) return 1;
  // Steps back to the space before the number: in "100x100 P, 5 frames" the match is at 12, the
  // earlier space at 10, so parsing starts at 11 and yields 5.
  size_t start = pillow.rfind(' ', at - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return uint32_t(std::strtoul(pillow.c_str() + start, nullptr, 10));
}

std::string CorpusDir() { return ZOR_CORPUS_DIR; }

bool ReadBytes(const std::string& path, std::vector<uint8_t>* bytes) { return bmptest::ReadFileBytes(path, bytes); }

std::vector<CorpusRow> WicCorpusRows(std::string* why) {
  std::vector<CorpusRow> rows;
  std::vector<uint8_t> bytes;
  if (!ReadBytes(CorpusDir() + "/manifest.json", &bytes)) {
    *why = "corpus not found at " + CorpusDir() + " (ZOR_CORPUS_DIR): skipped";
    return rows;
  }
  const std::string text(bytes.begin(), bytes.end());
  corpustest::Json manifest;
  corpustest::JsonParser parser{text};
  if (!parser.Parse(&manifest) || manifest.kind != corpustest::Json::kArray) {
    *why = "manifest.json does not parse";
    return rows;
  }
  for (const corpustest::Json& entry : manifest.items) {
    CorpusRow r;
    r.file = entry.Str("file");
    const std::string folder = r.Folder();
    if (folder != "png" && folder != "tiff" && folder != "jpeg" && folder != "gif" && folder != "ico") continue;
    r.expect = entry.Str("expect");
    r.pillow = entry.Str("pillow");
    const std::string refs = entry.Str("ref");
    // An empty list adds no reference, and the last name, having no bar after it, ends the loop.
    for (size_t start = 0; start < refs.size();) {
      const size_t bar = refs.find(" | ", start);
      r.refs.push_back(refs.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 3;
    }
    rows.push_back(r);
  }
  if (rows.empty()) *why = "the manifest lists no PNG, TIFF, JPEG, GIF or ICO files";
  return rows;
}

}  // namespace wictest
