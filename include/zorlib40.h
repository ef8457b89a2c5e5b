/*
 * zorlib40.h - the host interface of zorlib40.dll.
 *
 * Conventions shared by every export (exceptions are noted where they occur):
 *  - Every function returns a 32-bit ZRESULT. A call failed exactly when the value is
 *    negative as a signed 32-bit number; warnings (0x4xxxxxxx) are successes.
 *  - Handles are opaque: HIMAGE (an image, tagged "GMIX") and HPAGE (a page, tagged
 *    "EGAP"). Page functions reject a null or wrongly tagged page with RC_INVALID_ARG
 *    before anything else; image functions reject only a null image.
 *  - Creating functions return the new handle through their last argument; on failure
 *    the handle written is null.
 *  - Required out-pointers that are null give RC_INVALID_ARG; optional ones are skipped.
 *  - Text comes in pairs: ...A takes narrow text, ...W UTF-16. Text getters copy at most
 *    size-1 characters and a terminator and return the length needed, terminator included.
 *  - Colours are 0xAABBGGRR: red in the low byte, alpha (or a palette index) on top.
 *  - Format query: most page operations accept, in place of a page, a pointer to a
 *    32-bit PageFormat (IMG_FORMAT_QUERY(&format)). Such a call does no work: it returns
 *    RC_OK when the operation supports that format, else writes the format it would
 *    accept into the same word and returns RC_WARN_CONVERSION_NEEDED.
 *  - Long operations report to the page's or image's progress callback; a callback that
 *    returns 0 stops the operation, which then returns RC_CANCELLED.
 *  - Memory the library hands to the host is freed with ZOR_Free.
 */
#ifndef ZORLIB40_H
#define ZORLIB40_H

#include "zorbase40.h"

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

typedef struct ZorImage_* HIMAGE;
typedef struct ZorPage_* HPAGE;
/* Pass a pointer to a 32-bit PageFormat in place of a page to ask about that format. */
#define IMG_FORMAT_QUERY(pformat) ((HPAGE)(void*)(pformat))

/* Progress callback: (done, total, user); return 0 to stop. */
typedef ZB_PROGRESS_FN IMG_PROGRESS_FN;

/* ---- Result codes ------------------------------------------------------------------- */
#define RC_OK 0x00000000u
#define RC_INVALID_ARG 0x82030001u
#define RC_NOT_FOUND 0x82030002u
#define RC_INDEX_OUT_OF_RANGE 0x82030004u
#define RC_NOT_SUPPORTED_BY_FORMAT 0x82030009u
#define RC_FAILED 0x82030011u
#define RC_UNKNOWN_FORMAT 0x82030014u
#define RC_CANCELLED 0x820301F4u
#define RC_BUFFER_TOO_SMALL 0x820303EBu
#define RC_NOT_IMPLEMENTED 0x820304B0u
#define RC_NOT_IMPLEMENTED_2 0x820304B1u
#define RC_OUT_OF_MEMORY 0xC20303E8u
#define RC_FRAME_ACCESS 0x82032710u
#define RC_INVALID_COLOR 0x82032711u
#define RC_INVALID_PAGE_FORMAT 0x82032712u
#define RC_PAGE_NOT_DECODED 0x82032713u
#define RC_BAD_FILE_DATA 0x82032714u
#define RC_GDI_ERROR 0x82032715u
#define RC_PAGE_DC_IN_USE 0x82032716u
#define RC_IMAGE_NOT_EMPTY 0x82032717u
#define RC_IMAGE_TOO_LARGE 0x82032718u
#define RC_IMAGE_TOO_SMALL 0x82032719u
#define RC_PAGE_IN_OTHER_IMAGE 0x8203271Au
#define RC_PAGES_DIFFERENT_FORMATS 0x8203271Bu
#define RC_PARAMETER_NOT_SET 0x8203271Cu
#define RC_CONVERSION_NEEDED 0x8203271Du
/* Warning form of RC_BAD_FILE_DATA: a page decoded from data that ends early (a
 * truncated run-length bitmap) holds the rows the data reached, the rest index 0. */
#define RC_WARN_BAD_FILE_DATA 0x42032714u
#define RC_WARN_IMAGE_TOO_LARGE 0x42032718u
#define RC_WARN_IMAGE_TOO_SMALL 0x42032719u
#define RC_WARN_CONVERSION_NEEDED 0x4203271Du
#define RC_FAILED_CODE(rc) ((int32_t)(rc) < 0)
/* Operating-system failures: 0x83F40000 | (GetLastError() & 0xFFFF). */
#define RC_OS_ERROR(e) (0x83F40000u | ((uint32_t)(e)&0xFFFFu))

/* ---- Page formats ------------------------------------------------------------------- */
#define PF_BILEVEL 1u /* 1 bit, 2-entry palette, bit 7 is the leftmost pixel */
#define PF_INDEXED8 2u /* 8-bit index, up to 256 entries */
#define PF_GRAY8 3u /* 8-bit gray */
#define PF_GRAYALPHA16 4u /* gray byte, then alpha byte */
#define PF_RGB24 5u /* blue, green, red */
#define PF_RGBA32 6u /* blue, green, red, alpha */
#define PF_VECTOR 0x8000u /* an enhanced metafile, no pixel store */

/* Colour resolve modes (low two bits of a colour's flags word) and the alpha flag. */
#define IMG_RESOLVE_EXACT 0u
#define IMG_RESOLVE_INDEX 1u
#define IMG_RESOLVE_NEAREST 2u
#define IMG_RESOLVE_ADD 3u
#define IMG_COLOR_WITH_ALPHA 4u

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
