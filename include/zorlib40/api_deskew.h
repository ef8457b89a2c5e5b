/* Deskew, crop-box detection and crop. Included by zorlib40.h. */
#ifndef ZORLIB40_API_DESKEW_H
#define ZORLIB40_API_DESKEW_H

/* Straightens a page whose content is slightly turned: the skew is measured on a gray
 * copy of the page (projection profiles over trial angles from -30 to 30 degrees,
 * refined to 1/64 degree) and corrected by a free rotation (IMG_PageFreeRotate) by the
 * negative angle; the page grows to hold the turned picture and the uncovered corners
 * take the background colour (colour and colourMode as for free rotation). A page with
 * straight content (or none) is left untouched and keeps its change flags.
 * interpolate: 0 nearest neighbour (PF_INDEXED8..PF_RGBA32), 1 bilinear (PF_GRAY8..
 * PF_RGBA32); bilevel pages are refused with RC_INVALID_PAGE_FORMAT. Progress: one
 * phase per stage (gray copy, brightness, 73 trial angles, the rotation); a stop
 * before the rotation returns RC_CANCELLED and leaves the page as it was. Format query:
 * as free rotation (suggests PF_INDEXED8, or PF_RGB24 with interpolation). */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDeskew(HPAGE page, uint32_t colour, uint32_t interpolate, uint32_t colourMode);

/* IMG_PageFindCropBox flags: how `colour` names the background. Without either, the
 * palette entry (gray pages: the gray level) that equals the colour exactly. */
#define IMG_CROP_COLOR_IS_VALUE 1u /* the colour is the index, gray level or bit value itself */
#define IMG_CROP_NEAREST_ENTRY 2u /* the nearest palette entry or gray level */

/* The smallest rectangle holding every pixel that differs from the background into *box
 * (right and bottom exclusive); (0, 0, W, H) when every pixel is background. True-colour
 * pages compare blue, green and red with the colour (0x00BBGGRR; alpha is not compared,
 * flags unused); 16-bit pages compare the gray byte only. A background that cannot be
 * resolved (no equal entry, a value above 1 or 255) gives RC_INVALID_ARG and the box
 * (0, 0, W, H). Progress: one tick per row scanned; a stop returns RC_CANCELLED with the
 * box found so far. For a page handle *box is always written (zeros when the page is
 * not decoded, has its DC out or is a vector page). Format query: accepts 1..6. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFindCropBox(HPAGE page, ZB_RECT* box, uint32_t colour, uint32_t flags);

/* Cuts the page down to rect intersected with the page (a null rect does nothing and
 * returns RC_OK; an empty intersection is RC_INVALID_ARG). Bilevel pages are shifted so
 * that the rectangle's left column becomes the first bit. The palette and format
 * parameters stay. Progress: one tick per row, not stoppable. Format query: accepts
 * 1..6, suggests 6. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCrop(HPAGE page, const ZB_RECT* rect);

#endif
