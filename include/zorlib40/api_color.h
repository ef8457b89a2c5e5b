/**
 * \file zorlib40/api_color.h
 * \brief Pixel formats and colour: tone and colour adjustments, channel order,
 *        conversion between page formats and colour reduction. Included by zorlib40.h.
 */
#ifndef ZORLIB40_API_COLOR_H
#define ZORLIB40_API_COLOR_H

/**
 * \defgroup color Colour: adjustments, conversion and reduction
 * \brief Level tables, hue and saturation, inversion, colour replacement, alpha,
 *        channel order, format conversion and colour reduction.
 *
 * Every operation takes a decoded raster page without a device context out (else
 * RC_INVALID_ARG, RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT) and,
 * unless it says otherwise, a format query in its place.
 *
 * Tone and colour adjustments work in place. Palette pages (PF_BILEVEL, PF_INDEXED8)
 * are adjusted through all 256 palette entries and never their pixels; for them a
 * rectangle must be absent or the whole page (else RC_INVALID_PAGE_FORMAT). Pixel
 * pages are changed inside the rectangle (null: the whole page; right and bottom
 * exclusive) clipped to the page; an empty intersection succeeds and changes nothing.
 * Gray pages take the blue argument of a per-channel adjustment. Alpha is never changed
 * unless an operation says so.
 * @{
 */

/** \name Tone and colour adjustments
 *  The level-table operations (brightness to filter table) report one tick per row to
 *  the page's callback; a stop returns RC_CANCELLED and the rows done so far keep their
 *  new values. Format query: formats 1 .. 6 unless noted; others are told PF_RGBA32.
 *  @{ */
