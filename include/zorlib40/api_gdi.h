/* Windows graphics exchange: device contexts over page rectangles, DIB sections and
 * bitmaps, pages from GDI bitmaps, the metafile of a vector page. Windows only.
 * Included by zorlib40.h.
 *
 * GDI handles cross the interface as the Windows handles they are. When <windows.h> is
 * included before this header the declarations use its types (HDC, HBITMAP, ...);
 * otherwise they are declared as opaque pointers, so that the header needs no Windows
 * headers. Rectangles are ZB_RECTs (the layout of a RECT) in page pixels.
 *
 * Ownership: bitmaps and metafile copies the calls hand out belong to the host, which
 * deletes them (DeleteObject, DeleteEnhMetaFile). A device context from IMG_PageGetDC
 * belongs to the page until IMG_PageReleaseDC; while it is out, and while a lease from
 * IMG_PageGetDIB is out, every pixel operation on the page answers RC_PAGE_DC_IN_USE.
 * A page destroyed with a context out deletes the context and its bitmap. */
#ifndef ZORLIB40_API_GDI_H
#define ZORLIB40_API_GDI_H
#ifdef _WIN32

#if defined(_WINDEF_) || defined(_WINDEF_H)
typedef HDC IMG_HDC;
typedef HBITMAP IMG_HBITMAP;
typedef HPALETTE IMG_HPALETTE;
typedef HENHMETAFILE IMG_HENHMETAFILE;
typedef HANDLE IMG_HANDLE;
#else
typedef void* IMG_HDC;
typedef void* IMG_HBITMAP;
typedef void* IMG_HPALETTE;
typedef void* IMG_HENHMETAFILE;
typedef void* IMG_HANDLE;
#endif

/* A memory device context compatible with `reference` (null: the screen) whose bitmap
 * shows `rect` of the page (null: the whole page; clipped to the page, an empty result
 * is RC_INVALID_ARG). What the host draws reaches the page at IMG_PageReleaseDC.
 * Format query: 1..6, else 5. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetDC(HPAGE page, IMG_HDC reference, const ZB_RECT* rect, IMG_HDC* out);
/* Writes the context's pixels into the page and deletes the context. RC_OK when no
 * context is out; RC_INVALID_ARG (the page stays locked) for another context. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageReleaseDC(HPAGE page, IMG_HDC dc);
/* A new DIB section holding a copy of `rect` (null: all): the page's bit depth, palette
 * and resolution (16-bit gray and alpha pages give 8-bit gray), rows bottom-up and
 * padded to 4 bytes. dc is handed to CreateDIBSection (null: the screen), section and
 * offset place the bits in the host's file mapping. Format query: 1..6, else 5. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetDibSection(HPAGE page, IMG_HBITMAP* out, const ZB_RECT* rect, IMG_HDC dc, IMG_HANDLE section, uint32_t offset);
/* A new device-dependent bitmap compatible with dc (null: the screen) holding `rect`
 * (null: all); transparent pixels show the page's background colour. Format query:
 * 1..6, else 5. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetHBITMAP(HPAGE page, IMG_HBITMAP* out, const ZB_RECT* rect, IMG_HDC dc);
/* A new page from any GDI bitmap (DIB section or device-dependent): 1 bit -> format 1,
 * up to 8 bits -> 2 (palette of 2^bits entries), up to 24 -> 5, 32 -> 6 (opaque when
 * the bitmap carries no alpha). palette (null: the default palette) is realised while
 * the bits are read. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateFromHBITMAP(IMG_HBITMAP bitmap, IMG_HPALETTE palette, HPAGE* out);
/* The enhanced metafile of a vector page: with copy non-zero a copy the host deletes,
 * with copy 0 the page's own handle (valid until the page changes or is destroyed).
 * RC_INVALID_PAGE_FORMAT for a raster page. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetEnhMetafile(HPAGE page, IMG_HENHMETAFILE* out, int32_t copy);
/* Leases the pixels of a 32-bit page: *lease describes them locked for reading and
 * writing (the page's own store), *out receives a new 32-bit DIB section holding a
 * copy of them (the host owns it). dc is handed to CreateDIBSection (null: the screen).
 * Format query: only 6. Until IMG_PageReleaseDIB the page answers RC_PAGE_DC_IN_USE. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetDIB(HPAGE page, IMG_HDC dc, IMG_HBITMAP* out, DBitsData* lease);
/* Ends the lease. With `bitmap` (the section IMG_PageGetDIB handed out, or null) the
 * section's pixels are first copied into the page, so that GDI drawing on it lands in
 * the page. RC_OK and nothing else when no lease is out. */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageReleaseDIB(HPAGE page, DBitsData* lease, IMG_HBITMAP bitmap);

#endif /* _WIN32 */
#endif
