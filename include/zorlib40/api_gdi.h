/**
 * \file zorlib40/api_gdi.h
 * \brief Windows graphics exchange: device contexts over page rectangles, DIB sections
 *        and bitmaps, pages from GDI bitmaps, the metafile of a vector page. Windows
 *        only. Included by zorlib40.h.
 */
#ifndef ZORLIB40_API_GDI_H
#define ZORLIB40_API_GDI_H
#ifdef _WIN32

/**
 * \defgroup gdi Windows graphics exchange
 * \brief Device contexts, DIB sections and bitmaps of pages, and pages from bitmaps.
 *
 * GDI handles cross the interface as the Windows handles they are. When <windows.h> is
 * included before zorlib40.h the declarations use its types (HDC, HBITMAP, ...);
 * otherwise they are declared as opaque pointers, so that the header needs no Windows
 * headers. Rectangles are ZB_RECTs (the layout of a RECT) in page pixels.
 *
 * Ownership: bitmaps and metafile copies the calls hand out belong to the host, which
 * deletes them (DeleteObject, DeleteEnhMetaFile). A device context from IMG_PageGetDC()
 * belongs to the page until IMG_PageReleaseDC(); while it is out, and while a lease
 * from IMG_PageGetDIB() is out, every pixel operation on the page answers
 * RC_PAGE_DC_IN_USE. A page destroyed with a context out deletes the context and its
 * bitmap. GDI object failures are RC_GDI_ERROR.
 *
 * Threads: as every page call (one thread at a time per page); GDI's own rules apply to
 * the handles (a device context is used on the thread that has it).
 * @{
 */

#if defined(_WINDEF_) || defined(_WINDEF_H) || defined(ZOR_DOXYGEN)
typedef HDC IMG_HDC; /**< a device context (HDC) */
typedef HBITMAP IMG_HBITMAP; /**< a bitmap (HBITMAP) */
typedef HPALETTE IMG_HPALETTE; /**< a logical palette (HPALETTE) */
typedef HENHMETAFILE IMG_HENHMETAFILE; /**< an enhanced metafile (HENHMETAFILE) */
typedef HANDLE IMG_HANDLE; /**< a kernel handle (HANDLE), here a file mapping */
#else
typedef void* IMG_HDC;
typedef void* IMG_HBITMAP;
typedef void* IMG_HPALETTE;
typedef void* IMG_HENHMETAFILE;
typedef void* IMG_HANDLE;
#endif

