/**
 * \file zorlib40/api_filter.h
 * \brief Neighbourhood filters: convolution, median, noise and mosaic. Included by
 *        zorlib40.h.
 */
#ifndef ZORLIB40_API_FILTER_H
#define ZORLIB40_API_FILTER_H

/**
 * \defgroup filter Neighbourhood filters
 * \brief Convolution, median, noise and mosaic.
 *
 * Every function takes a decoded raster page without a device context out (else
 * RC_INVALID_ARG, RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT) or a
 * format query. The convolution, median and noise filters work on PF_GRAY8,
 * PF_GRAYALPHA16, PF_RGB24 and PF_RGBA32 pages and suggest PF_RGB24 for palette pages;
 * the sampling mosaic takes every raster format.
 *
 * Edges: where a filter looks past the page, the nearest edge pixel is repeated.
 * Alpha: the convolution and the median filter leave the alpha byte of PF_GRAYALPHA16
 * and PF_RGBA32 pages as it was unless IMG_FILTER_ALPHA is given; noise never changes
 * it; the averaging mosaic averages it with the other channels.
 * @{
 */

/** \brief Flag of IMG_PageFilterMatrix() and the median family: filter alpha too. */
#define IMG_FILTER_ALPHA 4u

#pragma pack(push, 4)
/**
 * \brief A caller's convolution matrix for IMG_PageFilterMatrix().
 *
 * Each channel becomes sum / divisor (signed division, truncated toward zero) plus
 * bias, clamped to 0 .. 255. The tap in row i and column j looks at the pixel
 * (x + j - c, y + i - c) with c = (size + 1) / 2 - 1, so an even size reaches one
 * pixel further to the right and down. Packed to 4 bytes: 20 bytes, the coefficient
 * pointer at offset 12.
 */
typedef struct FilterMatrix {
  uint32_t size; /**< side of the square, 1 .. 15 */
  uint32_t divisor; /**< not 0 */
  int32_t bias; /**< added after the division */
  const int32_t* coefficients; /**< size * size signed values, row by row from the top row, not all 0 */
} FilterMatrix;
#pragma pack(pop)

/** \name The built-in 3 x 3 matrices of IMG_PageFilterStdMatrix()
 *  @{ */
#define IMG_MATRIX_BLUR 0u /**< box: all 1, divisor 9 */
#define IMG_MATRIX_BLUR_GAUSS 1u /**< 1 2 1 / 2 4 2 / 1 2 1, divisor 16 */
#define IMG_MATRIX_SHARPEN_SOFT 2u /**< 0 -2 0 / -2 11 -2 / 0 -2 0, divisor 3 */
#define IMG_MATRIX_SHARPEN 3u /**< -1 everywhere, 9 in the centre */
#define IMG_MATRIX_EDGES_DIAGONAL 4u /**< -1 0 -1 / 0 4 0 / -1 0 -1, bias 127 */
#define IMG_MATRIX_EDGES_CROSS 5u /**< 0 -1 0 / -1 4 -1 / 0 -1 0, bias 127 */
#define IMG_MATRIX_EDGES 6u /**< -1 everywhere, 8 in the centre, bias 127 */
#define IMG_MATRIX_EDGES_LINES 7u /**< 1 -2 1 / -2 4 -2 / 1 -2 1, bias 127 */
#define IMG_MATRIX_EMBOSS 8u /**< 1 1 1 / 0 0 0 / -1 -1 -1, bias 127 */
/** @} */

