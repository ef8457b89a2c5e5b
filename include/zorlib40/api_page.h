/**
 * \file zorlib40/api_page.h
 * \brief Pages: creation, properties, pixel storage, pixel, palette and block access.
 * Included by zorlib40.h.
 */
#ifndef ZORLIB40_API_PAGE_H
#define ZORLIB40_API_PAGE_H

/**
 * \defgroup pages Pages
 * \brief Creating pages, their properties, where their pixels live, and single pixels,
 *        palettes and blocks.
 *
 * A page is free (the host owns it and destroys it with IMG_PageDestroy()) or belongs
 * to one image (the image owns it). Every page operation first tests the handle
 * (RC_INVALID_ARG), then, unless it is a plain property, that the page is decoded
 * (RC_PAGE_NOT_DECODED), that no device context or pixel lease is out
 * (RC_PAGE_DC_IN_USE) and, for pixel work, that it is a raster page
 * (RC_INVALID_PAGE_FORMAT).
 * @{
 */

/** \name Memory formats of IMG_PageCreateFromMemory()
 *  @{ */
#define IMG_MEM_1BPP 1u /**< 1 bit per pixel, palette of up to 2 entries: a PF_BILEVEL page */
#define IMG_MEM_4BPP 2u /**< 4 bits, palette of up to 16: a PF_INDEXED8 page */
#define IMG_MEM_8BPP 3u /**< 8 bits, palette of up to 256: a PF_INDEXED8 page */
#define IMG_MEM_16BPP 4u /**< 16 bits, 5-5-5 or by three colour masks: a PF_RGB24 page */
#define IMG_MEM_24BPP 5u /**< 24 bits, blue, green, red: a PF_RGB24 page */
#define IMG_MEM_32BPP 6u /**< 32 bits, blue, green, red and alpha or by three colour masks: a PF_RGBA32 page */
#define IMG_MEM_4BPP_RLE 7u /**< 4-bit run-length data (BI_RLE4), palette of up to 16: a PF_INDEXED8 page */
#define IMG_MEM_8BPP_RLE 8u /**< 8-bit run-length data (BI_RLE8), palette of up to 256: a PF_INDEXED8 page */
/** @} */

/** \name IMG_PageGetIntFlags() bits
 *  @{ */
#define IMG_PAGEFLAG_NOT_DECODED 1u /**< the page waits for decoding (IMG_PageDecode()) */
#define IMG_PAGEFLAG_DC_OUT 2u /**< a device context or pixel lease of the page is out */
#define IMG_PAGEFLAG_LOCKED 4u /**< a block of the page's pixels is locked (IMG_PageLockBlock()) */
/** @} */

/** \name Creation and destruction
 *  @{ */
