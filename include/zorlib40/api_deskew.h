/**
 * \file zorlib40/api_deskew.h
 * \brief Deskew, crop-box detection and crop. Included by zorlib40.h.
 */
#ifndef ZORLIB40_API_DESKEW_H
#define ZORLIB40_API_DESKEW_H

/**
 * \defgroup deskew Deskew and crop
 * \brief Straightening scanned pages, finding the content's box and cutting a page
 *        down to a rectangle.
 *
 * Every function takes a decoded raster page without a device context out (else
 * RC_INVALID_ARG, RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT) or a
 * format query.
 * @{
 */

/**
 * \brief Straightens a page whose content is slightly turned.
 *
 * The skew is measured on a gray copy of the page (projection profiles over trial
 * angles from -30 to 30 degrees, refined to 1/64 degree) and corrected by a free
 * rotation (IMG_PageFreeRotate()) by the negative angle; the page grows to hold the
 * turned picture and the uncovered corners take the background colour. A page with
 * straight content (or none) is left untouched.
 * \param page The page, or a format query (as free rotation: PF_INDEXED8 suggested,
 *        or PF_RGB24 with interpolation).
 * \param colour The background colour, 0xAABBGGRR.
 * \param interpolate 0 nearest neighbour (PF_INDEXED8 .. PF_RGBA32), 1 bilinear
 *        (PF_GRAY8 .. PF_RGBA32).
 * \param colourMode How \p colour resolves (see \ref geometry).
 * \return RC_OK, RC_INVALID_ARG, RC_INVALID_PAGE_FORMAT (bilevel pages), RC_INVALID_COLOR,
 *         RC_CANCELLED (one phase per stage: gray copy, brightness, 73 trial angles,
 *         the rotation; a stop before the rotation leaves the page as it was),
 *         RC_OUT_OF_MEMORY, the page checks.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDeskew(HPAGE page, uint32_t colour, uint32_t interpolate, uint32_t colourMode);

/** \name IMG_PageFindCropBox() flags
 *  How \p colour names the background. Without either: the palette entry (gray pages:
 *  the gray level) that equals the colour exactly.
 *  @{ */
#define IMG_CROP_COLOR_IS_VALUE 1u /**< the colour is the index, gray level or bit value itself */
#define IMG_CROP_NEAREST_ENTRY 2u /**< the nearest palette entry or gray level */
/** @} */

/**
 * \brief The smallest rectangle holding every pixel that differs from the background.
 *
 * True-colour pages compare blue, green and red with the colour (alpha is not compared,
 * flags unused); 16-bit pages compare the gray byte only.
 * \param page The page, or a format query (formats 1 .. 6).
 * \param[out] box Required: right and bottom exclusive; (0, 0, W, H) when every pixel is
 *        background. For a page handle it is always written (zeros when the page is not
 *        decoded, has its device context out or is a vector page).
 * \param colour The background, 0x00BBGGRR (or an index or level, by \p flags).
 * \param flags IMG_CROP_COLOR_IS_VALUE, IMG_CROP_NEAREST_ENTRY.
 * \return RC_OK, RC_INVALID_ARG (also a background that cannot be resolved: no equal
 *         entry, a value above 1 or 255; the box is then (0, 0, W, H)), RC_CANCELLED
 *         (one tick per row scanned; the box found so far), the page checks.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFindCropBox(HPAGE page, ZB_RECT* box, uint32_t colour, uint32_t flags);

/**
 * \brief Cuts the page down to a rectangle; the palette and format parameters stay.
 *
 * Bilevel pages are shifted so that the rectangle's left column becomes the first bit.
 * \param page The page, or a format query (formats 1 .. 6; others are told PF_RGBA32).
 * \param rect Intersected with the page; null does nothing (RC_OK).
 * \return RC_OK, RC_INVALID_ARG (an empty intersection), RC_OUT_OF_MEMORY, the page
 *         checks. Progress: one tick per row, not stoppable.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCrop(HPAGE page, const ZB_RECT* rect);

/** @} */

#endif
