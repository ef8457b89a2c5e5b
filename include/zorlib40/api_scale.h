/* Scaling and resampling. Included by zorlib40.h.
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
 * Every function accepts format queries in place of either page. Progress: the
 * destination page's callback ticks once per destination row; a stop returns
 * RC_CANCELLED. */
#ifndef ZORLIB40_API_SCALE_H
#define ZORLIB40_API_SCALE_H

#define IMG_RESAMPLE_NEAREST 0
#define IMG_RESAMPLE_AREA 1
#define IMG_RESAMPLE_BSPLINE 2

/* Replaces the page's pixels by a width x height copy; the same size returns RC_OK at
 * once. A failure or a stop leaves the page as it was. A vector page takes the new
 * size as its nominal size. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageScale(HPAGE page, uint32_t width, uint32_t height, int32_t method);
/* Resamples sourceRect of the source (null: the whole page) into destRect of the
 * destination (null: the whole page); nothing else of the destination changes. The two
 * may be one page when the rectangles do not overlap. Rectangles that are empty,
 * inverted or outside their page give RC_INVALID_ARG. A stop leaves the rows written
 * so far. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageScaleFrom(HPAGE destination, const ZB_RECT* destRect, HPAGE source, const ZB_RECT* sourceRect, int32_t method);
/* The same with a source rectangle in fractional pixels (pixel x covers [x, x+1)); the
 * pixels read are those of its integer hull. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageScaleFromF(HPAGE destination, const ZB_RECT* destRect, HPAGE source, double left, double top, double right, double bottom,
                                              int32_t method);

#endif
