/**
 * \file zorlib40.h
 * \brief The host interface of zorlib40.dll: include this one header.
 *
 * It brings in zorbase40.h (the base runtime's records: rectangles, locked blocks,
 * streams) and every family header of include/zorlib40/. Link zorlib40.dll through
 * its import library (lib/libzorlib40.dll.a for mingw-w64, lib/msvc/zorlib40.lib for
 * MSVC and clang-cl) or the CMake target zorlib40::zorlib40.
 *
 * \see \ref conventions for what every export shares.
 */

/**
 * \defgroup conventions Conventions, result codes and page formats
 * \brief What every export shares.
 *
 * - **Result codes.** Every function returns a 32-bit ZRESULT unless its
 *   documentation says otherwise (a few text getters return a character count,
 *   IMG_GetSupportedFormatsCount() a count, ZOR_Alloc() a pointer). A call failed
 *   exactly when the value is negative as a signed 32-bit number (RC_FAILED_CODE());
 *   warnings (0x4xxxxxxx) are successes. The layout: severity in bits 31-30 (0
 *   success, 1 warning, 2 error, 3 severe error), bit 25 set, the facility in bits
 *   24-16 (3 the library, 100 the bitmap format, 103 the metafile formats, 500 the
 *   operating system, plug-ins their own), the code in bits 15-0.
 *   IMG_Err_FormatErrorCode() gives a code's text.
 * - **Handles.** HIMAGE and HPAGE are opaque. A page function rejects a null page or a
 *   pointer whose first four bytes are not the page tag with RC_INVALID_ARG before it
 *   touches anything; image functions reject only a null image (IMG_IsValidImageHandle()
 *   tests an image handle fully).
 * - **Creating functions** return the new handle through their last argument; on
 *   failure the handle written is null and the result code says why.
 * - **Out-pointers.** Required ones that are null give RC_INVALID_ARG; optional ones
 *   are skipped when null.
 * - **Text** comes in pairs: the ...A form takes narrow text (the process code page),
 *   the ...W form UTF-16; the A form converts its text and then does what the W form
 *   does. Text getters take a buffer and its size in characters, copy at most size - 1
 *   characters and a terminator, and return the length needed, terminator included.
 * - **Colours** are 32-bit values 0xAABBGGRR: red in the low byte, then green, blue,
 *   and alpha (for indexed pages the palette index) in the top byte. Palette entries
 *   are RGBQUADs (blue in the low byte).
 * - **Failures leave things as they were**: a call that fails leaves its page or image
 *   unchanged unless its documentation says which rows survive.
 * - **Format query.** Most page operations accept, in place of a page, a pointer to a
 *   32-bit page format (IMG_FORMAT_QUERY()). Such a call does no work: it returns RC_OK
 *   when the operation supports pages of that format; otherwise it writes the format it
 *   would accept into the same word and returns RC_WARN_CONVERSION_NEEDED. A value
 *   above 0xFFFF is RC_INVALID_ARG. A host can so convert a page before it asks for an
 *   operation the page's format does not support.
 * - **Progress.** Long operations report to the page's callback (IMG_PageSetCallback())
 *   or, for loading and saving, the image's (IMG_ImageSetCallback()). A callback that
 *   returns 0 asks the operation to stop; operations that honour it return
 *   RC_CANCELLED, or a format module's cancel code under its own facility (saving a
 *   bitmap: 0x826401F4). Any code whose low 16 bits are 500 and whose facility is not
 *   500 is a cancel.
 * - **Memory** that the library hands to the host is released with ZOR_Free(); GDI
 *   objects that a call hands out belong to the host.
 * - **Threads.** The library starts no threads (the open-file dialog's preview worker
 *   aside) and takes no locks around images or pages: an image and its pages are used
 *   by one thread at a time, different pages by different threads freely. The format
 *   list is built at the first call that needs it and read-only afterwards; the
 *   process-wide swap defaults are set before other threads create pages.
 *
 * \see \ref host_guide
 * @{
 */
#ifndef ZORLIB40_H
#define ZORLIB40_H

#include "zorbase40.h"

