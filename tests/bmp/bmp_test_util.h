// Shared helpers of the bitmap module tests: the module's records as the registry would
// see them, streams over test bytes, a page content with its own parameter list and
// store, a decoder run through the handlers, a tiny BMP writer for hostile headers, and
// an encoder run over a page of test pixels.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/bmp/bmp_module.h"
#include "image/format_registry.h"
#include "png_reader.h"
#include "zorlib40.h"
#include "zorplugin40.h"

namespace bmptest {

// The module's records, filled through BmpModuleInfo and describe like a registration.
struct BmpRecords {
  FormatModule module{};
  FormatEntry entry{};
  FormatHandlers handlers{};
  VectorPageHandlers pageHandlers{};
  ZRESULT describeResult = 0;
  BmpRecords();
};
const BmpRecords& Bmp();

// A read-only or writable stream over bytes the test owns.
class MemStream {
 public:
  explicit MemStream(std::vector<uint8_t> bytes);
  MemStream();  // an empty growable stream (for the encoder)
  ~MemStream();
  MemStream(const MemStream&) = delete;
  MemStream& operator=(const MemStream&) = delete;
  DSIO* get() const { return m_stream; }
  std::vector<uint8_t> Contents() const;  // the valid data of a growable stream

 private:
  std::vector<uint8_t> m_bytes;
  DSIO* m_stream = nullptr;
};

// A page content as the library hands it to a module: zeroed, with an empty parameter
// list; owns what the module and the test put into it.
struct TestContent {
  PageContent content{};
  FormatParamList params{};
  TestContent();
  ~TestContent();
  TestContent(const TestContent&) = delete;
  TestContent& operator=(const TestContent&) = delete;
  bool Long(uint32_t key, int32_t* v) const { return zorpi_ParamGetLong(&params, key, v) != 0; }
  int32_t LongOr(uint32_t key, int32_t fallback) const {
    int32_t v = fallback;
    Long(key, &v);
    return v;
  }
  void SetLong(uint32_t key, int32_t v) { zorpi_ParamSetLong(&params, key, v); }
  // Makes a memory store for content.format and the bitmapInfo size.
  bool MakeStore();
  // Pixels of the store as RGBA through the palette (gray formats through the ramp).
  RgbaImage ToRgba() const;
};

// What reading a file through the handlers gave.
struct DecodeOutcome {
  int32_t probe = 0;
  ZRESULT open = 0, info = 0, decode = 0;
  bool decoded = false;  // every stage succeeded
  std::vector<FormatOperation> operations;
  uint32_t format = 0;
  RgbaImage image;  // after the post-decode operations (only the vertical flip occurs)
};
// probe, create, open, readPageInfo, store, decodePage, then the flip if asked for. The
// content (params, palette) is left in *content when given.
DecodeOutcome DecodeBmp(const std::vector<uint8_t>& file, TestContent* content = nullptr);

// Builds bitmap files field by field for header tests.
struct BmpBuilder {
  uint32_t headerSize = 40;
  int32_t width = 4, height = 2;
  uint16_t planes = 1, bitCount = 24;
  uint32_t compression = 0;
  uint32_t clrUsed = 0;
  int32_t xPpm = 0, yPpm = 0;
  uint32_t paletteEntries = 0;  // entries written (3 or 4 bytes each by header kind)
  std::vector<uint32_t> masks;  // written after a 40-byte header, or inside a longer one
  std::vector<uint8_t> pixels;  // raw pixel bytes; default: zeros for every row
  int64_t offBitsOverride = -1;  // -1: the real offset
  int64_t fileSizeOverride = -1;
  std::vector<uint8_t> Build() const;
};

// Little-endian readers for checking written files.
inline uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24); }

// Saving through prepareSave and save: the page (format, size, palette, rows of the
// target form) and the save parameters; the rows handed to save are the source rows
// already in the form prepareSave chose (the test gives them in that form).
struct SaveOutcome {
  ZRESULT prepare = 0, save = 0;
  uint32_t flags = 0;
  uint32_t targetFormat = 0;
  std::vector<FormatOperation> hints;
  std::vector<uint8_t> file;
};
// rowsTopFirst: one row per entry in the target's pixel form (packed bits for format 1,
// one byte per pixel for 2 and 3, two for 4, three for 5, four for 6).
SaveOutcome SaveBmp(uint32_t width, uint32_t height, uint32_t targetFormat, const std::vector<uint32_t>& palette, const std::vector<std::vector<uint8_t>>& rowsTopFirst, const std::vector<std::pair<uint32_t, int32_t>>& params, DCallback_* progress = nullptr);

std::string Hex(uint32_t v);

}  // namespace bmptest
