/* Drawing pages on device contexts, printing, and playing metafiles onto pages. Windows
 * only. Included by zorlib40.h (after api_gdi.h, whose handle types it uses).
 *
 * Drawing scales the page itself (IMG_RESAMPLE_NEAREST, _AREA or _BSPLINE) into a
 * 32-bit DIB of exactly the device pixels the destination covers, composes pages with
 * alpha (PF_GRAYALPHA16, PF_RGBA32) over a background, and hands the result to the
 * device in one transfer. The destination is clipped to the page (a source rectangle
 * reaching past the page moves the destination edges with it) and to the device's clip
 * box, so only visible pixels are computed. Vector pages are played into the context.
 * Drawing reports no progress.
 *
 * Results: RC_INVALID_ARG for a bad page, an empty or inverted source rectangle, or a
 * source that is not a number; RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE as for every page
 * operation; RC_GDI_ERROR for a device context GDI does not know (null included) and for
 * a DIB or transfer GDI refuses; RC_OUT_OF_MEMORY. A destination that is empty, or
 * clipped away, is RC_OK with nothing drawn. */
#ifndef ZORLIB40_API_DRAW_H
#define ZORLIB40_API_DRAW_H
#ifdef _WIN32

/* Draw flags. */
#define IMG_DRAW_BGCOLOR 0x001u /* compose over the page's bgColor, not over what the device shows */
#define IMG_DRAW_NO_BLUE 0x100u /* blue of every drawn pixel 0 */
#define IMG_DRAW_NO_GREEN 0x200u
#define IMG_DRAW_NO_RED 0x400u
#define IMG_DRAW_OPAQUE 0x800u /* ignore alpha; implied for pages without alpha */

/* One page pixel per device pixel: the destination (x, y, x + cx, y + cy) in logical
 * units; the source starts at (srcX, srcY) and covers as many page pixels as the
 * destination covers device pixels. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDraw(HPAGE page, IMG_HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t srcX, int32_t srcY, uint32_t flags);
/* The source rectangle (page pixels, fractional; pixel x covers [x, x+1)) stretched
 * onto dst (logical units; null: nothing drawn) with a resampling method. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDrawF(HPAGE page, IMG_HDC dc, const ZB_RECT* dst, double left, double top, double right, double bottom, uint32_t flags,
                                          int32_t method);
/* The same with an integer source rectangle (null: RC_INVALID_ARG, as an empty one). */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageStretchDraw(HPAGE page, IMG_HDC dc, const ZB_RECT* dst, const ZB_RECT* src, uint32_t flags, int32_t method);

/* Prints src (page pixels; null or all zero: the whole page) onto dst (device units of
 * dc; null: nothing printed) and leaves the stretching to the device. The page is sent
 * in bands of as many rows as one lock of its pixel store may cover (at most 32 MB of
 * DIB each), each band stretched onto its own slice of dst; the page's progress
 * callback ticks once per band by its rows and a stop ends the printing after that band
 * with RC_CANCELLED (the host then aborts its job). Vector pages are played. A device
 * that cannot stretch bitmaps gives 1 (a success) and nothing is printed. flags are
 * reserved. Results as for drawing; a band GDI refuses gives the Windows error. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PagePrint(HPAGE page, IMG_HDC dc, const ZB_RECT* dst, const ZB_RECT* src, uint32_t flags);

/* Plays an enhanced metafile onto rect of a raster page (clipped to the page; an empty
 * result is RC_INVALID_ARG) so that only the pixels the metafile paints change; on
 * PF_GRAYALPHA16 and PF_RGBA32 pages those become opaque. Without rect: the whole page
 * for mode >= 0, a centred square for mode < 0 (side min(w, h) below 284, 283 up to
 * 1131, else min(min(w, h) / 4, 16000)). RC_INVALID_PAGE_FORMAT for a vector page,
 * RC_INVALID_ARG for a handle that is not an enhanced metafile, RC_FAILED when GDI
 * cannot make the work bitmaps. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PagePlayEMF(HPAGE page, IMG_HENHMETAFILE emf, const ZB_RECT* rect, int32_t mode);

#endif /* _WIN32 */
#endif
