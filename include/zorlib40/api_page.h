/* Pages: creation, properties, pixel storage, pixel, palette and block access.
 * Included by zorlib40.h. */
#ifndef ZORLIB40_API_PAGE_H
#define ZORLIB40_API_PAGE_H

/* Memory formats of IMG_PageCreateFromMemory. */
#define IMG_MEM_1BPP 1u
#define IMG_MEM_4BPP 2u
#define IMG_MEM_8BPP 3u
#define IMG_MEM_16BPP 4u
#define IMG_MEM_24BPP 5u
#define IMG_MEM_32BPP 6u
#define IMG_MEM_4BPP_RLE 7u
#define IMG_MEM_8BPP_RLE 8u

/* IMG_PageGetIntFlags bits */
#define IMG_PAGEFLAG_NOT_DECODED 1u
#define IMG_PAGEFLAG_DC_OUT 2u
#define IMG_PAGEFLAG_LOCKED 4u

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateNew(uint32_t width, uint32_t height, uint32_t format, uint32_t colour, HPAGE* out);
/* The memory is a bottom-up DIB: the block holds the bottom row first, each row above
 * it |stride| bytes higher (run-length data, formats 7 and 8, is bottom row first as
 * well). A positive stride: `bits` is the block's start, the bottom row, as in a DIB
 * with a positive biHeight or the bits of a DIB section. A negative stride: `bits`
 * addresses the top row and later rows lie at lower addresses; the block begins
 * (height-1)*|stride| bytes below `bits`, so the same memory gives the same page with
 * either sign. `size` bytes are readable from the block's start. `palette` holds
 * RGBQUADs, or for 16- and 32-bit data three colour masks. A stride beyond 2^31 - 1
 * bytes either way is RC_INVALID_ARG. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateFromMemory(uint32_t width, uint32_t height, uint32_t memoryFormat, const void* bits, int32_t stride, uint32_t size, uint32_t paletteCount, const void* palette, HPAGE* out);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateFromMemoryEx(uint32_t width, uint32_t height, uint32_t memoryFormat, const void* bits, int32_t stride, uint32_t size, uint32_t paletteCount, const void* palette, HPAGE* out, uint32_t opaque);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageClone(HPAGE page, HPAGE* out, const ZB_RECT* rect);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDestroy(HPAGE page);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetSize(HPAGE page, uint32_t* width, uint32_t* height);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormat(HPAGE page, uint32_t* format);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetDPI(HPAGE page, uint32_t* x, uint32_t* y);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetDPI(HPAGE page, uint32_t x, uint32_t y);
/* Return a character count (0 for an empty name), not a ZRESULT. */
ZOR_EXTERN uint32_t ZOR_CALL IMG_PageGetNameA(HPAGE page, char* buffer, uint32_t size);
ZOR_EXTERN uint32_t ZOR_CALL IMG_PageGetNameW(HPAGE page, zb_wchar* buffer, uint32_t size);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetNameA(HPAGE page, const char* text);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetNameW(HPAGE page, const zb_wchar* text);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetBgColor(HPAGE page, uint32_t* colour);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetBgColor(HPAGE page, uint32_t colour);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetTransparentColor(HPAGE page, uint32_t* colour);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetTransparentColor(HPAGE page, uint32_t colour);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetIntFlags(HPAGE page, uint32_t* flags);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageIsInMemory(HPAGE page, uint32_t* result);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetCallback(HPAGE page, IMG_PROGRESS_FN* function, uint64_t* user);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetCallback(HPAGE page, IMG_PROGRESS_FN function, uint64_t user);

/* Pixel storage: swap modes 1 (disk from 64 KiB), 2 (memory up to 1 GiB), other (by
 * threshold). */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetSwapParamsA(HPAGE page, const char* folder, uint32_t viewSize, uint32_t threshold, uint32_t mode);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetSwapParamsW(HPAGE page, const zb_wchar* folder, uint32_t viewSize, uint32_t threshold, uint32_t mode);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSwapToDisk(HPAGE page, uint32_t force);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageUnSwapToMemory(HPAGE page);

/* Pixel, palette and block access. Palette entries are RGBQUADs (blue in the low byte). */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetPixel(HPAGE page, int32_t x, int32_t y, uint32_t* colour);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetPixel(HPAGE page, int32_t x, int32_t y, uint32_t colour, uint32_t flags);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetPixelIndex(HPAGE page, int32_t x, int32_t y, uint32_t* index);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetPixelIndex(HPAGE page, int32_t x, int32_t y, uint32_t index);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetPalette(HPAGE page, uint32_t* entries, uint32_t* count);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetPalette(HPAGE page, const uint32_t* entries, uint32_t count);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetPaletteItem(HPAGE page, uint32_t* entry, uint32_t index);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetPaletteItem(HPAGE page, const uint32_t* entry, uint32_t index);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageLockBlock(HPAGE page, const ZB_RECT* rect, uint32_t flags, DBitsData* bits);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageUnlockBlock(HPAGE page, DBitsData* bits);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFill(HPAGE page, const ZB_RECT* rect, uint32_t colour, uint32_t flags);

#endif
