// The public corpus for the WIC plug-in's tests: the manifest's rows of the plug-in's
// formats (png/, tiff/, jpeg/, gif/, ico/), read in place from ZOR_CORPUS_DIR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wictest {

struct CorpusRow {
  std::string file;  // relative to the corpus folder
  std::string expect;  // "good: ...", "questionable: ...", "bad: ..."
  std::vector<std::string> refs;  // reference pictures (PNG), first is the primary one
  std::string pillow;  // e.g. "100x100 P, 5 frames"
  bool Good() const { return expect.rfind("good", 0) == 0; }
  bool Bad() const { return expect.rfind("bad", 0) == 0; }
  bool Questionable() const { return !Good() && !Bad(); }
  uint32_t Frames() const;  // from "N frames" in the pillow column, else 1
  std::string Folder() const { return file.substr(0, file.find('/')); }
};

std::string CorpusDir();
// The rows of the plug-in's formats; empty (and *why set) when the corpus is absent.
std::vector<CorpusRow> WicCorpusRows(std::string* why);
bool ReadBytes(const std::string& path, std::vector<uint8_t>* bytes);

}  // namespace wictest
