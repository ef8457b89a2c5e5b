/**
 * \file zorlib40/api_composite.h
 * \brief Compositing: placing and tiling one page into another, blend modes and
 *        raster operations. Included by zorlib40.h.
 */
#ifndef ZORLIB40_API_COMPOSITE_H
#define ZORLIB40_API_COMPOSITE_H

/**
 * \defgroup composite Compositing, blend modes and raster operations
 * \brief Two-page operations: the destination page first, then the source.
 *
 * Both pages must be decoded raster pages without a device context out (the source is
 * checked first). Each handle may instead point to a 32-bit page format: the call then
 * asks whether the operation has a worker for that pair of formats and does no work:
 * RC_OK when it has, else each code receives the format the operation would accept
 * instead and the answer is RC_WARN_CONVERSION_NEEDED (a real page is never written).
 * Two real pages without a worker give RC_INVALID_PAGE_FORMAT.
 *
 * Clipping of place and blend operations: the destination rectangle and the source
 * origin (x, y) line up pixel for pixel; a part of the rectangle left of or above the
 * destination moves the source origin by as much, a negative source origin moves the
 * rectangle, and whatever lies outside either page is dropped. Nothing left to do is
 * RC_OK with nothing changed. A failing row lock ends the operation with its code; rows
 * done before stay changed. The progress callback of the destination page gets one
 * tick per row; these operations do not stop on its answer. The two pages may be the
 * same page: overlapping areas are copied aside first.
 * @{
 */

#ifndef IMG_POINT_DEFINED
/** \cond INTERNAL */
#define IMG_POINT_DEFINED
/** \endcond */
/** \brief A point in pixels; the layout of a Win32 POINT. */
typedef struct IMG_POINT {
  int32_t x; /**< column */
  int32_t y; /**< row */
} IMG_POINT;
#endif

/** \name Composite flags
 *  @{ */
#define IMG_COMPOSITE_NEAREST 2u /**< source colours that do not fit a palette take its nearest entry */
#define IMG_COMPOSITE_ALPHA 4u /**< weight by the source pixel's alpha (PF_GRAYALPHA16, PF_RGBA32) */
/** @} */

/**
 * \brief Copies the source into a rectangle of the destination, converting formats.
 *
 * Into PF_GRAY8 .. PF_RGBA32 from any raster format: palette colours, gray = (306 r +
 * 601 g + 117 b) >> 10, gray replicated; alpha copied, set to 255 or dropped. With
 * IMG_COMPOSITE_ALPHA a source with alpha sa blends: level = (sa s + (255 - sa) d +
 * 126) / 255, a destination alpha the same way with sa over it; 32-bit over 32-bit
 * composites by the over rule (alpha = (255 sa + (255 - sa) da + 126) / 255, colours
 * weighted by both alphas). Palette destinations: PF_BILEVEL from PF_BILEVEL,
 * PF_INDEXED8 from PF_BILEVEL or PF_INDEXED8; the source colours used are merged into
 * the destination palette (equal colours reuse an entry, others are appended).
 * \param dst The destination page, or a format query.
 * \param rect The destination rectangle, required.
 * \param src The source page, or a format query.
 * \param x Source column that lines up with the rectangle's left edge.
 * \param y Source row that lines up with its top edge.
 * \param flags IMG_COMPOSITE_ALPHA, IMG_COMPOSITE_NEAREST.
 * \return RC_OK, RC_INVALID_ARG (null rectangle), RC_INVALID_COLOR (source colours do
 *         not fit the destination palette and IMG_COMPOSITE_NEAREST is not given;
 *         nothing changed), RC_INVALID_PAGE_FORMAT (no worker for the pair), the page
 *         checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PagePlace(HPAGE dst, const ZB_RECT* rect, HPAGE src, int32_t x, int32_t y, uint32_t flags);
/**
 * \brief Blends the source into a rectangle of the destination with a constant
 *        opacity.
 *
 * Equal formats (PF_GRAY8 .. PF_RGBA32): every byte, alpha included, becomes
 * (a s + (255 - a) d + 126) / 255. Different formats: colour levels become
 * (a s + (255 - a) d + 126) >> 8 (so opacity 255 turns white into 254), or with
 * IMG_COMPOSITE_ALPHA and a source with alpha the /255 form weighted by
 * (a sa + 63) / 255; the destination's alpha stays. Sources of PF_BILEVEL and palette
 * destinations have no worker. No progress.
 * \param dst The destination page, or a format query.
 * \param rect The destination rectangle; null: the whole destination.
 * \param src The source page, or a format query.
 * \param x Source column that lines up with the rectangle's left edge.
 * \param y Source row that lines up with its top edge.
 * \param opacity a, 0 .. 255.
 * \param flags IMG_COMPOSITE_ALPHA.
 * \return RC_OK, RC_INVALID_PAGE_FORMAT, the page checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageAlphaPlace(HPAGE dst, const ZB_RECT* rect, HPAGE src, int32_t x, int32_t y, uint8_t opacity, uint32_t flags);
/**
 * \brief Fills a rectangle of the destination with copies of a rectangle of the
 *        source.
 *
 * Pixels convert as by IMG_PagePlace(); with IMG_COMPOSITE_ALPHA a source with alpha
 * blends (levels and destination alpha weighted by sa). Destinations PF_GRAY8 ..
 * PF_RGBA32.
 * \param dst The destination page, or a format query.
 * \param dstRect The area to fill, clipped to the destination; null: all of it.
 * \param src The source page, or a format query.
 * \param srcRect The tile, clipped to the source; null: all of it.
 * \param origin The position inside the tile where each destination row and the first
 *        row start; null: (0, 0); a component that is not positive counts as 0.
 * \param flags IMG_COMPOSITE_ALPHA, IMG_COMPOSITE_NEAREST.
 * \return As IMG_PagePlace().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageTile(HPAGE dst, const ZB_RECT* dstRect, HPAGE src, const ZB_RECT* srcRect, const IMG_POINT* origin, uint32_t flags);
/**
 * \brief IMG_PageTile() with the source levels (alpha included) first scaled by an
 *        opacity: (a c + 63) / 255. Opacity 255 is IMG_PageTile().
 * \param dst The destination page, or a format query.
 * \param dstRect The area to fill; null: all of the destination.
 * \param src The source page, or a format query.
 * \param srcRect The tile; null: all of the source.
 * \param origin The position inside the tile where rows start; null: (0, 0).
 * \param opacity a, 0 .. 255.
 * \param flags IMG_COMPOSITE_ALPHA, IMG_COMPOSITE_NEAREST.
 * \return As IMG_PagePlace().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageAlphaTile(HPAGE dst, const ZB_RECT* dstRect, HPAGE src, const ZB_RECT* srcRect, const IMG_POINT* origin, uint8_t opacity,
                                             uint32_t flags);

/** \name Blend modes of IMG_PageBlend()
 *  d is the destination byte, s the source byte; divisions truncate.
 *  @{ */
