/**
 * \file zorlib40/api_clipboard.h
 * \brief The clipboard. Windows only. Included by zorlib40.h.
 */
#ifndef ZORLIB40_API_CLIPBOARD_H
#define ZORLIB40_API_CLIPBOARD_H
#ifdef _WIN32

/**
 * \defgroup clipboard Clipboard
 * \brief Pages onto the clipboard and back.
 *
 * The calls open the clipboard for their own time only (with a window of the library's
 * as its owner) and close it again; a clipboard another program holds gives the
 * Windows error (RC_OS_ERROR()). Threads: as every page call; the clipboard is the
 * system's, shared by every thread and process.
 * @{
 */

/** \name IMG_PageCopyToClipboard() flags
 *  The formats are put in the order palette, DIB, bitmap.
 *  @{ */
#define IMG_CLIP_BITMAP 0x0001u /**< CF_BITMAP: a device bitmap compatible with the screen (transparent pixels show the page's background colour) */
#define IMG_CLIP_DIB 0x0002u /**< CF_DIB: a 40-byte BITMAPINFOHEADER, the colour entries (formats 1 to 4; a gray and alpha page is written as 8-bit gray), for 32-bit pages BI_BITFIELDS with the masks 0xFF0000, 0xFF00, 0xFF; rows bottom-up, padded to 32 bits; the resolution from 'DPIX'/'DPIY' */
#define IMG_CLIP_PALETTE 0x0004u /**< CF_PALETTE: the page's palette (bilevel, indexed and gray pages) */
#define IMG_CLIP_EMPTY 0x1000u /**< empty the clipboard first */
/** @} */

/**
 * \brief Puts a region of a page on the clipboard in the formats the flags ask for.
 *
 * A vector page is put as its enhanced metafile (CF_ENHMETAFILE) for IMG_CLIP_DIB or
 * IMG_CLIP_BITMAP, and only whole. Every format asked for is tried.
 * \param page A decoded page without a device context out.
 * \param flags IMG_CLIP_BITMAP, IMG_CLIP_DIB, IMG_CLIP_PALETTE, IMG_CLIP_EMPTY.
 * \param rect The region in page pixels, clipped to the page; null: the whole page.
 * \return RC_OK, or the failure of the first format that could not be put;
 *         RC_INVALID_ARG (an empty region), RC_INVALID_PAGE_FORMAT (a smaller region of
 *         a vector page), RC_CANCELLED (the page's progress callback ticks per row of
 *         the DIB and may stop it; the DIB is then not put), RC_OS_ERROR() (the
 *         clipboard cannot be opened), the page checks.
 * \par Ownership
 * What is put belongs to the clipboard; the page stays as it was.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCopyToClipboard(HPAGE page, uint32_t flags, const ZB_RECT* rect);
/**
 * \brief Makes a new page from the first clipboard format of a list that yields one.
 *
 * DIBs of 1, 4, 8, 16, 24 and 32 bits are read (BI_RGB, RLE4, RLE8, BI_BITFIELDS;
 * headers of 40 bytes and larger, top-down or bottom-up; every size is checked against
 * the block first: a block that does not hold what its header says is
 * RC_BAD_FILE_DATA); bitmaps through IMG_PageCreateFromHBITMAP() with the clipboard's
 * palette; metafiles become vector pages and TIFF data pages of the TIFF format, both
 * through the load pipeline (their result is then the reading format's index, a
 * success).
 * \param[out] out Required: the page; null when none was made.
 * \param[in] formats With \p count non-zero, the clipboard formats to try in order;
 *        otherwise CF_DIB, CF_BITMAP, CF_ENHMETAFILE, CF_METAFILEPICT, CF_TIFF (values
 *        the library does not read are skipped).
 * \param[in,out] count In: the entries of \p formats (0 or null: the default list);
 *        out, on success with a caller's list: the index of the format used.
 * \return RC_OK or a success of the reader; RC_INVALID_ARG (\p out null: the clipboard
 *         is not touched); RC_NOT_FOUND (none of the formats is on the clipboard); the
 *         last reader's failure; RC_OS_ERROR() (the clipboard cannot be opened).
 * \par Ownership
 * The host owns the page.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateFromClipboard(HPAGE* out, int32_t* formats, uint32_t* count);

/** @} */

#endif /* _WIN32 */
#endif