/**
 * \brief Builds the 256-entry level table of a brightness, contrast and gamma
 *        correction (the table IMG_PageCorrection() applies).
 * \param brightness -255 .. 255 (added to each level); clamped.
 * \param contrast 0 .. 2 (1: unchanged); clamped.
 * \param gamma 0.125 .. 8 (1: unchanged); clamped.
 * \param[out] table Required: 256 bytes.
 * \retval RC_OK
 * \retval RC_INVALID_ARG \p table is null.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_Calculate_BCG(double brightness, double contrast, double gamma, uint8_t* table);
/**
 * \brief Changes the brightness of each channel (IMG_PageCorrection() with contrast
 *        and gamma 1).
 * \param page The page, or a format query.
 * \param red Brightness of red, -255 .. 255.
 * \param green Brightness of green.
 * \param blue Brightness of blue (gray pages: of gray).
 * \param rect The area; null: the whole page.
 * \return RC_OK, RC_CANCELLED, the page checks, or a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageBrightness(HPAGE page, double red, double green, double blue, const ZB_RECT* rect);
/**
 * \brief Changes the contrast of each channel (IMG_PageCorrection() with brightness 0
 *        and gamma 1).
 * \param page The page, or a format query.
 * \param red Contrast of red, 0 .. 2.
 * \param green Contrast of green.
 * \param blue Contrast of blue (gray pages: of gray).
 * \param rect The area; null: the whole page.
 * \return As IMG_PageBrightness().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageContrast(HPAGE page, double red, double green, double blue, const ZB_RECT* rect);
/**
 * \brief Gamma-corrects each channel (IMG_PageCorrection() with brightness 0 and
 *        contrast 1).
 * \param page The page, or a format query.
 * \param red Gamma of red, 0.125 .. 8.
 * \param green Gamma of green.
 * \param blue Gamma of blue (gray pages: of gray).
 * \param rect The area; null: the whole page.
 * \return As IMG_PageBrightness().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGammaCorrection(HPAGE page, double red, double green, double blue, const ZB_RECT* rect);
/**
 * \brief Brightness, contrast and gamma per channel in one pass: each channel through
 *        the table of IMG_Calculate_BCG() for its three values.
 * \param page The page, or a format query.
 * \param brightnessRed Brightness of red, -255 .. 255.
 * \param brightnessGreen Brightness of green.
 * \param brightnessBlue Brightness of blue (gray pages: of gray).
 * \param contrastRed Contrast of red, 0 .. 2.
 * \param contrastGreen Contrast of green.
 * \param contrastBlue Contrast of blue.
 * \param gammaRed Gamma of red, 0.125 .. 8.
 * \param gammaGreen Gamma of green.
 * \param gammaBlue Gamma of blue.
 * \param rect The area; null: the whole page.
 * \return As IMG_PageBrightness().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCorrection(HPAGE page, double brightnessRed, double brightnessGreen, double brightnessBlue, double contrastRed,
                                              double contrastGreen, double contrastBlue, double gammaRed, double gammaGreen, double gammaBlue,
                                              const ZB_RECT* rect);
/**
 * \brief Adds a shift to each channel, results clamped to 0 .. 255.
 * \param page The page, or a format query.
 * \param rect The area; null: the whole page.
 * \param red Shift of red, clamped to -255 .. 255.
 * \param green Shift of green.
 * \param blue Shift of blue (gray pages: of gray).
 * \return As IMG_PageBrightness().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageColorBalance(HPAGE page, const ZB_RECT* rect, int32_t red, int32_t green, int32_t blue);
/**
 * \brief Puts each channel through a caller's level table.
 * \param page The page, or a format query.
 * \param rect The area; null: the whole page.
 * \param blueTable 256 bytes, or null to leave blue alone (gray pages: the gray table).
 * \param greenTable 256 bytes, or null.
 * \param redTable 256 bytes, or null.
 * \return As IMG_PageBrightness().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterTable(HPAGE page, const ZB_RECT* rect, const uint8_t* blueTable, const uint8_t* greenTable, const uint8_t* redTable);
/**
 * \brief Shifts hue, lightness and saturation of colour and palette pages.
 * \param page A page of format 1, 2, 5 or 6, or a format query (gray pages are told
 *        PF_RGB24 or, with alpha, PF_RGBA32).
 * \param rect The area; null: the whole page.
 * \param hue Hue shift in degrees.
 * \param lightness -1 .. 1.
 * \param saturation -1 .. 1.
 * \return RC_OK (also when all three are 0: nothing changes), RC_INVALID_PAGE_FORMAT
 *         for a gray page, RC_CANCELLED, the page checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageAdjustHLS(HPAGE page, const ZB_RECT* rect, double hue, double lightness, double saturation);
/**
 * \brief Complements the colour bytes; alpha stays.
 * \param page The page, or a format query (with a rectangle palette pages are told
 *        PF_RGB24).
 * \param rect The area; null: the whole page. Palette pages take no rectangle.
 * \return As IMG_PageBrightness().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageInvert(HPAGE page, const ZB_RECT* rect);
/**
 * \brief Replaces one exact colour by another.
 *
 * On palette pages (rectangle absent or the whole page) the pixels of the old colour's
 * entry take the new colour's entry. One tick per row; a stop is not honoured.
 * \param page The page, or a format query.
 * \param oldColor The colour to replace, 0xAABBGGRR.
 * \param newColor Its replacement.
 * \param rect The area; null: the whole page.
 * \param flags The resolve mode (IMG_RESOLVE_*) for gray and palette pages;
 *        IMG_COLOR_WITH_ALPHA to match and replace alpha too. IMG_RESOLVE_ADD may
 *        append the new colour to the palette.
 * \return RC_OK, RC_INVALID_COLOR (a colour that does not resolve), the page checks, a
 *         lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageReplaceColor(HPAGE page, uint32_t oldColor, uint32_t newColor, const ZB_RECT* rect, uint32_t flags);
/**
 * \brief Blends every pixel of a PF_RGBA32 page over the page's background colour
 *        (IMG_PageSetBgColor()), keeping the alpha bytes.
 * \param page A decoded page without a device context out; no format query.
 * \return RC_OK (also for other formats, which do not change), RC_INVALID_ARG,
 *         RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, or the code of a failing row lock
 *         (the rows above it are blended, the rest are not).
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageApplyAlpha(HPAGE page);
/**
 * \brief Undoes premultiplied alpha on a PF_RGBA32 page (colour bytes only).
 * \param page A decoded PF_RGBA32 page without a device context out; no format query.
 * \return RC_OK, RC_INVALID_PAGE_FORMAT (another format), RC_OUT_OF_MEMORY, the page
 *         checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PagePRERestoreAlpha(HPAGE page);
/** @} */

