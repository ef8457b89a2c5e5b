/* Pixel formats and colour. Included by zorlib40.h.
 *
 * Tone and colour adjustments work in place. Palette pages (PF_BILEVEL, PF_INDEXED8)
 * are adjusted through all 256 palette entries and never their pixels; for them a
 * rectangle must be absent or the whole page. Pixel pages are changed inside the
 * rectangle (null: the whole page; right and bottom exclusive) clipped to the page; an
 * empty intersection succeeds and changes nothing. Gray pages take the blue argument
 * of a per-channel adjustment. Alpha is never changed unless an operation says so. */
#ifndef ZORLIB40_API_COLOR_H
#define ZORLIB40_API_COLOR_H

/* ---- Tone and colour adjustments ---------------------------------------------------- */
/* Builds the 256-entry level table of brightness (-255..255), contrast (0..2) and gamma
 * (0.125..8); values outside the ranges are clamped. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_Calculate_BCG(double brightness, double contrast, double gamma, uint8_t* table);
/* Per-channel level tables. Progress: one tick per row; a stop returns RC_CANCELLED and
 * the rows done so far keep their new values. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageBrightness(HPAGE page, double red, double green, double blue, const ZB_RECT* rect);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageContrast(HPAGE page, double red, double green, double blue, const ZB_RECT* rect);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGammaCorrection(HPAGE page, double red, double green, double blue, const ZB_RECT* rect);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCorrection(HPAGE page, double brightnessRed, double brightnessGreen, double brightnessBlue, double contrastRed,
                                              double contrastGreen, double contrastBlue, double gammaRed, double gammaGreen, double gammaBlue,
                                              const ZB_RECT* rect);
/* Adds a shift (clamped to -255..255) to each channel, results clamped to 0..255. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageColorBalance(HPAGE page, const ZB_RECT* rect, int32_t red, int32_t green, int32_t blue);
/* Caller tables of 256 bytes; a null table leaves its channel alone. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterTable(HPAGE page, const ZB_RECT* rect, const uint8_t* blueTable, const uint8_t* greenTable, const uint8_t* redTable);
/* Hue shift in degrees, lightness and saturation in -1..1. Colour and palette pages. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageAdjustHLS(HPAGE page, const ZB_RECT* rect, double hue, double lightness, double saturation);
/* Complements the colour bytes (alpha stays); palette pages only without a rectangle. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageInvert(HPAGE page, const ZB_RECT* rect);
/* Exact colour replacement. flags: resolve mode (IMG_RESOLVE_*) for gray and palette
 * pages, IMG_COLOR_WITH_ALPHA to match and replace alpha too. On palette pages (rect
 * absent or the whole page) pixels of the old colour's entry take the new colour's entry;
 * IMG_RESOLVE_ADD may append the new colour to the palette. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageReplaceColor(HPAGE page, uint32_t oldColor, uint32_t newColor, const ZB_RECT* rect, uint32_t flags);
/* PF_RGBA32: blends every pixel over the page's background colour, keeping alpha. Other
 * formats: RC_OK, nothing changes. No format query. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageApplyAlpha(HPAGE page);
/* PF_RGBA32: undoes premultiplied alpha (colour bytes only). No format query. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PagePRERestoreAlpha(HPAGE page);

/* ---- Channel operations ------------------------------------------------------------- */
/* Permutes blue (b0), green (b1), red (b2) of pixels or palette entries:
 * 0 unchanged, 1 (b0,b2,b1), 2 (b2,b1,b0), 3 (b2,b0,b1), 4 (b1,b0,b2), 5 (b1,b2,b0).
 * Gray pages: nothing to do. Colour pages: a mode above 5 is RC_INVALID_ARG. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSwapChannels(HPAGE page, uint32_t mode);

/* ---- Pixel-format conversion -------------------------------------------------------- */
/* Converts a decoded page in place into format 1..6 (RC_INVALID_ARG otherwise); the same
 * format returns RC_OK untouched. Palette targets get an optimal palette with
 * Floyd-Steinberg diffusion; alpha is dropped without blending. Progress: a stop is
 * honoured while the source is analysed, not during the rows. On failure the page keeps
 * its pixels, format and palette. Format query: accepts 1..6, suggests 6. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageConvertToFormat(HPAGE page, uint32_t format);

/* ---- Colour reduction ---------------------------------------------------------------- */
/* Reduces a decoded raster page to at most `colors` colours (2..256; more is taken as
 * 256, fewer is RC_INVALID_ARG): a 1-bit page for 2 colours, 8-bit indexed otherwise.
 * palette: null for an optimal palette (octree), or `colors` RGBQUADs to map onto (for
 * duplicate colours the lower index is used). dither 1: Floyd-Steinberg diffusion;
 * other values: none. Pages already of the target format are remapped too. Progress: a
 * stop is honoured while the palette is built. On failure the page is unchanged.
 * Format query: accepts 1..6, suggests 5. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageReduceColors(HPAGE page, uint32_t colors, const uint32_t* palette, uint32_t dither);
/* PF_INDEXED8 only: drops unused entries and merges entries of equal colour (first one
 * kept, reserved byte ignored in the comparison); pixels are renumbered. No format query,
 * no progress. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageOptimizePalette(HPAGE page);
/* Palette pages become PF_GRAY8 (whole page, rect unused); gray pages are left alone; 24-
 * and 32-bit pages turn gray in place inside rect (null: the whole page) clipped to the
 * page, alpha kept. Format query: accepts 1..6, suggests 6. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageToGrayscale(HPAGE page, const ZB_RECT* rect);

#endif
