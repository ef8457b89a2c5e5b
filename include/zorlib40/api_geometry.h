/* Geometry: quarter turns, mirrors, free rotation and shear.
 * Included by zorlib40.h.
 *
 * Free rotation and shear fill the pixels no source pixel covers with a background
 * colour: `colour` is 0xAABBGGRR and `colourMode` holds a resolve mode in its low two
 * bits (IMG_RESOLVE_EXACT, _INDEX, _NEAREST, _ADD: how the colour maps onto a palette or
 * gray page) and IMG_COLOR_WITH_ALPHA when the top byte is the background's alpha
 * (otherwise it is opaque). Every function accepts a format query. */
#ifndef ZORLIB40_API_GEOMETRY_H
#define ZORLIB40_API_GEOMETRY_H

/* IMG_PageRotate directions, as seen on screen. */
#define IMG_ROTATE_CCW 0 /* a quarter turn counter-clockwise */
#define IMG_ROTATE_180 1 /* a half turn */
#define IMG_ROTATE_CW 2 /* a quarter turn clockwise */

/* IMG_PageFlip modes: 0 mirrors left to right; any other value top to bottom. */
#define IMG_FLIP_HORIZONTAL 0
#define IMG_FLIP_VERTICAL 1

/* IMG_PageShear directions: 0 shifts rows sideways; any other value shifts columns. */
#define IMG_SHEAR_HORIZONTAL 0
#define IMG_SHEAR_VERTICAL 1

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageRotate(HPAGE page, int32_t direction);
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFlip(HPAGE page, int32_t mode);
/* angle in degrees, positive counter-clockwise; interpolate 0 nearest neighbour,
 * 1 bilinear (not on indexed pages). The page grows to hold the turned picture. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFreeRotate(HPAGE page, double angle, uint32_t colour, uint32_t interpolate, uint32_t colourMode);
/* angle in degrees, -45 to 45 inclusive. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageShear(HPAGE page, double angle, int32_t direction, uint32_t colour, uint32_t interpolate, uint32_t colourMode);

#endif