/** \cond INTERNAL */
#ifdef _WIN32
#define ZOR_CALL __stdcall
#if defined(ZORLIB_BUILD)
#define ZOR_API __declspec(dllexport)
#else
#define ZOR_API __declspec(dllimport)
#endif
#else
#define ZOR_CALL
#define ZOR_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define ZOR_EXTERN extern "C" ZOR_API
#else
#define ZOR_EXTERN extern ZOR_API
#endif
/** \endcond */

/** \brief An image: an ordered list of pages and, while pages wait for decoding, the
 *  file they come from. Tagged "GMIX" in its first four bytes. */
typedef struct ZorImage_* HIMAGE;
/** \brief A page: one raster picture of a page format PF_BILEVEL .. PF_RGBA32, or a
 *  vector page (PF_VECTOR). Tagged "EGAP" in its first four bytes. */
typedef struct ZorPage_* HPAGE;
/** \brief Passes a pointer to a 32-bit page format in place of a page: the call then
 *  only answers whether the operation supports that format (see \ref conventions). */
#define IMG_FORMAT_QUERY(pformat) ((HPAGE)(void*)(pformat))

/** \brief The host's progress callback: (units done, units in all, the 64-bit user
 *  value given with the callback); return 0 to ask the operation to stop. */
typedef ZB_PROGRESS_FN IMG_PROGRESS_FN;

/** \name Result codes
 *  Texts in quotes are the library's own message texts (IMG_Err_FormatErrorCode()).
 *  @{ */
#define RC_OK 0x00000000u /**< success */
#define RC_INVALID_ARG 0x82030001u /**< a null or wrongly tagged handle, a null required pointer or a value out of range */
#define RC_NOT_FOUND 0x82030002u /**< a requested item (format, parameter, entry, page in a file) does not exist */
#define RC_INDEX_OUT_OF_RANGE 0x82030004u /**< a page index outside the image */
#define RC_NOT_SUPPORTED_BY_FORMAT 0x82030009u /**< the format has no handler for what was asked (in-file page edits, insertion) */
#define RC_FAILED 0x82030011u /**< a general failure: no pixel area, a page not found in its image, a handler missing */
#define RC_UNKNOWN_FORMAT 0x82030014u /**< no usable target format for a save (no 'FMT ' parameter, or no writable format of that id) */
#define RC_CANCELLED 0x820301F4u /**< the host's progress callback asked the operation to stop */
#define RC_BUFFER_TOO_SMALL 0x820303EBu /**< a caller's buffer cannot hold the result */
#define RC_NOT_IMPLEMENTED 0x820304B0u /**< a mode, format or combination the operation does not support */
#define RC_NOT_IMPLEMENTED_2 0x820304B1u /**< a vector page's format lacks the operation asked for */
#define RC_OUT_OF_MEMORY 0xC20303E8u /**< an allocation failed (severity 3) */
#define RC_FRAME_ACCESS 0x82032710u /**< "Error accessing frame" */
#define RC_INVALID_COLOR 0x82032711u /**< "Invalid color": the colour does not resolve on the page (no palette entry, not gray) */
#define RC_INVALID_PAGE_FORMAT 0x82032712u /**< "Invalid page format": the operation has no worker for the page's format */
#define RC_PAGE_NOT_DECODED 0x82032713u /**< "Page not decoded": decode it first (IMG_PageDecode()) */
#define RC_BAD_FILE_DATA 0x82032714u /**< "Bad file data" */
#define RC_GDI_ERROR 0x82032715u /**< "GDI error": a GDI object could not be made or used */
#define RC_PAGE_DC_IN_USE 0x82032716u /**< "Page DC already in use": a device context or pixel lease of the page is out */
#define RC_IMAGE_NOT_EMPTY 0x82032717u /**< "Image isn't empty": loading needs an empty image */
#define RC_IMAGE_TOO_LARGE 0x82032718u /**< "Image is too large" */
#define RC_IMAGE_TOO_SMALL 0x82032719u /**< "Image is too small" */
#define RC_PAGE_IN_OTHER_IMAGE 0x8203271Au /**< "Page already included into another image" */
#define RC_PAGES_DIFFERENT_FORMATS 0x8203271Bu /**< "Pages have different formats": the pages to save carry different 'FMT ' values */
#define RC_PARAMETER_NOT_SET 0x8203271Cu /**< "Parameter not set": no parameter of that key and type */
#define RC_CONVERSION_NEEDED 0x8203271Du /**< "Page format convertion needed" */
/** \brief Warning form of RC_BAD_FILE_DATA (a success): a page decoded from data that
 *  ends early (a truncated run-length bitmap) holds the rows the data reached, the
 *  rest index 0. */
