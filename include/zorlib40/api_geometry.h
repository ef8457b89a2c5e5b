/**
 * \file zorlib40/api_geometry.h
 * \brief Geometry: quarter turns, mirrors, free rotation and shear. Included by
 *        zorlib40.h.
 */
#ifndef ZORLIB40_API_GEOMETRY_H
#define ZORLIB40_API_GEOMETRY_H

/**
 * \defgroup geometry Rotation, flip and shear
 * \brief Quarter turns and mirrors (exact permutations of the pixels), rotation by any
 *        angle and shear (resampled).
 *
 * Every function takes a decoded raster page without a device context out (else
 * RC_INVALID_ARG, RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE, RC_INVALID_PAGE_FORMAT) or a
 * format query. An operation that changes the size builds the new pixel area by the
 * page's swap settings and installs it only when it succeeded: on failure the page is
 * as it was.
 *
 * Free rotation and shear fill the pixels no source pixel covers with a background
 * colour: \p colour is 0xAABBGGRR and \p colourMode holds a resolve mode in its low two
 * bits (IMG_RESOLVE_EXACT, _INDEX, _NEAREST, _ADD: how the colour maps onto a palette
 * or gray page) and IMG_COLOR_WITH_ALPHA when the top byte is the background's alpha
 * (otherwise it is opaque).
 * @{
 */

/** \name IMG_PageRotate() directions, as seen on screen
 *  @{ */
#define IMG_ROTATE_CCW 0 /**< a quarter turn counter-clockwise */
#define IMG_ROTATE_180 1 /**< a half turn */
#define IMG_ROTATE_CW 2 /**< a quarter turn clockwise */
/** @} */

/** \name IMG_PageFlip() modes
 *  @{ */
#define IMG_FLIP_HORIZONTAL 0 /**< mirror left to right (each row reversed) */
#define IMG_FLIP_VERTICAL 1 /**< mirror top to bottom (any mode other than 0) */
/** @} */

/** \name IMG_PageShear() directions
 *  @{ */
#define IMG_SHEAR_HORIZONTAL 0 /**< shift rows sideways */
#define IMG_SHEAR_VERTICAL 1 /**< shift columns up or down (any direction other than 0) */
/** @} */

/**
 * \brief Turns the page by a quarter or a half turn.
 * \param page The page, or a format query (formats 1 .. 6 for a valid direction; others
 *        are told PF_RGBA32).
 * \param direction IMG_ROTATE_CCW, IMG_ROTATE_180 or IMG_ROTATE_CW.
 * \return RC_OK, RC_INVALID_PAGE_FORMAT (also for a direction other than 0 .. 2),
 *         RC_OUT_OF_MEMORY, a lock failure, the page checks. Progress: ticks by blocks;
 *         a stop is not honoured.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageRotate(HPAGE page, int32_t direction);
/**
 * \brief Mirrors the page.
 * \param page The page, or a format query (formats 1 .. 6; others are told PF_RGBA32).
 * \param mode IMG_FLIP_HORIZONTAL (0), or any other value for top to bottom.
 * \return RC_OK, a lock failure, the page checks. Progress: ticks by rows; a stop is
 *         not honoured.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFlip(HPAGE page, int32_t mode);
/**
 * \brief Rotates the page by any angle; the page grows to the turned picture's
 *        bounding box and the corners take the background colour.
 * \param page The page, or a format query (nearest neighbour: formats 2 .. 6, a bilevel
 *        page is told PF_INDEXED8; bilinear: formats 3 .. 6, palette pages are told
 *        PF_RGB24).
 * \param angle Degrees, positive counter-clockwise; a multiple of 360 changes nothing.
 * \param colour The background colour.
 * \param interpolate 0 nearest neighbour, 1 bilinear.
 * \param colourMode How \p colour resolves (see above).
 * \return RC_OK, RC_INVALID_ARG (an angle that is not finite, \p interpolate above 1),
 *         RC_INVALID_PAGE_FORMAT, RC_INVALID_COLOR (the background does not resolve),
 *         RC_OUT_OF_MEMORY, the page checks. Progress: ticks by blocks; a stop is not
 *         honoured.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFreeRotate(HPAGE page, double angle, uint32_t colour, uint32_t interpolate, uint32_t colourMode);
/**
 * \brief Shears the page: rows shift sideways (or columns up and down) in proportion
 *        to their distance; the page grows to hold the result and the uncovered pixels
 *        take the background colour.
 * \param page The page, or a format query (as IMG_PageFreeRotate()).
 * \param angle Degrees, -45 to 45 inclusive.
 * \param direction IMG_SHEAR_HORIZONTAL (0), or any other value for vertical.
 * \param colour The background colour.
 * \param interpolate 0 nearest neighbour, 1 bilinear.
 * \param colourMode How \p colour resolves.
 * \return RC_OK, RC_INVALID_ARG (an angle outside -45 .. 45 or not finite,
 *         \p interpolate above 1), RC_INVALID_PAGE_FORMAT, RC_INVALID_COLOR,
 *         RC_CANCELLED (the page's callback stopped it; the page is as it was),
 *         RC_OUT_OF_MEMORY, the page checks.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageShear(HPAGE page, double angle, int32_t direction, uint32_t colour, uint32_t interpolate, uint32_t colourMode);

/** @} */

#endif