/**
 * \brief Creates a free page of one colour.
 * \param width Width in pixels, 1 .. 2^31 - 1.
 * \param height Height in pixels, 1 .. 2^31 - 1.
 * \param format PF_BILEVEL .. PF_RGBA32.
 * \param colour Fill colour, 0xAABBGGRR (alpha is written on PF_GRAYALPHA16 and
 *        PF_RGBA32 pages). On PF_BILEVEL and PF_INDEXED8 pages it becomes palette
 *        entry 0 and the palette count 1; on gray pages it must be gray.
 * \param[out] out The new page; null on failure.
 * \retval RC_OK The page is made.
 * \retval RC_INVALID_ARG \p out is null.
 * \retval RC_INVALID_PAGE_FORMAT \p format is not 1 .. 6.
 * \retval RC_FAILED A side is 0.
 * \retval RC_IMAGE_TOO_LARGE A side above 2^31 - 1, or a pixel area too large to count.
 * \retval RC_INVALID_COLOR A colour that is not gray for a gray page.
 * \retval RC_OUT_OF_MEMORY Neither memory nor a swap file could hold the pixels.
 * \par Ownership
 * The host owns the page: IMG_PageDestroy(), or IMG_ImageInsertPage() hands it to an
 * image. The pixels go into memory or a swap file by the process-wide swap defaults
 * (IMG_SetDefaultSwapParamsW()).
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateNew(uint32_t width, uint32_t height, uint32_t format, uint32_t colour, HPAGE* out);
/**
 * \brief Creates a free page from a bitmap in the caller's memory (a DIB's bits).
 *
 * The memory is a bottom-up DIB: the block holds the bottom row first, each row above
 * it |stride| bytes higher (run-length data, formats 7 and 8, is bottom row first as
 * well). Alpha of 32-bit data: every pixel is opaque (see IMG_PageCreateFromMemoryEx()
 * to keep the data's alpha).
 * \param width Width in pixels.
 * \param height Height in pixels.
 * \param memoryFormat IMG_MEM_1BPP .. IMG_MEM_8BPP_RLE (1 .. 8).
 * \param bits The bitmap. A positive stride: \p bits is the block's start, the bottom
 *        row, as in a DIB with a positive biHeight or the bits of a DIB section. A
 *        negative stride: \p bits addresses the top row and later rows lie at lower
 *        addresses; the block begins (height - 1) * |stride| bytes below \p bits, so
 *        the same memory gives the same page with either sign.
 * \param stride Bytes from one row to the next, at most 2^31 - 1 either way; unused
 *        beyond its sign for run-length data.
 * \param size Bytes readable from the block's start.
 * \param paletteCount Entries at \p palette.
 * \param palette RGBQUAD entries, required for the formats 1, 2, 3, 7 and 8 (the
 *        first 2, 16 or 256 are used). For 16- and 32-bit data, three 32-bit colour
 *        masks (red, green, blue) with a \p paletteCount of at least 3, or null for the
 *        plain layout.
 * \param[out] out The new page; also handed out when decoding the bits fails.
 * \retval RC_OK The page holds the bitmap.
 * \retval RC_INVALID_ARG \p out or \p bits null, \p memoryFormat not 1 .. 8, a palette
 *         missing or of fewer than 3 masks, a stride out of range; no page.
 * \retval "RC_WARN_BAD_FILE_DATA" Run-length data ends early: the rows it reached are
 *         decoded, the rest index 0 (a success).
 * \retval "a failure of the decoder" The data is short (RC_BAD_FILE_DATA) or of an
 *         unsupported layout: the page is handed out all the same, with the rows
 *         decoded so far. Destroy it.
 * \retval "codes of IMG_PageCreateNew()" No page was made.
 * \par Ownership
 * The host owns the page. The memory is read during the call only.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateFromMemory(uint32_t width, uint32_t height, uint32_t memoryFormat, const void* bits, int32_t stride, uint32_t size, uint32_t paletteCount, const void* palette, HPAGE* out);
/**
 * \brief IMG_PageCreateFromMemory() with a choice for the alpha of 32-bit data.
 * \param width As for IMG_PageCreateFromMemory().
 * \param height As for IMG_PageCreateFromMemory().
 * \param memoryFormat As for IMG_PageCreateFromMemory().
 * \param bits As for IMG_PageCreateFromMemory().
 * \param stride As for IMG_PageCreateFromMemory().
 * \param size As for IMG_PageCreateFromMemory().
 * \param paletteCount As for IMG_PageCreateFromMemory().
 * \param palette As for IMG_PageCreateFromMemory().
 * \param[out] out As for IMG_PageCreateFromMemory().
 * \param opaque Non-zero: every pixel opaque (as IMG_PageCreateFromMemory()). 0: the
 *        data's alpha is kept (the fourth byte, or with colour masks the bits no mask
 *        covers); pixels of data without alpha are opaque.
 * \return As IMG_PageCreateFromMemory().
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateFromMemoryEx(uint32_t width, uint32_t height, uint32_t memoryFormat, const void* bits, int32_t stride, uint32_t size, uint32_t paletteCount, const void* palette, HPAGE* out, uint32_t opaque);
/**
 * \brief Makes a free copy of a page or of a rectangle of it.
 *
 * The clone has the page's format, palette, name, format parameters (a copy), module
 * value and progress callback; its background and transparent colours are the
 * creation defaults (0xFF000000).
 * \param page A decoded page without a device context out.
 * \param[out] out The new page; null on failure.
 * \param rect The part to copy (right and bottom exclusive), clipped to the page;
 *        null: the whole page. A vector page is copied whole only.
 * \retval RC_OK The clone is made.
 * \retval RC_INVALID_ARG A bad handle, \p out null, an empty rectangle or one that
 *         misses the page.
 * \retval RC_PAGE_NOT_DECODED The page waits for decoding.
 * \retval RC_PAGE_DC_IN_USE A device context of the page is out.
 * \retval RC_INVALID_PAGE_FORMAT A rectangle other than the whole of a vector page, or
 *         a page without pixels.
 * \retval RC_CANCELLED The page's callback stopped the copy (one tick per row).
 * \retval RC_OUT_OF_MEMORY No memory or swap file for the copy.
 * \par Ownership
 * The host owns the clone.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageClone(HPAGE page, HPAGE* out, const ZB_RECT* rect);
/**
 * \brief Destroys a free page and everything it owns (pixels, swap file, parameters,
 *        a device context still out).
 * \param page The page; null does nothing.
 * \retval RC_OK The page is destroyed, or it belongs to an image and is left alone
 *         (IMG_ImageDeletePage() destroys such a page).
 * \retval RC_INVALID_ARG A wrongly tagged handle.
 * \par Ownership
 * The handle is dead afterwards; page functions refuse it.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDestroy(HPAGE page);
/** @} */

