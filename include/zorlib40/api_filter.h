/* Neighbourhood filters: convolution, median, noise and mosaic. Included by zorlib40.h.
 *
 * Every function accepts a format query. The convolution, median and noise filters
 * work on PF_GRAY8, PF_GRAYALPHA16, PF_RGB24 and PF_RGBA32 pages and suggest PF_RGB24
 * for palette pages; the sampling mosaic takes every raster format.
 *
 * Edges: where a filter looks past the page, the nearest edge pixel is repeated.
 * Alpha: the convolution and the median filter leave the alpha byte of PF_GRAYALPHA16
 * and PF_RGBA32 pages as it was unless IMG_FILTER_ALPHA is given; noise never changes
 * it; the averaging mosaic averages it with the other channels. */
#ifndef ZORLIB40_API_FILTER_H
#define ZORLIB40_API_FILTER_H

/* Filter flags of IMG_PageFilterMatrix and the median family: filter alpha too. */
#define IMG_FILTER_ALPHA 4u

/* A caller's convolution matrix: size x size signed coefficients, row by row from the
 * top row. Each channel becomes sum / divisor (signed division, truncated toward zero)
 * plus bias, clamped to 0..255. The tap in row i and column j looks at the pixel
 * (x + j - c, y + i - c) with c = (size + 1) / 2 - 1, so an even size reaches one
 * pixel further to the right and down. Packed to 4 bytes: 20 bytes, the coefficient
 * pointer at offset 12. */
#pragma pack(push, 4)
typedef struct FilterMatrix {
  uint32_t size; /* 1..15 */
  uint32_t divisor; /* not 0 */
  int32_t bias;
  const int32_t* coefficients; /* size * size values, not all 0 */
} FilterMatrix;
#pragma pack(pop)

/* The built-in 3 x 3 matrices of IMG_PageFilterStdMatrix. */
#define IMG_MATRIX_BLUR 0u /* box: all 1, divisor 9 */
#define IMG_MATRIX_BLUR_GAUSS 1u /* 1 2 1 / 2 4 2 / 1 2 1, divisor 16 */
#define IMG_MATRIX_SHARPEN_SOFT 2u /* 0 -2 0 / -2 11 -2 / 0 -2 0, divisor 3 */
#define IMG_MATRIX_SHARPEN 3u /* -1 everywhere, 9 in the centre */
#define IMG_MATRIX_EDGES_DIAGONAL 4u /* -1 0 -1 / 0 4 0 / -1 0 -1, bias 127 */
#define IMG_MATRIX_EDGES_CROSS 5u /* 0 -1 0 / -1 4 -1 / 0 -1 0, bias 127 */
#define IMG_MATRIX_EDGES 6u /* -1 everywhere, 8 in the centre, bias 127 */
#define IMG_MATRIX_EDGES_LINES 7u /* 1 -2 1 / -2 4 -2 / 1 -2 1, bias 127 */
#define IMG_MATRIX_EMBOSS 8u /* 1 1 1 / 0 0 0 / -1 -1 -1, bias 127 */

/* Convolution into a new pixel store that replaces the old one when every pixel is
 * done; on failure the page is unchanged. The matrix is checked before the page: a
 * null matrix or coefficient pointer, size outside 1..15, divisor 0 or all-zero
 * coefficients give RC_INVALID_ARG. flags: IMG_FILTER_ALPHA. Progress: one tick per
 * edge strip and per 32 x 32 tile of the interior; a stop is not honoured. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterMatrix(HPAGE page, const FilterMatrix* matrix, uint32_t flags);
/* One of the nine built-in matrices (IMG_MATRIX_*), flags 0. An index above 8 is
 * RC_INVALID_ARG before the page is looked at. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterStdMatrix(HPAGE page, uint32_t index);

/* Median family, in place. Each channel is compared with the median m of its
 * (2 radius + 1)^2 neighbourhood, taken as the 2 radius (radius + 1)-th smallest value
 * (one below the middle); it becomes m when it lies more than `threshold` away from m.
 * Radius 0 changes nothing; a radius above 32767 is RC_INVALID_ARG. flags:
 * IMG_FILTER_ALPHA. The page is first copied into a temporary store with repeated
 * edges (RC_FAILED when that store cannot lock 2 radius + 1 of its rows at once).
 * Progress: one tick per row copied and per row filtered; a stop returns RC_CANCELLED
 * and the rows already filtered keep their new values. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterMedian(HPAGE page, uint32_t radius, uint32_t flags);
/* The median with radius 1 and threshold 32: removes isolated specks. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterDespeckle(HPAGE page, uint32_t flags);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterDustScratch(HPAGE page, uint32_t radius, uint8_t threshold, uint32_t flags);

/* Noise flags: one offset for blue, green and red together (colour pages). */
#define IMG_NOISE_MONO 1u
/* Adds trunc((R / 32767.0 - 0.5) * amount) to each channel inside rect (null: the whole
 * page; clipped to it), results clamped to 0..255, rows from the top, pixels left to
 * right, blue before green before red. R is the next value of the calling thread's
 * rand() generator of the C runtime the library uses (state = state * 214013 + 2531011,
 * R = (state >> 16) & 0x7FFF), which the library never seeds: every thread starts from
 * the same state, so the first noise drawn on a new thread is the same each time. Gray
 * pages change their gray byte, colour pages blue, green and red; alpha stays. In
 * place; progress one tick per row, a stop is not honoured. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterNoise(HPAGE page, const ZB_RECT* rect, int32_t amount, uint32_t flags);

/* Mosaic modes. */
#define IMG_MOSAIC_SAMPLE 0u /* any value but 1: every block takes one of its pixels */
#define IMG_MOSAIC_AVERAGE 1u /* every block takes its rounded mean, alpha included */
/* Blocks of blockWidth x blockHeight from the top-left corner, clipped at the right and
 * bottom edges. A zero side, or 1 x 1 blocks, change nothing. The sampling mode takes
 * the pixel (ceil(blockWidth / 2), ceil(blockHeight / 2)) of each block, clamped to the
 * page (a side of 1 keeps its own pixel); it works on every raster format (palette
 * pages copy indices). The averaging mode takes formats 3..6. In place, band by band;
 * progress by rows, a stop returns RC_CANCELLED and the bands already done stay. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterMosaic(HPAGE page, uint32_t blockWidth, uint32_t blockHeight, uint32_t mode);

#endif