/**
 * \brief A memory device context whose bitmap shows a rectangle of the page; what the
 *        host draws into it reaches the page at IMG_PageReleaseDC().
 * \param page A decoded raster page without a device context out, or a format query
 *        (formats 1 .. 6; others are told PF_RGB24).
 * \param reference The device the context is compatible with; null: the screen.
 * \param rect The rectangle, clipped to the page; null: the whole page. An empty result
 *         is RC_INVALID_ARG.
 * \param[out] out Required: the context.
 * \return RC_OK, RC_INVALID_ARG, RC_GDI_ERROR, RC_OUT_OF_MEMORY, the page checks.
 * \par Ownership
 * The context belongs to the page: hand it back with IMG_PageReleaseDC(), never
 * DeleteDC().
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetDC(HPAGE page, IMG_HDC reference, const ZB_RECT* rect, IMG_HDC* out);
/**
 * \brief Writes the context's pixels into the page and deletes the context.
 * \param page The page.
 * \param dc The context IMG_PageGetDC() handed out.
 * \return RC_OK (also when no context is out), RC_INVALID_ARG (a bad handle, or another
 *         context: the page stays locked), RC_GDI_ERROR.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageReleaseDC(HPAGE page, IMG_HDC dc);
/**
 * \brief A new DIB section holding a copy of a rectangle of the page.
 *
 * The section has the page's bit depth, palette and resolution (16-bit gray and alpha
 * pages give 8-bit gray), rows bottom-up and padded to 4 bytes.
 * \param page A decoded raster page without a device context out, or a format query
 *        (formats 1 .. 6; others are told PF_RGB24).
 * \param[out] out Required: the section.
 * \param rect The rectangle, clipped to the page; null: the whole page.
 * \param dc Handed to CreateDIBSection (null: the screen).
 * \param section A file mapping for the bits, or null.
 * \param offset The bits' offset in \p section.
 * \return RC_OK, RC_INVALID_ARG (also an empty rectangle), RC_GDI_ERROR,
 *         RC_OUT_OF_MEMORY, the page checks.
 * \par Ownership
 * The host owns the section (DeleteObject).
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetDibSection(HPAGE page, IMG_HBITMAP* out, const ZB_RECT* rect, IMG_HDC dc, IMG_HANDLE section, uint32_t offset);
/**
 * \brief A new device-dependent bitmap holding a rectangle of the page; transparent
 *        pixels show the page's background colour.
 * \param page As for IMG_PageGetDibSection().
 * \param[out] out Required: the bitmap.
 * \param rect The rectangle, clipped to the page; null: the whole page.
 * \param dc The device the bitmap is compatible with; null: the screen.
 * \return As IMG_PageGetDibSection().
 * \par Ownership
 * The host owns the bitmap (DeleteObject).
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetHBITMAP(HPAGE page, IMG_HBITMAP* out, const ZB_RECT* rect, IMG_HDC dc);
/**
 * \brief A new free page from any GDI bitmap (DIB section or device-dependent).
 *
 * 1 bit gives PF_BILEVEL, up to 8 bits PF_INDEXED8 (palette of 2^bits entries), up to
 * 24 PF_RGB24, 32 PF_RGBA32 (opaque when the bitmap carries no alpha).
 * \param bitmap The bitmap; it stays the host's.
 * \param palette Realised while the bits are read; null: the default palette.
 * \param[out] out Required: the page; null on failure.
 * \return RC_OK, RC_INVALID_ARG, RC_GDI_ERROR (not a bitmap, an empty one), the codes
 *         of IMG_PageCreateNew().
 * \par Ownership
 * The host owns the page.
 * \threads_any
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateFromHBITMAP(IMG_HBITMAP bitmap, IMG_HPALETTE palette, HPAGE* out);
/**
 * \brief The enhanced metafile of a vector page.
 * \param page The page.
 * \param[out] out Required: the metafile; null on failure.
 * \param copy Non-zero: a copy; 0: the page's own handle.
 * \return RC_OK, RC_INVALID_ARG, RC_INVALID_PAGE_FORMAT (a raster page), an
 *         operating-system code (the copy failed).
 * \par Ownership
 * A copy is the host's (DeleteEnhMetaFile); the page's own handle stays the page's and
 * is valid until the page changes or is destroyed.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetEnhMetafile(HPAGE page, IMG_HENHMETAFILE* out, int32_t copy);
/**
 * \brief Leases the pixels of a 32-bit page: \p lease describes them locked for
 *        reading and writing (the page's own store), and \p out receives a new 32-bit
 *        DIB section holding a copy of them.
 * \param page A decoded PF_RGBA32 page without a device context out, or a format query
 *        (only 6).
 * \param dc Handed to CreateDIBSection (null: the screen).
 * \param[out] out Required: the section.
 * \param[out] lease Required: the locked pixels (see IMG_PageLockBlock()).
 * \return RC_OK, RC_INVALID_ARG, RC_INVALID_PAGE_FORMAT, RC_GDI_ERROR, the page checks.
 * \par Ownership
 * The host owns the section. Until IMG_PageReleaseDIB() the page answers
 * RC_PAGE_DC_IN_USE.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetDIB(HPAGE page, IMG_HDC dc, IMG_HBITMAP* out, DBitsData* lease);
/**
 * \brief Ends the lease of IMG_PageGetDIB().
 * \param page The page.
 * \param lease The lease, required.
 * \param bitmap The section IMG_PageGetDIB() handed out, whose pixels are first copied
 *        into the page (so that GDI drawing on it lands in the page), or null.
 * \return RC_OK (and nothing else when no lease is out), RC_INVALID_ARG, RC_GDI_ERROR.
 * \threads_page
 */
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageReleaseDIB(HPAGE page, DBitsData* lease, IMG_HBITMAP bitmap);

/** @} */

#endif /* _WIN32 */
#endif
