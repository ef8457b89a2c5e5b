/* Channel operations. Included by zorlib40.h (IMG_PageSwapChannels is with the colour
 * operations).
 *
 * Channels are byte positions in a pixel: 0 blue, 1 green, 2 red, 3 alpha; on
 * PF_GRAYALPHA16 pages channel 0 is the gray byte and 3 the alpha byte. Palette pages
 * (PF_BILEVEL, PF_INDEXED8) are read through their palette and gray pages through the
 * gray ramp, so channels 0 to 2 of a gray page all read its level. A channel above 3 is
 * RC_INVALID_ARG; a format without the channel is RC_INVALID_PAGE_FORMAT, and the format
 * query (IMG_FORMAT_QUERY) names the format that has it:
 *
 *   format   get                 set                  fill, invert
 *   1, 2     0-2; 3: ask 6        0-2: ask 5; 3: ask 6  0-2 (palette entries); 3: ask 6
 *   3        0-2; 3: ask 4        0; 1-2: ask 5; 3: 4   0; 1-2: ask 5; 3: ask 4
 *   4        0-3                  0, 3; 1-2: ask 5      0, 3; 1-2: ask 6
 *   5        0-2; 3: ask 6        0-2; 3: ask 6         0-2; 3: ask 6
 *   6        0-3                  0-3                   0-3
 *
 * Rectangle operations report one tick per row to the page's progress callback and do
 * not stop on its answer. */
#ifndef ZORLIB40_API_CHANNELS_H
#define ZORLIB40_API_CHANNELS_H

/* Colour models of IMG_PageSplit3. */
#define IMG_SPLIT_RGB 0u
#define IMG_SPLIT_HLS 1u
#define IMG_SPLIT_YCBCR 2u
#define IMG_SPLIT_YIQ 3u

/* One pixel's channel. *value is 255 first; a point outside the page leaves it so and
 * returns RC_OK. point and value are required. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetChannel(HPAGE page, uint32_t channel, const IMG_POINT* point, uint8_t* value);
/* Writes one pixel's channel (pixel formats only); a point outside does nothing. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetChannel(HPAGE page, uint32_t channel, const IMG_POINT* point, uint8_t value);
/* Sets the channel inside rect (null: the whole page). Palette pages set that byte of
 * their palette entries; rect must then be absent or the whole page (else
 * RC_INVALID_ARG). */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFillChannel(HPAGE page, uint32_t channel, const ZB_RECT* rect, uint8_t value);
/* Complements the channel inside rect; palette pages complement it in all 256 entries
 * and ignore rect. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageInvertChannel(HPAGE page, uint32_t channel, const ZB_RECT* rect);
/* Copies channel srcChannel of src into channel dstChannel of dst inside rect (null:
 * the whole destination), the source read from point on (null: (0, 0)), clipped as
 * IMG_PagePlace clips. Destinations: PF_GRAY8 (0), PF_GRAYALPHA16 (0, 3), PF_RGB24
 * (0-2), PF_RGBA32 (0-3); sources as IMG_PageGetChannel reads them. Either handle may
 * be a format query (both are answered). */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCopyChannel(HPAGE dst, uint32_t dstChannel, HPAGE src, uint32_t srcChannel, const ZB_RECT* rect, const IMG_POINT* point);
/* Makes up to three new PF_GRAY8 pages (the out-pointers that are not null) of the
 * page's size and properties holding its colour in one model:
 *   IMG_SPLIT_RGB   red, green, blue
 *   IMG_SPLIT_HLS   hue * 255 / 360, lightness * 255, saturation * 255
 *   IMG_SPLIT_YCBCR Y = 0.299 R + 0.587 G + 0.114 B, (B - Y) 0.565 + 128, (R - Y) 0.713 + 128
 *   IMG_SPLIT_YIQ   0.2992 R + 0.5868 G + 0.114 B, 0.596 R - 0.2741 G - 0.3219 B + 128,
 *                   0.2109 R - 0.5229 G + 0.312 B + 128
 * each truncated and clamped to 0..255; gray sources give (v, v, v), (0, v, 0) or
 * (v, 128, 128); alpha is not used. No out-pointer or a model above 3 is
 * RC_INVALID_ARG. Progress: one tick per row; a stop returns RC_CANCELLED. On any
 * failure no page is left and the out-pointers are null. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSplit3(HPAGE page, HPAGE* first, HPAGE* second, HPAGE* third, uint32_t model);

#endif
