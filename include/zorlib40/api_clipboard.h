/* The clipboard. Windows only. Included by zorlib40.h.
 *
 * IMG_PageCopyToClipboard puts a region of a page on the clipboard in the formats the
 * flags ask for, in the order palette, DIB, bitmap:
 *   IMG_CLIP_PALETTE  CF_PALETTE: the page's palette (pages with palette entries only:
 *                     bilevel, indexed and gray pages)
 *   IMG_CLIP_DIB      CF_DIB: a 40-byte BITMAPINFOHEADER, the colour entries (formats 1
 *                     to 4; a gray and alpha page is written as 8-bit gray), for 32-bit
 *                     pages BI_BITFIELDS with the masks 0xFF0000, 0xFF00, 0xFF; rows
 *                     bottom-up, padded to 32 bits; the resolution from 'DPIX'/'DPIY'
 *   IMG_CLIP_BITMAP   CF_BITMAP: a device bitmap compatible with the screen
 *                     (transparent pixels show the page's bgColor)
 *   IMG_CLIP_EMPTY    empty the clipboard first
 * A vector page is put as its enhanced metafile (CF_ENHMETAFILE) for IMG_CLIP_DIB or
 * IMG_CLIP_BITMAP; it is put whole (a smaller rect is RC_INVALID_PAGE_FORMAT). rect is
 * in page pixels (null: the whole page), clipped to the page; an empty result is
 * RC_INVALID_ARG. Every format asked for is tried; the result is RC_OK, or the failure
 * of the first that could not be put. The page's progress callback ticks per row of the
 * DIB and may stop it (RC_CANCELLED, the DIB not put).
 *
 * IMG_PageCreateFromClipboard makes a new page from the first clipboard format of a list
 * that yields one: with formats and *count non-zero the caller's *count formats in
 * order, else CF_DIB, CF_BITMAP, CF_ENHMETAFILE, CF_METAFILEPICT, CF_TIFF (values the
 * library does not read are skipped). On success *count (with a caller's list) is the
 * index of the format used. DIBs of 1, 4, 8, 16, 24 and 32 bits are read (BI_RGB, RLE4,
 * RLE8, BI_BITFIELDS; headers of 40 bytes and larger, top-down or bottom-up; every size
 * checked against the block first: a block that does not hold what its header says is
 * RC_BAD_FILE_DATA); bitmaps through IMG_PageCreateFromHBITMAP with the clipboard's
 * palette; metafiles become vector pages and TIFF data pages of the TIFF format, both
 * through the load pipeline (their result is then the reading format's index, a
 * success). No page: *out null and the last reader's code, RC_NOT_FOUND when none of the
 * formats is on the clipboard. A null out is RC_INVALID_ARG and the clipboard is not
 * touched. A clipboard that cannot be opened gives the Windows error (RC_OS_ERROR). */
#ifndef ZORLIB40_API_CLIPBOARD_H
#define ZORLIB40_API_CLIPBOARD_H
#ifdef _WIN32

#define IMG_CLIP_BITMAP 0x0001u
#define IMG_CLIP_DIB 0x0002u
#define IMG_CLIP_PALETTE 0x0004u
#define IMG_CLIP_EMPTY 0x1000u

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCopyToClipboard(HPAGE page, uint32_t flags, const ZB_RECT* rect);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateFromClipboard(HPAGE* out, int32_t* formats, uint32_t* count);

#endif /* _WIN32 */
#endif
