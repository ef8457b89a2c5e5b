/**
 * \file zorlib40/api_scale.h
 * \brief Scaling and resampling. Included by zorlib40.h.
 */
#ifndef ZORLIB40_API_SCALE_H
#define ZORLIB40_API_SCALE_H

/**
 * \defgroup scale Scaling and resampling
 * \brief Scaling a page, and resampling a rectangle of one page into a rectangle of
 *        another.
 *
 * Three methods: IMG_RESAMPLE_NEAREST takes the source pixel under the centre of each
 * destination pixel; IMG_RESAMPLE_AREA averages every source pixel by the share of the
 * destination pixel it covers; IMG_RESAMPLE_BSPLINE weighs four source pixels per
 * direction by the uniform cubic B-spline (a smooth result, slightly soft). Weights are
 * integers in units of 1/4096, so results are the same on every machine.
 *
 * Formats: nearest neighbour scales every raster format; area and B-spline scale gray,
 * gray with alpha and colour pages (a format query for a bilevel or indexed page is
 * told PF_RGB24). Into another page, pixels are converted to the destination's format
 * (gray by 306 red + 601 green + 117 blue over 1024; an alpha the source lacks is 255,
 * one the destination lacks is dropped); bilevel and indexed destinations take only
 * nearest neighbour from a page of their own format.
 *
 * Every function takes decoded pages without a device context out (else
 * RC_INVALID_ARG, RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT) and
 * format queries in place of either page. Progress: the destination page's callback
 * ticks once per destination row; a stop returns RC_CANCELLED.
 * @{
 */

/** \name Resampling methods
 *  @{ */
#define IMG_RESAMPLE_NEAREST 0 /**< the source pixel under each destination pixel's centre */
#define IMG_RESAMPLE_AREA 1 /**< the area average */
#define IMG_RESAMPLE_BSPLINE 2 /**< the uniform cubic B-spline, 4 x 4 source pixels */
/** @} */

/**
 * \brief Replaces the page's pixels by a resampled copy of another size.
 * \param page The page, or a format query.
 * \param width The new width, not 0.
 * \param height The new height, not 0.
 * \param method IMG_RESAMPLE_NEAREST, _AREA or _BSPLINE.
 * \return RC_OK (the same size returns at once), RC_INVALID_ARG (a zero side, an
 *         unknown method), RC_INVALID_PAGE_FORMAT (a method the format has no worker
 *         for), RC_NOT_IMPLEMENTED_2 (a vector page whose format cannot scale),
 *         RC_CANCELLED, RC_IMAGE_TOO_LARGE, RC_OUT_OF_MEMORY, the page checks. A
 *         failure or a stop leaves the page as it was. A vector page takes the new
 *         size as its nominal size.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageScale(HPAGE page, uint32_t width, uint32_t height, int32_t method);
/**
 * \brief Resamples a rectangle of the source into a rectangle of the destination;
 *        nothing else of the destination changes.
 * \param destination The page written, or a format query.
 * \param destRect Its rectangle; null: the whole page.
 * \param source The page read, or a format query; may be \p destination when the
 *        rectangles do not overlap.
 * \param sourceRect Its rectangle; null: the whole page.
 * \param method IMG_RESAMPLE_NEAREST, _AREA or _BSPLINE.
 * \return RC_OK, RC_INVALID_ARG (rectangles that are empty, inverted or outside their
 *         page, overlapping rectangles of one page, an unknown method),
 *         RC_INVALID_PAGE_FORMAT, RC_CANCELLED (the rows written so far stay),
 *         RC_OUT_OF_MEMORY, the page checks.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageScaleFrom(HPAGE destination, const ZB_RECT* destRect, HPAGE source, const ZB_RECT* sourceRect, int32_t method);
/**
 * \brief IMG_PageScaleFrom() with a source rectangle in fractional pixels (pixel x
 *        covers [x, x + 1)); the pixels read are those of its integer hull.
 * \param destination The page written, or a format query.
 * \param destRect Its rectangle; null: the whole page.
 * \param source The page read, or a format query.
 * \param left Left edge of the source rectangle.
 * \param top Top edge.
 * \param right Right edge (exclusive), above \p left.
 * \param bottom Bottom edge (exclusive), above \p top.
 * \param method IMG_RESAMPLE_NEAREST, _AREA or _BSPLINE.
 * \return As IMG_PageScaleFrom().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageScaleFromF(HPAGE destination, const ZB_RECT* destRect, HPAGE source, double left, double top, double right, double bottom,
                                              int32_t method);

/** @} */

#endif
