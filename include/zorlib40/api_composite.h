/* Compositing: placing and tiling one page into another. Included by zorlib40.h.
 *
 * Two-page operations take the destination page first. Each handle may instead point to
 * a 32-bit PageFormat code: the call then asks whether the operation has a worker for
 * that pair of formats and does no work: RC_OK when it has, else each code receives the
 * format the operation would accept instead and the answer is RC_WARN_CONVERSION_NEEDED
 * (a real page is never written). Two real pages without a worker give
 * RC_INVALID_PAGE_FORMAT.
 *
 * Clipping of place and blend operations: the destination rectangle and the source
 * origin (x, y) line up pixel for pixel; a part of the rectangle left of or above the
 * destination moves the source origin by as much, a negative source origin moves the
 * rectangle, and whatever lies outside either page is dropped. Nothing left to do is
 * RC_OK with nothing changed. A failing row lock ends the operation with its code; rows
 * done before stay changed. The progress callback of the destination page gets one tick
 * per row; these operations do not stop on its answer. */
#ifndef ZORLIB40_API_COMPOSITE_H
#define ZORLIB40_API_COMPOSITE_H

/* A point in pixels; the layout of a Win32 POINT. */
#ifndef IMG_POINT_DEFINED
#define IMG_POINT_DEFINED
typedef struct IMG_POINT {
  int32_t x, y;
} IMG_POINT;
#endif

/* Composite flags. */
#define IMG_COMPOSITE_NEAREST 2u /* source colours that do not fit a palette take its nearest entry */
#define IMG_COMPOSITE_ALPHA 4u /* weight by the source pixel's alpha (PF_GRAYALPHA16, PF_RGBA32) */

/* Copies the source into rect of the destination, converting formats: into PF_GRAY8 to
 * PF_RGBA32 from any raster format (palette colours, gray = (306 r + 601 g + 117 b) >>
 * 10, gray replicated; alpha copied, set to 255 or dropped). With IMG_COMPOSITE_ALPHA a
 * source with alpha sa blends: level = (sa s + (255 - sa) d + 126) / 255, and a
 * destination alpha the same way with sa over it; 32-bit over 32-bit composites by the
 * over rule (alpha = (255 sa + (255 - sa) da + 126) / 255, colours weighted by both
 * alphas). Palette destinations: PF_BILEVEL from PF_BILEVEL, PF_INDEXED8 from PF_BILEVEL
 * or PF_INDEXED8; the source colours used are merged into the destination palette
 * (equal colours reuse an entry, others are appended); when they do not fit the call
 * fails with RC_INVALID_COLOR and changes nothing, unless IMG_COMPOSITE_NEAREST maps the
 * rest to the nearest entry. rect is required. The source page is checked first. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PagePlace(HPAGE dst, const ZB_RECT* rect, HPAGE src, int32_t x, int32_t y, uint32_t flags);
/* Blends the source into rect (null: the whole destination) with a constant opacity.
 * Equal formats (PF_GRAY8 .. PF_RGBA32): every byte, alpha included, becomes
 * (a s + (255 - a) d + 126) / 255. Different formats: colour levels become
 * (a s + (255 - a) d + 126) >> 8 (so opacity 255 turns white into 254), or with
 * IMG_COMPOSITE_ALPHA and a source with alpha the /255 form weighted by
 * (a sa + 63) / 255; the destination's alpha stays. Sources of PF_BILEVEL and palette
 * destinations have no worker. No progress. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageAlphaPlace(HPAGE dst, const ZB_RECT* rect, HPAGE src, int32_t x, int32_t y, uint8_t opacity, uint32_t flags);
/* Fills dstRect (null: the whole destination) with copies of srcRect (null: the whole
 * source), each clipped to its page. origin (null: (0, 0); a component that is not
 * positive counts as 0) is the position inside the tile where each destination row and
 * the first row start. Pixels convert as by IMG_PagePlace; with IMG_COMPOSITE_ALPHA a
 * source with alpha blends (levels and destination alpha weighted by sa). Every row
 * repeats its first tile's result. Destinations PF_GRAY8 .. PF_RGBA32. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageTile(HPAGE dst, const ZB_RECT* dstRect, HPAGE src, const ZB_RECT* srcRect, const IMG_POINT* origin, uint32_t flags);
/* IMG_PageTile with the source levels (alpha included) first scaled by the opacity:
 * (a c + 63) / 255. Opacity 255 is IMG_PageTile. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageAlphaTile(HPAGE dst, const ZB_RECT* dstRect, HPAGE src, const ZB_RECT* srcRect, const IMG_POINT* origin, uint8_t opacity,
                                             uint32_t flags);

#endif
