/**
 * \file zorlib40/api_statistics.h
 * \brief Histograms, auto-contrast and colour statistics. Included by zorlib40.h.
 */
#ifndef ZORLIB40_API_STATISTICS_H
#define ZORLIB40_API_STATISTICS_H

/**
 * \defgroup statistics Histograms and colour statistics
 * \brief Level histograms, auto-contrast, colour counts and the gray test.
 *
 * Every function takes a decoded raster page without a device context out (else
 * RC_INVALID_ARG, RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT) or a
 * format query (formats 1 .. 6; others are told PF_RGBA32). Rectangles are clipped to
 * the page (null: the whole page; right and bottom exclusive). Palette pages
 * (PF_BILEVEL, PF_INDEXED8) are measured through the colours of their entries.
 * @{
 */

/**
 * \brief Level histograms of red, green, blue and gray (gray = (306 r + 601 g +
 *        117 b) >> 10), 256 counters each; alpha is not counted.
 *
 * Gray pages give four equal histograms; an empty rectangle gives zeros.
 * \param page The page, or a format query.
 * \param[out] red 256 counters, or null.
 * \param[out] green 256 counters, or null.
 * \param[out] blue 256 counters, or null.
 * \param[out] gray 256 counters, or null. At least one of the four is required, and
 *        each given one must be writable for 256 counters.
 * \param rect The area; null: the whole page.
 * \return RC_OK, RC_INVALID_ARG, RC_CANCELLED (one tick per row; the arrays are left
 *         untouched), the page checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetHistogramm(HPAGE page, uint32_t* red, uint32_t* green, uint32_t* blue, uint32_t* gray, const ZB_RECT* rect);
/**
 * \brief Stretches each channel's used range lo .. hi to 0 .. 255 (lo to 0, hi to 255),
 *        unless every channel already starts at 0 and one reaches 255.
 * \param page The page, or a format query.
 * \param rect The area; null: the whole page. Palette pages are adjusted through their
 *        256 entries and take no rectangle but the whole page (else
 *        RC_INVALID_PAGE_FORMAT).
 * \return RC_OK, RC_CANCELLED (progress in two phases, counting then adjusting: a stop
 *         while counting leaves the page as it was, a stop during the adjustment keeps
 *         the rows already done), the page checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageAutoContrast(HPAGE page, const ZB_RECT* rect);
/**
 * \brief The number of distinct colours inside a rectangle.
 *
 * Bilevel pages: 0, 1 or 2; indexed pages count indices (equal colours under two
 * indices count twice); gray and gray-with-alpha pages count gray levels; true-colour
 * pages count blue-green-red triples (alpha ignored, 2 MB of working memory).
 * \param page The page, or a format query.
 * \param rect The area; null: the whole page.
 * \param[out] count Required; 0 on failure.
 * \return RC_OK, RC_INVALID_ARG, RC_OUT_OF_MEMORY, the page checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCountColors(HPAGE page, const ZB_RECT* rect, uint32_t* count);
/**
 * \brief Whether the page is gray: gray formats always; true-colour pages when every
 *        pixel has blue = green = red; palette pages when every palette entry is gray
 *        (all 2 or 256 entries, used or not).
 * \param page The page, or a format query.
 * \param[out] result Optional: 1 gray, 0 not (a vector page gives 0).
 * \return RC_OK, the page checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageIsGrayscale(HPAGE page, uint32_t* result);

/** @} */

#endif