/** \name Properties
 *  These calls test the handle only: they work on pages that wait for decoding too.
 *  @{ */
/**
 * \brief The page's size in pixels.
 * \param page The page.
 * \param[out] width Optional.
 * \param[out] height Optional.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetSize(HPAGE page, uint32_t* width, uint32_t* height);
/**
 * \brief The page's format: PF_BILEVEL .. PF_RGBA32 or PF_VECTOR.
 * \param page The page.
 * \param[out] format Optional.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormat(HPAGE page, uint32_t* format);
/**
 * \brief The page's resolution in dots per inch: its 'DPIX' and 'DPIY' format
 *        parameters.
 * \param page The page.
 * \param[out] x Optional; 0 when not set.
 * \param[out] y Optional; 0 when not set.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetDPI(HPAGE page, uint32_t* x, uint32_t* y);
/**
 * \brief Sets the page's resolution ('DPIX', 'DPIY').
 * \param page The page.
 * \param x Dots per inch horizontally; 0 leaves it as it is.
 * \param y Dots per inch vertically; 0 leaves it as it is.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \retval RC_OUT_OF_MEMORY
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetDPI(HPAGE page, uint32_t x, uint32_t y);
/**
 * \brief The page's name, as narrow text.
 * \param page The page.
 * \param[out] buffer Optional; receives at most \p size - 1 characters and a terminator.
 * \param size Size of \p buffer in characters.
 * \return Not a ZRESULT: 0 when the page has no name (the buffer is not touched), else
 *         the name's length + 1. A bad handle returns the value of RC_INVALID_ARG.
 * \threads_page
 */
ZOR_EXTERN uint32_t ZOR_CALL IMG_PageGetNameA(HPAGE page, char* buffer, uint32_t size);
/**
 * \brief The page's name, as UTF-16 text.
 * \param page The page.
 * \param[out] buffer Optional; receives at most \p size - 1 characters and a terminator.
 * \param size Size of \p buffer in characters.
 * \return As IMG_PageGetNameA().
 * \threads_page
 */
