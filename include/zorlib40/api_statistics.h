/* Histograms, auto-contrast and colour statistics. Included by zorlib40.h.
 *
 * Every function takes a decoded page (a page whose device context is handed out gives
 * RC_PAGE_DC_IN_USE) and a format query. Rectangles are clipped to the page (null: the
 * whole page; right and bottom exclusive). Palette pages (PF_BILEVEL, PF_INDEXED8) are
 * measured through the colours of their entries. */
#ifndef ZORLIB40_API_STATISTICS_H
#define ZORLIB40_API_STATISTICS_H

/* Level histograms of red, green, blue and gray (gray = (306 r + 601 g + 117 b) >> 10),
 * 256 counters each; alpha is not counted. Each array is optional but at least one must
 * be given, and each given one must be writable for 256 counters (else RC_INVALID_ARG).
 * Gray pages give four equal histograms. Progress: one tick per row; a stop returns
 * RC_CANCELLED and leaves the arrays untouched. An empty rectangle gives zeros.
 * Format query: accepts 1..6, suggests 6. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetHistogramm(HPAGE page, uint32_t* red, uint32_t* green, uint32_t* blue, uint32_t* gray, const ZB_RECT* rect);
/* Stretches each channel's used range lo..hi to 0..255 (lo -> 0, hi -> 255), unless every
 * channel already starts at 0 and one reaches 255. Palette pages: through their 256
 * entries, rect absent or the whole page (else RC_INVALID_PAGE_FORMAT). Progress: two
 * phases (counting, then the adjustment); a stop while counting leaves the page as it
 * was, a stop during the adjustment keeps the rows already done (as every level
 * adjustment). Format query: accepts 1..6, suggests 6. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageAutoContrast(HPAGE page, const ZB_RECT* rect);
/* The number of distinct colours inside rect into *count (required). Bilevel pages: 0, 1
 * or 2; indexed pages count indices (equal colours under two indices count twice); gray
 * and gray+alpha pages count gray levels; true-colour pages count blue-green-red
 * triples (alpha ignored, 2 MB of working memory). On failure *count is 0 and the code
 * says why (RC_OUT_OF_MEMORY, a lock failure). Format query: accepts 1..6, suggests 6. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCountColors(HPAGE page, const ZB_RECT* rect, uint32_t* count);
/* *result (optional) = 1 when the page is gray: gray formats always; true-colour pages
 * when every pixel has blue = green = red; palette pages when every palette entry is
 * gray (all 2 or 256 entries, used or not). A vector page gives 0. Format query:
 * accepts 1..6, suggests 6. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageIsGrayscale(HPAGE page, uint32_t* result);

#endif
