// The built-in bitmap format module: Windows and OS/2 bitmaps read through the codec
// library's BMPDecodeEx and written by the module's own encoder (uncompressed, RLE4,
// RLE8, 5-5-5 and 5-6-5 bit fields). It is the registry's format 0 and registers like a
// plug-in, through zor::BmpModuleInfo (declared in image/format_registry.h).
//
// The handlers are reachable here for white-box tests; everything else goes through the
// records that describe() fills.
#pragma once

#include <stdint.h>

#include "zorplugin40.h"

namespace zor::bmp {

// Image types ('ITYP') the encoder writes.
enum ImageType : uint32_t {
  kTypeMono = 1,  // 1 bit, fixed black and white palette
  kTypeIndexed1 = 2,  // 1 bit, computed palette
  kTypeIndexed4 = 5,
  kTypeIndexed8 = 9,
  kTypeHiColor15 = 19,  // 16 bits, 5-5-5
  kTypeHiColor16 = 20,  // 16 bits, 5-6-5 with bit fields
  kTypeTrueColor24 = 16,
  kTypeTrueColor32 = 21,
};
constexpr uint32_t kCompressionNone = 1;  // 'COMP' values
constexpr uint32_t kCompressionRunLength = 0x8005;

constexpr uint32_t kKeyType = ZORPI_FOURCC('T', 'Y', 'P', 'E');
constexpr uint32_t kKeyBitsPerPixel = ZORPI_FOURCC('B', 'P', 'P', ' ');
constexpr uint32_t kKeyCompression = ZORPI_FOURCC('C', 'O', 'M', 'P');
constexpr uint32_t kKeyDither = ZORPI_FOURCC('D', 'I', 'T', 'H');
constexpr uint32_t kKeyGray = ZORPI_FOURCC('G', 'R', 'A', 'Y');
constexpr uint32_t kKeyAlpha = ZORPI_FOURCC('A', 'L', 'F', 'A');

// Bits per pixel written for an image type, 0 for a type the encoder cannot write.
uint32_t BitsPerPixelOfImageType(uint32_t imageType);

int32_t ZB_CALL Probe(DSIO_* stream);
ZRESULT ZB_CALL Create(uint32_t mode, void** handle);
ZRESULT ZB_CALL Close(void* handle);
ZRESULT ZB_CALL Open(void* handle, DSIO_* stream, uint32_t* pageCount);
ZRESULT ZB_CALL ReadPageInfo(void* handle, uint32_t pageIndex, DSIO_* stream, PageContent* page);
ZRESULT ZB_CALL DecodePage(void* handle, uint32_t pageIndex, DSIO_* stream, PageContent* page, FormatOperationList* operations, DCallback_* progress);
ZRESULT ZB_CALL PrepareSave(uint32_t pageCount, PageContent* const* pages, PageContent* const* targets, FormatOperationList* const* hints, uint32_t* flags);
ZRESULT ZB_CALL Save(void* handle, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t pageCount, DCallback_* progress);
int32_t ZB_CALL FillParams(void* buffer, uint32_t size, uint32_t forOpening, const FormatEntry* entry);

}  // namespace zor::bmp
