/**
 * \file zorlib40/api_draw.h
 * \brief Drawing pages on device contexts, printing, and playing metafiles onto pages.
 *        Windows only. Included by zorlib40.h (after api_gdi.h, whose handle types it
 *        uses).
 */
#ifndef ZORLIB40_API_DRAW_H
#define ZORLIB40_API_DRAW_H
#ifdef _WIN32

/**
 * \defgroup draw Drawing and printing
 * \brief Pages onto screens, bitmaps and printers; metafiles onto pages.
 *
 * Drawing scales the page itself (IMG_RESAMPLE_NEAREST, _AREA or _BSPLINE) into a
 * 32-bit DIB of exactly the device pixels the destination covers, composes pages with
 * alpha (PF_GRAYALPHA16, PF_RGBA32) over a background, and hands the result to the
 * device in one transfer. The destination is clipped to the page (a source rectangle
 * reaching past the page moves the destination edges with it) and to the device's clip
 * box, so only visible pixels are computed. Vector pages are played into the context.
 * Drawing reports no progress and takes no format query.
 *
 * Results common to the calls: RC_INVALID_ARG for a bad page, an empty or inverted
 * source rectangle, or a source that is not a number; RC_PAGE_NOT_DECODED and
 * RC_PAGE_DC_IN_USE as for every page operation; RC_GDI_ERROR for a device context GDI
 * does not know (null included) and for a DIB or transfer GDI refuses;
 * RC_OUT_OF_MEMORY. A destination that is empty, or clipped away, is RC_OK with nothing
 * drawn.
 *
 * Threads: as every page call; the device context is GDI's (use it on the thread that
 * has it, for example during WM_PAINT).
 * @{
 */

/** \name Draw flags
 *  @{ */
#define IMG_DRAW_BGCOLOR 0x001u /**< compose over the page's background colour, not over what the device shows */
#define IMG_DRAW_NO_BLUE 0x100u /**< blue of every drawn pixel 0 */
#define IMG_DRAW_NO_GREEN 0x200u /**< green of every drawn pixel 0 */
#define IMG_DRAW_NO_RED 0x400u /**< red of every drawn pixel 0 */
#define IMG_DRAW_OPAQUE 0x800u /**< ignore alpha; implied for pages without alpha */
/** @} */

/**
 * \brief Draws the page one page pixel per device pixel.
 * \param page A decoded page without a device context out (raster or vector).
 * \param dc The device context.
 * \param x Destination left, logical units.
 * \param y Destination top.
 * \param cx Destination width.
 * \param cy Destination height.
 * \param srcX Page column at the destination's left edge; the source covers as many
 *        page pixels as the destination covers device pixels.
 * \param srcY Page row at its top edge.
 * \param flags IMG_DRAW_*.
 * \return As described above.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDraw(HPAGE page, IMG_HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t srcX, int32_t srcY, uint32_t flags);
/**
 * \brief Draws a source rectangle of the page, in fractional page pixels (pixel x
 *        covers [x, x + 1)), stretched onto a destination rectangle.
 * \param page A decoded page without a device context out.
 * \param dc The device context.
 * \param dst The destination, logical units; null: nothing drawn.
 * \param left Source left edge.
 * \param top Source top edge.
 * \param right Source right edge (exclusive).
 * \param bottom Source bottom edge (exclusive).
 * \param flags IMG_DRAW_*.
 * \param method IMG_RESAMPLE_NEAREST, _AREA or _BSPLINE.
 * \return As described above.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDrawF(HPAGE page, IMG_HDC dc, const ZB_RECT* dst, double left, double top, double right, double bottom, uint32_t flags,
                                          int32_t method);
/**
 * \brief IMG_PageDrawF() with an integer source rectangle.
 * \param page A decoded page without a device context out.
 * \param dc The device context.
 * \param dst The destination, logical units; null: nothing drawn.
 * \param src The source in page pixels; null is RC_INVALID_ARG, as an empty one.
 * \param flags IMG_DRAW_*.
 * \param method IMG_RESAMPLE_NEAREST, _AREA or _BSPLINE.
 * \return As described above.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageStretchDraw(HPAGE page, IMG_HDC dc, const ZB_RECT* dst, const ZB_RECT* src, uint32_t flags, int32_t method);

/**
 * \brief Prints a rectangle of the page onto a rectangle of a device, leaving the
 *        stretching to the device.
 *
 * The page is sent in bands of as many rows as one lock of its pixel store may cover
 * (at most 32 MB of DIB each), each band stretched onto its own slice of \p dst.
 * Vector pages are played.
 * \param page A decoded page without a device context out.
 * \param dc The printer's (or any) device context.
 * \param dst The destination, device units; null: nothing printed.
 * \param src The source in page pixels; null or all zero: the whole page.
 * \param flags Reserved, 0.
 * \return RC_OK; 1 (a success) when the device cannot stretch bitmaps and nothing was
 *         printed; RC_CANCELLED when the page's progress callback (one tick per band,
 *         by its rows) stopped it after a band (the host then aborts its job); the
 *         Windows error of a band GDI refuses; otherwise as described above.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PagePrint(HPAGE page, IMG_HDC dc, const ZB_RECT* dst, const ZB_RECT* src, uint32_t flags);

/**
 * \brief Plays an enhanced metafile onto a rectangle of a raster page, so that only the
 *        pixels the metafile paints change (on PF_GRAYALPHA16 and PF_RGBA32 pages those
 *        become opaque).
 * \param page A decoded raster page without a device context out.
 * \param emf The metafile; it stays the host's.
 * \param rect The area, clipped to the page (an empty result is RC_INVALID_ARG); null:
 *        the whole page for \p mode >= 0, a centred square for \p mode < 0 (side
 *        min(w, h) below 284, 283 up to 1131, else min(min(w, h) / 4, 16000)).
 * \param mode See \p rect.
 * \return RC_OK, RC_INVALID_ARG (also a handle that is not an enhanced metafile),
 *         RC_INVALID_PAGE_FORMAT (a vector page), RC_FAILED (GDI cannot make the work
 *         bitmaps), RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PagePlayEMF(HPAGE page, IMG_HENHMETAFILE emf, const ZB_RECT* rect, int32_t mode);

/** @} */

#endif /* _WIN32 */
#endif
