// The plug-in's own reading of each file's structure: signatures, page counts, sizes,
// palettes and parameters, without decoding a pixel and without the imaging component.
// Decoding later checks what the component reports against this, so a file that lies
// about itself is refused before its sizes are used.
//
// Portable (no Windows headers): built into the plug-in and, natively, into the
// structure tests and the fuzz target.
#pragma once

#include "wic_common.h"

namespace zorwic {

enum class Kind : uint32_t { Png = 0, Jpeg = 1, Tiff = 2, Gif = 3, Ico = 4 };
constexpr uint32_t kKindCount = 5;

// PageFormat codes of the page model.
enum : uint32_t { kPfBilevel = 1, kPfIndexed8 = 2, kPfGray8 = 3, kPfGrayAlpha16 = 4, kPfRgb24 = 5, kPfRgba32 = 6 };
uint32_t BitsOfPageFormat(uint32_t format);

// Image types ('ITYP') the plug-in reads and writes: the library's vocabulary.
enum : uint32_t { kTypeMono = 1, kTypeIndexed1 = 2, kTypeIndexed4 = 5, kTypeIndexed8 = 9, kTypeTrueColor24 = 16, kTypeTrueColor32 = 21 };

// Parameter keys of the plug-in's formats.
constexpr uint32_t kKeyGray = ZORPI_FOURCC('G', 'R', 'A', 'Y');
constexpr uint32_t kKeyInterlace = ZORPI_FOURCC('I', 'N', 'T', 'L');
constexpr uint32_t kKeyFilter = ZORPI_FOURCC('F', 'I', 'L', 'T');
constexpr uint32_t kKeyBitsPerChannel = ZORPI_FOURCC('B', 'P', 'C', ' ');
constexpr uint32_t kKeyBitsPerPixel = ZORPI_FOURCC('B', 'P', 'P', ' ');
constexpr uint32_t kKeyQuality = ZORPI_FOURCC('Q', 'U', 'A', 'L');
constexpr uint32_t kKeySubsampling = ZORPI_FOURCC('S', 'U', 'B', 'S');
constexpr uint32_t kKeyProgressive = ZORPI_FOURCC('P', 'R', 'O', 'G');
constexpr uint32_t kKeyCompression = ZORPI_FOURCC('C', 'O', 'M', 'P');
constexpr uint32_t kKeyDither = ZORPI_FOURCC('D', 'I', 'T', 'H');
constexpr uint32_t kKeyLeft = ZORPI_FOURCC('L', 'E', 'F', 'T');
constexpr uint32_t kKeyTop = ZORPI_FOURCC('T', 'O', 'P', ' ');
constexpr uint32_t kKeyDelay = ZORPI_FOURCC('D', 'E', 'L', 'Y');
constexpr uint32_t kKeyDisposal = ZORPI_FOURCC('D', 'I', 'S', 'P');
constexpr uint32_t kKeyOrientation = ZORPI_FOURCC('O', 'R', 'N', 'T');

// TIFF compression codes ('COMP' values are these numbers).
enum : uint32_t { kTiffNone = 1, kTiffCcittRle = 2, kTiffCcitt3 = 3, kTiffCcitt4 = 4, kTiffLzw = 5, kTiffOldJpeg = 6, kTiffJpeg = 7, kTiffDeflate = 8, kTiffPackBits = 32773, kTiffDeflateOld = 32946 };

// JPEG chroma subsampling ('SUBS'), the imaging component's option values.
enum : uint32_t { kSubsamplingDefault = 0, kSubsampling420 = 1, kSubsampling422 = 2, kSubsampling444 = 3, kSubsampling440 = 4 };

struct PageInfo {
  uint32_t format;  // PageFormat
  uint32_t width, height;
  uint32_t paletteCount;
  uint32_t palette[256];  // RGBQUAD values (blue in the low byte)
  int32_t transparentIndex;  // palette index shown as transparent, or -1
  uint32_t imageType;
  int32_t dpiX, dpiY;  // 0: the file does not say
  uint32_t paramCount;
  struct {
    uint32_t key;
    int32_t value;
  } params[8];
  uint32_t wicFrame;  // the frame the imaging component decodes for this page
  uint32_t sampleBits;  // the file's bits per sample
  uint64_t tiffIfd;  // TIFF: the page's directory
};

// GIF frames: everything composition needs, read once when the file is opened.
struct GifFrame {
  uint32_t left, top, width, height;
  uint64_t tableOffset;  // local colour table, or 0 for the global one
  uint32_t tableCount;  // entries of the local table (0: none)
  int32_t transparentIndex;  // -1: none
  uint32_t disposal;  // 0..3 (other values act as 0)
  uint32_t delay;  // 1/100 s
  uint64_t dataBytes;  // bytes of image data sub-blocks
  // Composition up to this frame: indexed while every frame so far uses the global
  // table (or this is the first frame), with this transparent index (-1: none).
  bool composeIndexed;
  int32_t canvasTransparent;
};

// ICO directory entries.
struct IcoEntry {
  uint32_t width, height;  // of the picture the entry holds (not the directory's claim)
  uint32_t bits;
  uint64_t offset, size;
  bool png;
};

struct FileInfo {
  Kind kind;
  uint32_t pageCount;
  // PNG
  uint64_t pngIdatStart;  // first IDAT chunk
  // TIFF
  bool tiffBig, tiffBigEndian;
  Array<uint64_t> tiffIfds;  // the main chain, in order
  // GIF
  uint32_t gifWidth, gifHeight;
  uint32_t gifBackground;
  uint64_t gifTableOffset;  // global colour table, 0: none
  uint32_t gifTableCount;
  Array<GifFrame> gifFrames;
  // ICO
  Array<IcoEntry> icoEntries;
};

// 1 (certainly), 3 (possibly) or 4 (not this kind): the stream's first bytes.
int32_t ProbeKind(Kind kind, const ByteReader& in);

// Reads the structure: the page count and what every page needs. RC_OK or a code.
ZRESULT OpenStructure(Kind kind, const ByteReader& in, FileInfo* file);
// Fills one page's description.
ZRESULT ReadPageStructure(const FileInfo& file, const ByteReader& in, uint32_t index, PageInfo* page);

// Checks every IDAT chunk's CRC (the imaging component does not).
ZRESULT CheckPngData(const FileInfo& file, const ByteReader& in);

// The GIF colour table of a frame (local or global) as RGBQUADs; *count 0 when the file
// has neither.
bool ReadGifTable(const FileInfo& file, const ByteReader& in, const GifFrame& frame, uint32_t palette[256], uint32_t* count);

// ---- The structure of each kind (one file each) ----------------------------------------
int32_t ProbePng(const ByteReader& in);
ZRESULT OpenPng(const ByteReader& in, FileInfo* file);
ZRESULT ReadPngPage(const FileInfo& file, const ByteReader& in, PageInfo* page);

int32_t ProbeJpeg(const ByteReader& in);
ZRESULT OpenJpeg(const ByteReader& in, FileInfo* file);
ZRESULT ReadJpegPage(const FileInfo& file, const ByteReader& in, PageInfo* page);

int32_t ProbeGif(const ByteReader& in);
ZRESULT OpenGif(const ByteReader& in, FileInfo* file);
ZRESULT ReadGifPage(const FileInfo& file, const ByteReader& in, uint32_t index, PageInfo* page);

int32_t ProbeIco(const ByteReader& in);
ZRESULT OpenIco(const ByteReader& in, FileInfo* file);
ZRESULT ReadIcoPage(const FileInfo& file, const ByteReader& in, uint32_t index, PageInfo* page);

int32_t ProbeTiff(const ByteReader& in);
ZRESULT OpenTiff(const ByteReader& in, FileInfo* file);
ZRESULT ReadTiffPage(const FileInfo& file, const ByteReader& in, uint32_t index, PageInfo* page);

// Shared by the parsers.
bool AddParam(PageInfo* page, uint32_t key, int32_t value);
void SetGrayPalette(PageInfo* page, uint32_t count);
ZRESULT CheckPageSize(uint64_t width, uint64_t height);
int32_t DpiFromRatio(uint64_t numerator, uint64_t denominator, uint32_t unit);  // unit 2 inch, 3 cm

}  // namespace zorwic
