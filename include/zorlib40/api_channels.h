/**
 * \file zorlib40/api_channels.h
 * \brief Channel operations. Included by zorlib40.h (IMG_PageSwapChannels() is with the
 *        colour operations).
 */
#ifndef ZORLIB40_API_CHANNELS_H
#define ZORLIB40_API_CHANNELS_H

/**
 * \defgroup channels Channel operations
 * \brief Reading, setting, filling, inverting and copying one channel, and splitting a
 *        page into three gray pages.
 *
 * Channels are byte positions in a pixel: 0 blue, 1 green, 2 red, 3 alpha; on
 * PF_GRAYALPHA16 pages channel 0 is the gray byte and 3 the alpha byte. Palette pages
 * (PF_BILEVEL, PF_INDEXED8) are read through their palette and gray pages through the
 * gray ramp, so channels 0 to 2 of a gray page all read its level. A channel above 3 is
 * RC_INVALID_ARG; a format without the channel is RC_INVALID_PAGE_FORMAT, and the
 * format query (IMG_FORMAT_QUERY()) names the format that has it:
 *
 * | format | get | set | fill, invert |
 * |---|---|---|---|
 * | 1, 2 | 0-2; 3: ask 6 | 0-2: ask 5; 3: ask 6 | 0-2 (palette entries); 3: ask 6 |
 * | 3 | 0-2; 3: ask 4 | 0; 1-2: ask 5; 3: ask 4 | 0; 1-2: ask 5; 3: ask 4 |
 * | 4 | 0-3 | 0, 3; 1-2: ask 5 | 0, 3; 1-2: ask 6 |
 * | 5 | 0-2; 3: ask 6 | 0-2; 3: ask 6 | 0-2; 3: ask 6 |
 * | 6 | 0-3 | 0-3 | 0-3 |
 *
 * Every function takes decoded raster pages without a device context out (else
 * RC_INVALID_ARG, RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT).
 * Rectangle operations report one tick per row to the page's progress callback and do
 * not stop on its answer.
 * @{
 */

/** \name Colour models of IMG_PageSplit3()
 *  @{ */
#define IMG_SPLIT_RGB 0u /**< red, green, blue */
#define IMG_SPLIT_HLS 1u /**< hue * 255 / 360, lightness * 255, saturation * 255 */
#define IMG_SPLIT_YCBCR 2u /**< Y = 0.299 R + 0.587 G + 0.114 B, (B - Y) 0.565 + 128, (R - Y) 0.713 + 128 */
#define IMG_SPLIT_YIQ 3u /**< 0.2992 R + 0.5868 G + 0.114 B, 0.596 R - 0.2741 G - 0.3219 B + 128, 0.2109 R - 0.5229 G + 0.312 B + 128 */
/** @} */

/**
 * \brief Reads one pixel's channel.
 * \param page The page, or a format query (see the table).
 * \param channel 0 .. 3.
 * \param point The pixel, required.
 * \param[out] value Required; 255 first, and so left for a point outside the page.
 * \return RC_OK (also for a point outside), RC_INVALID_ARG, RC_INVALID_PAGE_FORMAT, the
 *         page checks.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetChannel(HPAGE page, uint32_t channel, const IMG_POINT* point, uint8_t* value);
/**
 * \brief Writes one pixel's channel (pixel formats only; see the table).
 * \param page The page, or a format query.
 * \param channel 0 .. 3.
 * \param point The pixel, required; outside the page nothing happens.
 * \param value The byte.
 * \return RC_OK, RC_INVALID_ARG, RC_INVALID_PAGE_FORMAT, the page checks.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetChannel(HPAGE page, uint32_t channel, const IMG_POINT* point, uint8_t value);
/**
 * \brief Sets a channel to one value inside a rectangle.
 * \param page The page, or a format query.
 * \param channel 0 .. 3.
 * \param rect The area, clipped to the page; null: the whole page. Palette pages set
 *        that byte of their palette entries: the rectangle must then be absent or the
 *        whole page (else RC_INVALID_ARG).
 * \param value The byte.
 * \return RC_OK, RC_INVALID_ARG, RC_INVALID_PAGE_FORMAT, the page checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFillChannel(HPAGE page, uint32_t channel, const ZB_RECT* rect, uint8_t value);
/**
 * \brief Complements a channel inside a rectangle; palette pages complement it in all
 *        256 entries and ignore the rectangle.
 * \param page The page, or a format query.
 * \param channel 0 .. 3.
 * \param rect The area, clipped to the page; null: the whole page.
 * \return As IMG_PageFillChannel().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageInvertChannel(HPAGE page, uint32_t channel, const ZB_RECT* rect);
/**
 * \brief Copies one channel of a page into a channel of another (or the same) page,
 *        clipped as IMG_PagePlace() clips.
 *
 * Destinations: PF_GRAY8 (channel 0), PF_GRAYALPHA16 (0, 3), PF_RGB24 (0-2), PF_RGBA32
 * (0-3); sources as IMG_PageGetChannel() reads them. Either handle may be a format
 * query (both are answered).
 * \param dst The destination page.
 * \param dstChannel The channel written.
 * \param src The source page.
 * \param srcChannel The channel read.
 * \param rect The destination area; null: the whole destination.
 * \param point The source pixel that lines up with the area's top-left corner; null:
 *        (0, 0).
 * \return RC_OK, RC_INVALID_ARG, RC_INVALID_PAGE_FORMAT, the page checks, a lock failure.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCopyChannel(HPAGE dst, uint32_t dstChannel, HPAGE src, uint32_t srcChannel, const ZB_RECT* rect, const IMG_POINT* point);
/**
 * \brief Makes up to three new PF_GRAY8 pages of the page's size and properties holding
 *        its colour in one model (IMG_SPLIT_RGB, _HLS, _YCBCR, _YIQ).
 *
 * Each value is truncated and clamped to 0 .. 255; gray sources give (v, v, v),
 * (0, v, 0) or (v, 128, 128); alpha is not used.
 * \param page The page, or a format query (formats 1 .. 6; others are told PF_RGBA32).
 * \param[out] first The first component's page, or null not to make it.
 * \param[out] second The second's, or null.
 * \param[out] third The third's, or null.
 * \param model IMG_SPLIT_RGB .. IMG_SPLIT_YIQ.
 * \return RC_OK, RC_INVALID_ARG (no out-pointer, a model above 3), RC_CANCELLED (one
 *         tick per row), RC_OUT_OF_MEMORY, the page checks. On any failure no page is
 *         left and the out-pointers are null.
 * \par Ownership
 * The host owns the new pages.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSplit3(HPAGE page, HPAGE* first, HPAGE* second, HPAGE* third, uint32_t model);

/** @} */

#endif