/**
 * \brief Convolves the page with a caller's matrix, into a new pixel store that
 *        replaces the old one when every pixel is done.
 * \param page The page, or a format query.
 * \param matrix The matrix, checked before the page.
 * \param flags IMG_FILTER_ALPHA.
 * \return RC_OK, RC_INVALID_ARG (a null matrix or coefficient pointer, a size outside
 *         1 .. 15, divisor 0, all-zero coefficients), RC_OUT_OF_MEMORY, the page
 *         checks. On failure the page is unchanged. Progress: one tick per edge strip
 *         and per 32 x 32 tile of the interior; a stop is not honoured.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterMatrix(HPAGE page, const FilterMatrix* matrix, uint32_t flags);
/**
 * \brief Convolves the page with one of the nine built-in matrices (flags 0).
 * \param page The page, or a format query.
 * \param index IMG_MATRIX_BLUR .. IMG_MATRIX_EMBOSS; above 8 is RC_INVALID_ARG before
 *        the page is looked at.
 * \return As IMG_PageFilterMatrix().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterStdMatrix(HPAGE page, uint32_t index);

/**
 * \brief The median filter, in place: each channel becomes the median of its
 *        (2 radius + 1)^2 neighbourhood.
 *
 * The median family: each channel is compared with the median m of its neighbourhood,
 * taken as the 2 radius (radius + 1)-th smallest value (one below the middle); it
 * becomes m when it lies more than a threshold away from m (0 here). The page is first
 * copied into a temporary store with repeated edges.
 * \param page The page, or a format query.
 * \param radius 0 changes nothing; above 32767 is RC_INVALID_ARG.
 * \param flags IMG_FILTER_ALPHA.
 * \return RC_OK, RC_INVALID_ARG, RC_FAILED (the temporary store cannot lock
 *         2 radius + 1 of its rows at once), RC_CANCELLED (one tick per row copied and
 *         per row filtered; the rows already filtered keep their new values),
 *         RC_OUT_OF_MEMORY, the page checks.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterMedian(HPAGE page, uint32_t radius, uint32_t flags);
/**
 * \brief The median family with radius 1 and threshold 32: removes isolated specks.
 * \param page The page, or a format query.
 * \param flags IMG_FILTER_ALPHA.
 * \return As IMG_PageFilterMedian().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterDespeckle(HPAGE page, uint32_t flags);
/**
 * \brief The median family with a radius and a threshold of the caller's: removes dust
 *        and scratches up to that size that stand out by more than the threshold.
 * \param page The page, or a format query.
 * \param radius 0 changes nothing; above 32767 is RC_INVALID_ARG.
 * \param threshold A channel further than this from the median takes the median.
 * \param flags IMG_FILTER_ALPHA.
 * \return As IMG_PageFilterMedian().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterDustScratch(HPAGE page, uint32_t radius, uint8_t threshold, uint32_t flags);

/** \brief Noise flag: one offset for blue, green and red together (colour pages). */
#define IMG_NOISE_MONO 1u
/**
 * \brief Adds random noise: trunc((R / 32767.0 - 0.5) * amount) on each channel.
 *
 * Results are clamped to 0 .. 255; rows from the top, pixels left to right, blue
 * before green before red. R is the next value of the calling thread's rand()
 * generator of the C runtime the library uses (state = state * 214013 + 2531011,
 * R = (state >> 16) & 0x7FFF), which the library never seeds: every thread starts from
 * the same state, so the first noise drawn on a new thread is the same each time. Gray
 * pages change their gray byte, colour pages blue, green and red; alpha stays. In
 * place.
 * \param page The page, or a format query.
 * \param rect The area, clipped to the page; null: the whole page.
 * \param amount The noise's range.
 * \param flags IMG_NOISE_MONO.
 * \return RC_OK, the page checks, a lock failure. Progress: one tick per row; a stop is
 *         not honoured.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterNoise(HPAGE page, const ZB_RECT* rect, int32_t amount, uint32_t flags);

/** \name Mosaic modes
 *  @{ */
#define IMG_MOSAIC_SAMPLE 0u /**< any value but 1: every block takes one of its pixels */
#define IMG_MOSAIC_AVERAGE 1u /**< every block takes its rounded mean, alpha included */
/** @} */
/**
 * \brief Makes a mosaic of blocks from the top-left corner, clipped at the right and
 *        bottom edges.
 *
 * The sampling mode takes the pixel (ceil(blockWidth / 2), ceil(blockHeight / 2)) of
 * each block, clamped to the page (a side of 1 keeps its own pixel); it works on every
 * raster format (palette pages copy indices). The averaging mode takes formats 3 .. 6.
 * In place, band by band.
 * \param page The page, or a format query.
 * \param blockWidth Block width; 0, or 1 x 1 blocks, change nothing.
 * \param blockHeight Block height.
 * \param mode IMG_MOSAIC_SAMPLE or IMG_MOSAIC_AVERAGE.
 * \return RC_OK, RC_INVALID_PAGE_FORMAT, RC_CANCELLED (progress by rows; the bands
 *         already done stay), the page checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterMosaic(HPAGE page, uint32_t blockWidth, uint32_t blockHeight, uint32_t mode);

/** @} */

#endif