/** \name Channel order
 *  @{ */
/**
 * \brief Permutes blue (b0), green (b1) and red (b2) of the pixels, or of the palette
 *        entries of a palette page.
 * \param page The page, or a format query (formats 1 .. 6).
 * \param mode 0 unchanged, 1 (b0, b2, b1), 2 (b2, b1, b0), 3 (b2, b0, b1),
 *        4 (b1, b0, b2), 5 (b1, b2, b0).
 * \return RC_OK (gray pages: nothing to do), RC_INVALID_ARG (a mode above 5 on a colour
 *         page), the page checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSwapChannels(HPAGE page, uint32_t mode);
/** @} */

/** \name Conversion between page formats
 *  @{ */
/**
 * \brief Converts a page in place into another raster format.
 *
 * Palette targets get an optimal palette with Floyd-Steinberg diffusion; alpha is
 * dropped without blending; gray is (306 red + 601 green + 117 blue) >> 10. A vector
 * page is rendered at its size over its background colour and becomes a raster page.
 * On failure the page keeps its pixels, format and palette.
 * \param page A decoded page without a device context out, or a format query
 *        (formats 1 .. 6; others are told PF_RGBA32).
 * \param format PF_BILEVEL .. PF_RGBA32; the page's own format returns RC_OK at once.
 * \return RC_OK, RC_INVALID_ARG (a target outside 1 .. 6), RC_CANCELLED (the page's
 *         callback stopped it while the source was analysed; a stop during the rows is
 *         not honoured), RC_OUT_OF_MEMORY, the page checks.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageConvertToFormat(HPAGE page, uint32_t format);
/** @} */

/** \name Colour reduction
 *  @{ */
/**
 * \brief Reduces a page to at most \p colors colours: a PF_BILEVEL page for 2 colours,
 *        PF_INDEXED8 otherwise.
 *
 * Pages already of the target format are remapped too. On failure the page is
 * unchanged.
 * \param page The page, or a format query (formats 1 .. 6; others are told PF_RGB24).
 * \param colors 2 .. 256; more is taken as 256.
 * \param palette Null for an optimal palette (octree), or \p colors RGBQUADs to map
 *        onto (for equal colours the lower index is used).
 * \param dither 1: Floyd-Steinberg error diffusion; other values: none.
 * \return RC_OK, RC_INVALID_ARG (fewer than 2 colours), RC_CANCELLED (a stop while the
 *         palette is built), RC_OUT_OF_MEMORY, the page checks.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageReduceColors(HPAGE page, uint32_t colors, const uint32_t* palette, uint32_t dither);
/**
 * \brief Drops unused palette entries of a PF_INDEXED8 page and merges entries of
 *        equal colour (the first kept, the reserved byte not compared); the pixels are
 *        renumbered.
 * \param page A decoded PF_INDEXED8 page without a device context out; no format query,
 *        no progress.
 * \return RC_OK, RC_INVALID_PAGE_FORMAT (another format), RC_OUT_OF_MEMORY, the page
 *         checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageOptimizePalette(HPAGE page);
/**
 * \brief Makes a page gray: palette pages become PF_GRAY8 (the whole page), 24- and
 *        32-bit pages turn gray in place inside the rectangle (alpha kept; one tick per
 *        row, not stoppable), gray pages are left alone.
 * \param page The page, or a format query (formats 1 .. 6; others are told PF_RGBA32).
 * \param rect The area of a 24- or 32-bit page; null: the whole page. Unused for
 *        palette pages.
 * \return RC_OK, the codes of IMG_PageConvertToFormat() for palette pages, the page
 *         checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageToGrayscale(HPAGE page, const ZB_RECT* rect);
/** @} */

/** @} */

#endif