ZOR_EXTERN uint32_t ZOR_CALL IMG_PageGetNameW(HPAGE page, zb_wchar* buffer, uint32_t size);
/**
 * \brief Names the page (narrow text, converted to UTF-16).
 * \param page The page.
 * \param text The name; null or empty removes it.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \retval RC_OUT_OF_MEMORY The old name stays.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetNameA(HPAGE page, const char* text);
/**
 * \brief Names the page.
 * \param page The page.
 * \param text The name, UTF-16; null or empty removes it.
 * \return As IMG_PageSetNameA().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetNameW(HPAGE page, const zb_wchar* text);
/**
 * \brief The page's background colour: what transparent pixels show when the page is
 *        drawn or alpha is applied (IMG_PageApplyAlpha()).
 * \param page The page.
 * \param[out] colour Required; 0xAABBGGRR.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle or \p colour null.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetBgColor(HPAGE page, uint32_t* colour);
/**
 * \brief Sets the page's background colour (stored as given).
 * \param page The page.
 * \param colour 0xAABBGGRR.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetBgColor(HPAGE page, uint32_t colour);
/**
 * \brief The page's transparent colour (a format module may set it from the file, for
 *        example a GIF's transparent index in the top byte).
 * \param page The page.
 * \param[out] colour Optional; 0xAABBGGRR.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetTransparentColor(HPAGE page, uint32_t* colour);
/**
 * \brief Sets the page's transparent colour (stored as given).
 * \param page The page.
 * \param colour 0xAABBGGRR.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetTransparentColor(HPAGE page, uint32_t colour);
/**
 * \brief The page's state: IMG_PAGEFLAG_NOT_DECODED, IMG_PAGEFLAG_DC_OUT,
 *        IMG_PAGEFLAG_LOCKED.
 * \param page The page.
 * \param[out] flags Required.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle or \p flags null.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetIntFlags(HPAGE page, uint32_t* flags);
/**
 * \brief Whether the page's pixels are in memory.
 * \param page The page.
 * \param[out] result Required: 1 for a pixel store in memory, 0 for one in a swap file,
 *        a vector page or a page that waits for decoding.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle or \p result null.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageIsInMemory(HPAGE page, uint32_t* result);
/**
 * \brief The page's progress callback and its user value.
 * \param page The page.
 * \param[out] function Optional; null when none is set.
 * \param[out] user Optional.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetCallback(HPAGE page, IMG_PROGRESS_FN* function, uint64_t* user);
/**
 * \brief Sets the progress callback that the page's operations report to.
 *
 * Each operation starts it with the units it will do, reports as it goes (mostly one
 * unit per row) and ends it. A callback that returns 0 asks the operation to stop;
 * which operations stop, and what then remains of their work, each operation says.
 * Pages loaded into an image start with the image's callback.
 * \param page The page.
 * \param function The callback; null: none.
 * \param user Passed to every call of \p function.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \par Threads
 * The callback runs on the thread of the operation that reports.
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetCallback(HPAGE page, IMG_PROGRESS_FN function, uint64_t user);
/** @} */

/** \name Pixel storage
 *  Where a page's pixels live: memory, or a temporary file ("zor" prefix) in the page's
 *  swap folder, mapped in views. Each new pixel area of the page (creation, decoding,
 *  an operation that changes size or format) is placed by the page's settings.
 *  @{ */
/**
 * \brief Sets one page's swap settings (narrow folder name).
 * \param page The page.
 * \param folder Narrow text, converted to UTF-16; see IMG_PageSetSwapParamsW().
 * \param viewSize See IMG_PageSetSwapParamsW().
 * \param threshold See IMG_PageSetSwapParamsW().
 * \param mode See IMG_PageSetSwapParamsW().
 * \return As IMG_PageSetSwapParamsW().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetSwapParamsA(HPAGE page, const char* folder, uint32_t viewSize, uint32_t threshold, uint32_t mode);
/**
 * \brief Sets one page's swap settings; they apply to its next pixel area.
 * \param page The page.
 * \param folder Folder of its swap files; null or empty: the process default. It must
 *        exist and be writable.
 * \param viewSize Bytes mapped at once; 0: the default; at least 64 KiB.
 * \param threshold Mode 0's limit for memory; 0: the default; clamped to 64 KiB .. 1 GiB.
 * \param mode 1: a file from 64 KiB on; 2: memory up to 1 GiB; other: memory up to
 *        \p threshold (see IMG_SetDefaultSwapParamsW()).
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle.
 * \retval "negative code of _CheckPath()" An unusable folder; nothing changed.
 * \retval RC_OUT_OF_MEMORY Nothing changed.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetSwapParamsW(HPAGE page, const zb_wchar* folder, uint32_t viewSize, uint32_t threshold, uint32_t mode);
/**
 * \brief Moves the page's pixels into a swap file in its swap folder.
 * \param page A decoded raster page without a device context out.
 * \param force 0: a page already in a file stays where it is. Non-zero: a page in a
 *        file outside its swap folder moves into that folder.
 * \retval RC_OK The pixels are in a file (or already were).
 * \retval RC_WARN_IMAGE_TOO_SMALL Below 64 KiB of pixels: they stay in memory (a
 *         success).
 * \retval RC_INVALID_ARG, RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT
 *         The page checks.
 * \retval RC_CANCELLED The page's callback stopped the copy (one tick per row); the
 *         page is as it was.
 * \retval "the failing code" No file could be made; the page is as it was.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSwapToDisk(HPAGE page, uint32_t force);
/**
 * \brief Moves the page's pixels back into memory.
 * \param page A decoded raster page without a device context out.
 * \retval RC_OK The pixels are in memory, or memory could not be had and they stay in
 *         a file (IMG_PageIsInMemory() tells).
 * \retval RC_WARN_IMAGE_TOO_LARGE Above 1 GiB of pixels: they stay in the file (a
 *         success).
 * \retval RC_INVALID_ARG, RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT
 *         The page checks.
 * \retval RC_CANCELLED The page's callback stopped the copy; the page is as it was.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageUnSwapToMemory(HPAGE page);
/** @} */

