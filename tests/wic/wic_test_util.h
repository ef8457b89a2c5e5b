// Helpers of the plug-in tests that go through the library (Windows): paths, loading,
// page pixels as RGBA, pages made from a pattern, temporary files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zorlib40.h"

namespace wictest {

constexpr uint32_t Id(const char (&s)[5]) { return IMG_KEY(s[0], s[1], s[2], s[3]); }
constexpr uint32_t kPng = Id("PNG "), kJpeg = Id("JPEG"), kTiff = Id("TIFF"), kGif = Id("GIF "), kIco = Id("ICO ");

std::wstring Wide(const std::string& path);  // '/' -> '\', UTF-8 -> UTF-16
std::string Hex(uint32_t v);
bool RunningUnderWine();

// The registry index of a format id, or -1.
int32_t FormatIndex(uint32_t id);

// An image loaded from a file (flags as IMG_ImageLoadW); destroyed with the object.
struct Loaded {
  HIMAGE image = nullptr;
  ZRESULT rc = 0;
  explicit Loaded(const std::string& path, uint32_t flags = 0);
  explicit Loaded(const std::wstring& path, uint32_t flags = 0);
  Loaded(const void* data, uint64_t size);  // IMG_ImageLoadFromMemory
  ~Loaded() { IMG_ImageDestroy(image); }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  uint32_t Pages() const;
  HPAGE Page(uint32_t i) const;
};

// A page as 8-bit red, green, blue, alpha per pixel (palette and gray pages resolved).
struct Rgba {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> px;
  const uint8_t* At(uint32_t x, uint32_t y) const { return &px[(size_t(y) * width + x) * 4]; }
};
Rgba PageRgba(HPAGE page);
// The reference picture of the corpus (a PNG) as RGBA.
bool ReferenceRgba(const std::string& file, Rgba* out);

// A page of `format` with a pattern that uses its whole range (and, for palette
// formats, a palette of `colours` entries); 'FMT ' set to `formatId`.
HPAGE PatternPage(uint32_t format, uint32_t width, uint32_t height, uint32_t formatId, uint32_t colours = 0, uint32_t seed = 1);
// An image holding the pages (the image takes them).
HIMAGE ImageOf(const std::vector<HPAGE>& pages);

// A file name in the temporary folder, removed when the object goes.
struct TempFile {
  std::wstring path;
  explicit TempFile(const wchar_t* extension);
  ~TempFile() { DeleteFileW(path.c_str()); }
  std::vector<uint8_t> Bytes() const;
};

// Largest channel difference between two pictures of one size (alpha compared only
// where the reference is not fully transparent; colour only where it is opaque or
// partly so); -1 when the sizes differ.
int MaxDifference(const Rgba& have, const Rgba& want, size_t* differing = nullptr);

}  // namespace wictest