#define IMG_BLEND_PLACE 0u /**< the converting copy of IMG_PagePlace() */
#define IMG_BLEND_MULTIPLY 1u /**< (d s + 63) / 255 */
#define IMG_BLEND_SCREEN 2u /**< 255 - ((255 - d)(255 - s) + 63) / 255 */
#define IMG_BLEND_DARKEN 3u /**< min(d, s) */
#define IMG_BLEND_DODGE 4u /**< s = 255: 255, else min(255, 255 d / (255 - s)) */
#define IMG_BLEND_BURN 5u /**< s = 0: 0, else max(0, 255 - 255 (255 - d) / s) */
#define IMG_BLEND_EXCLUSION 6u /**< s + d - 2 s d / 255 */
#define IMG_BLEND_OVERLAY 7u /**< d >= 128: 255 - 2 (255 - s)(255 - d) / 255, else 2 s d / 255 */
#define IMG_BLEND_HARD_LIGHT 8u /**< the same, chosen by s >= 128 */
#define IMG_BLEND_SOFT_LIGHT 9u /**< a = s / 255, b = d / 255: 255 (a (1 - (1 - a)(1 - b)) + (1 - a) a b) rounded */
#define IMG_BLEND_XOR 10u /**< d ^ s */
/** @} */

/**
 * \brief Combines the source with a rectangle of the destination byte by byte (alpha
 *        included) by a blend mode, clipped as IMG_PagePlace() clips.
 *
 * Both pages of one format, PF_GRAY8 .. PF_RGBA32; IMG_BLEND_PLACE is the plain copy of
 * IMG_PagePlace() (any pair it takes).
 * \param dst The destination page, or a format query.
 * \param rect The destination rectangle, required.
 * \param src The source page, or a format query.
 * \param x Source column that lines up with the rectangle's left edge.
 * \param y Source row that lines up with its top edge.
 * \param mode IMG_BLEND_PLACE .. IMG_BLEND_XOR.
 * \param reserved 0.
 * \return RC_OK, RC_INVALID_ARG (null rectangle), RC_NOT_IMPLEMENTED (a mode above 10),
 *         RC_INVALID_PAGE_FORMAT (no worker for the pair), the page checks, a lock
 *         failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageBlend(HPAGE dst, const ZB_RECT* rect, HPAGE src, int32_t x, int32_t y, uint32_t mode, uint32_t reserved);

/** \brief IMG_PageRop3() flag: a PF_RGBA32 destination takes the result's top byte as
 *  alpha (otherwise it keeps its alpha). */
#define IMG_ROP_ALPHA 4u

/**
 * \brief A ternary raster operation of the Windows kind over destination, source and
 *        pattern.
 *
 * For destination, source and pattern bits D, S and P the result bit is bit
 * (4 P + 2 S + D) of \p rop (its low byte; the standard codes such as 0xCC source copy,
 * 0xF0 pattern copy, 0x55 destination invert and 0x66 source xor work as in GDI). Every
 * operand pixel is taken as a 32-bit value (palette pixels through the palette, gray
 * replicated, 255 as alpha unless the pixel has one). Destination pixel (i, j) of the
 * area uses source pixel (x + i, y + j) and pattern pixel (px + i, py + j); the area
 * shrinks to where the operand pages have pixels. Operands the code does not depend on
 * are not read.
 * \param dst The destination, PF_RGB24 or PF_RGBA32, or a format query.
 * \param rect The area of the destination; null: all of it.
 * \param src The source page (any raster format), a format query, or null to use
 *        \p srcColor.
 * \param x Source column of the area's left edge.
 * \param y Source row of the area's top edge.
 * \param srcColor The source where \p src is null, 0xAABBGGRR.
 * \param pattern The pattern page (any raster format), a format query, or null to use
 *        \p patColor.
 * \param px Pattern column of the area's left edge.
 * \param py Pattern row of the area's top edge.
 * \param patColor The pattern where \p pattern is null.
 * \param rop The operation code (low byte).
 * \param flags IMG_ROP_ALPHA.
 * \return RC_OK, RC_INVALID_ARG (an empty area), RC_INVALID_PAGE_FORMAT, the page
 *         checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageRop3(HPAGE dst, const ZB_RECT* rect, HPAGE src, int32_t x, int32_t y, uint32_t srcColor, HPAGE pattern, int32_t px,
                                        int32_t py, uint32_t patColor, uint32_t rop, uint32_t flags);

/** @} */

#endif