/** \name Pixel, palette and block access
 *  Coordinates count from the top-left pixel. Palette entries are RGBQUADs (blue in the
 *  low byte).
 *  @{ */
/**
 * \brief Reads one pixel as a colour.
 * \param page A decoded raster page without a device context out, or a format query.
 * \param x Column, inside the page.
 * \param y Row, inside the page.
 * \param[out] colour Required: 0xAABBGGRR. Palette pages give the entry's colour and
 *        the index in the top byte; gray and 24-bit pages alpha 255.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle, a point outside the page or \p colour null.
 * \retval RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT The page checks.
 * \par Format query
 * Formats 1 .. 6; others are told PF_RGBA32.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetPixel(HPAGE page, int32_t x, int32_t y, uint32_t* colour);
/**
 * \brief Writes one pixel.
 * \param page A decoded raster page without a device context out, or a format query.
 * \param x Column, inside the page.
 * \param y Row, inside the page.
 * \param colour 0xAABBGGRR, resolved on palette and gray pages by \p flags.
 * \param flags A resolve mode (IMG_RESOLVE_EXACT, _INDEX, _NEAREST, _ADD), and
 *        IMG_COLOR_WITH_ALPHA to write alpha too.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle, a point outside, or IMG_RESOLVE_INDEX on a 24- or
 *         32-bit page.
 * \retval RC_INVALID_COLOR The colour does not resolve (no equal entry, a full palette,
 *         an index beyond the palette, a colour that is not gray).
 * \retval RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT The page checks.
 * \par Format query
 * Formats 1 .. 6; others are told PF_RGBA32.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetPixel(HPAGE page, int32_t x, int32_t y, uint32_t colour, uint32_t flags);
/**
 * \brief Reads one pixel's palette index or gray level.
 * \param page As for IMG_PageGetPixel().
 * \param x Column, inside the page.
 * \param y Row, inside the page.
 * \param[out] index Optional: the palette index (formats 1, 2), the gray level (3, 4) or
 *        0xFFFFFFFF (24- and 32-bit pages).
 * \return As IMG_PageGetPixel().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetPixelIndex(HPAGE page, int32_t x, int32_t y, uint32_t* index);
/**
 * \brief Writes one pixel's palette index or gray level.
 * \param page A decoded palette or gray page without a device context out, or a format
 *        query.
 * \param x Column, inside the page.
 * \param y Row, inside the page.
 * \param index The index (below the palette count) or gray level; the low byte is used.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle, a point outside, or a 24- or 32-bit page.
 * \retval RC_INVALID_COLOR An index beyond the palette.
 * \retval RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT The page checks.
 * \par Format query
 * Formats 1 .. 4; others are told PF_INDEXED8.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetPixelIndex(HPAGE page, int32_t x, int32_t y, uint32_t index);
/**
 * \brief Copies the page's palette.
 * \param page A decoded page without a device context out.
 * \param[out] entries Optional: receives min(*count, the format's palette size)
 *        RGBQUADs.
 * \param[in,out] count Required: in, the room at \p entries; out, the format's palette
 *        size: 2 (PF_BILEVEL), 256 (PF_INDEXED8, and the gray ramp of PF_GRAY8 and
 *        PF_GRAYALPHA16) or 0 (24- and 32-bit pages). Entries beyond the palette count
 *        in use are copied as they are.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle or \p count null.
 * \retval RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE The page checks.
 * \retval RC_INVALID_PAGE_FORMAT A vector page.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetPalette(HPAGE page, uint32_t* entries, uint32_t* count);
/**
 * \brief Replaces the first entries of the page's palette; the pixels keep their
 *        indices.
 * \param page A decoded page without a device context out.
 * \param entries RGBQUADs, required.
 * \param count Entries at \p entries, not 0; at most the format's palette size is
 *        copied, and the palette count grows to what was copied.
 * \retval RC_OK (also for 24- and 32-bit pages, which have no palette: nothing changes)
 * \retval RC_INVALID_ARG A bad handle, \p entries null or \p count 0.
 * \retval RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE The page checks.
 * \retval RC_INVALID_PAGE_FORMAT A vector page.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetPalette(HPAGE page, const uint32_t* entries, uint32_t count);
/**
 * \brief Reads one palette entry.
 * \param page A decoded page without a device context out.
 * \param[out] entry Required: the RGBQUAD.
 * \param index The entry; the low byte is used.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle or \p entry null.
 * \retval RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE The page checks.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetPaletteItem(HPAGE page, uint32_t* entry, uint32_t index);
/**
 * \brief Writes one palette entry (the palette count stays).
 * \param page A decoded page without a device context out.
 * \param entry Required: the RGBQUAD.
 * \param index The entry; the low byte is used.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle or \p entry null.
 * \retval RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE The page checks.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetPaletteItem(HPAGE page, const uint32_t* entry, uint32_t index);
/**
 * \brief Locks a rectangle of the page's pixels for direct access.
 *
 * \p bits then describes the locked area: \p bits->bits addresses the rectangle's
 * top-left pixel (for PF_BILEVEL pages the byte that holds it: the left edge is
 * rounded down to a multiple of 8 and \p bits->rect says so), rows follow top to
 * bottom at \p bits->stride bytes, in the page's pixel layout (see the PF_ formats).
 * For a page in a swap file the lock maps the rows in; a store may refuse a rectangle
 * larger than it can map at once (lock it in bands of rows then).
 * \param page A decoded raster page without a device context out, or a format query.
 * \param rect Inside the page, not empty; null: the whole page.
 * \param flags Lock mode: ZB_LOCK_READ, ZB_LOCK_WRITE or ZB_LOCK_READWRITE.
 * \param[out] bits Required: the locked area, to hand back to IMG_PageUnlockBlock().
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle, \p bits null, a rectangle outside the page or
 *         empty.
 * \retval RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT The page checks.
 * \retval "the store's code" The store cannot lock the area (RC_FRAME_ACCESS, memory).
 * \par Ownership
 * The memory belongs to the page; it is valid until IMG_PageUnlockBlock(). Unlock
 * before any other operation on the page.
 * \par Format query
 * Formats 1 .. 6; others are told PF_RGBA32.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageLockBlock(HPAGE page, const ZB_RECT* rect, uint32_t flags, DBitsData* bits);
/**
 * \brief Unlocks a block from IMG_PageLockBlock(); written pixels are kept.
 * \param page The page the block was locked on.
 * \param bits The locked area, required.
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle or \p bits null.
 * \retval RC_INVALID_PAGE_FORMAT The page has no pixel store.
 * \retval "the store's code" \p bits is not a lock of this page.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageUnlockBlock(HPAGE page, DBitsData* bits);
/**
 * \brief Fills a rectangle with one colour.
 * \param page A decoded raster page without a device context out, or a format query.
 * \param rect The area (right and bottom exclusive), clipped to the page; null: the
 *        whole page. Nothing left after clipping is RC_OK.
 * \param colour 0xAABBGGRR, resolved once on palette and gray pages by \p flags.
 * \param flags A resolve mode (IMG_RESOLVE_*), and IMG_COLOR_WITH_ALPHA to write the
 *        alpha of PF_GRAYALPHA16 and PF_RGBA32 pages too (otherwise it stays).
 * \retval RC_OK
 * \retval RC_INVALID_ARG A bad handle, or IMG_RESOLVE_INDEX on a 24- or 32-bit page.
 * \retval RC_INVALID_COLOR The colour does not resolve.
 * \retval RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT The page checks.
 * \retval RC_CANCELLED The page's callback stopped the fill (one tick per row); the rows
 *         filled so far stay filled.
 * \par Format query
 * Formats 1 .. 6; any other value is written back unchanged with
 * RC_WARN_CONVERSION_NEEDED.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFill(HPAGE page, const ZB_RECT* rect, uint32_t colour, uint32_t flags);
/** @} */

/** @} */

#endif