#define RC_WARN_BAD_FILE_DATA 0x42032714u
#define RC_WARN_IMAGE_TOO_LARGE 0x42032718u /**< warning (a success): the pixels are too large to move into memory and stay where they are */
#define RC_WARN_IMAGE_TOO_SMALL 0x42032719u /**< warning (a success): the pixels are too small to move to disk and stay in memory */
#define RC_WARN_CONVERSION_NEEDED 0x4203271Du /**< warning: the answer of a format query whose format the operation does not take */
/** \brief Non-zero when the code is a failure (negative as a signed 32-bit value). */
#define RC_FAILED_CODE(rc) ((int32_t)(rc) < 0)
/** \brief An operating-system failure: 0x83F40000 | (GetLastError() & 0xFFFF). */
#define RC_OS_ERROR(e) (0x83F40000u | ((uint32_t)(e)&0xFFFFu))
/** @} */

/** \name Page formats
 *  Rows are stored top row first in the page's pixel store.
 *  @{ */
#define PF_BILEVEL 1u /**< 1 bit per pixel, 2-entry palette, bit 7 of a byte is the leftmost pixel */
#define PF_INDEXED8 2u /**< 8-bit palette index, up to 256 entries */
#define PF_GRAY8 3u /**< 8-bit gray (the palette is the gray ramp) */
#define PF_GRAYALPHA16 4u /**< a gray byte, then an alpha byte */
#define PF_RGB24 5u /**< blue, green, red bytes */
#define PF_RGBA32 6u /**< blue, green, red, alpha bytes */
#define PF_VECTOR 0x8000u /**< a vector page: an enhanced metafile, no pixel store */
/** @} */

/** \name Colour resolve modes
 *  How an interface colour maps onto a palette or gray page: the low two bits of a
 *  colour's flags word, with IMG_COLOR_WITH_ALPHA beside them. On 24- and 32-bit pages
 *  a colour is used as it is (IMG_RESOLVE_INDEX is RC_INVALID_ARG there).
 *  @{ */
#define IMG_RESOLVE_EXACT 0u /**< the palette entry (gray pages: the gray level) equal to the colour, else RC_INVALID_COLOR */
#define IMG_RESOLVE_INDEX 1u /**< the red byte is the palette index or gray level itself */
#define IMG_RESOLVE_NEAREST 2u /**< the nearest palette entry; gray pages: the colour's gray level */
#define IMG_RESOLVE_ADD 3u /**< the equal entry, else the colour is appended to the palette (RC_INVALID_COLOR when it is full; gray pages as exact) */
#define IMG_COLOR_WITH_ALPHA 4u /**< write the colour's top byte as alpha too (PF_GRAYALPHA16, PF_RGBA32) */
/** @} */

/** @} */

#include "zorlib40/api_core.h"
#include "zorlib40/api_page.h"
#include "zorlib40/api_image.h"
#include "zorlib40/api_params.h"
#include "zorlib40/api_color.h"
#include "zorlib40/api_geometry.h"
#include "zorlib40/api_composite.h"
#include "zorlib40/api_channels.h"
#include "zorlib40/api_scale.h"
#include "zorlib40/api_filter.h"
#include "zorlib40/api_statistics.h"
#include "zorlib40/api_deskew.h"
#include "zorlib40/api_gdi.h"
#include "zorlib40/api_draw.h"
#include "zorlib40/api_clipboard.h"
#include "zorlib40/api_dialogs.h"

#endif /* ZORLIB40_H */
