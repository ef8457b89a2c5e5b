/* Result codes: a call failed exactly when its code is negative; warnings are
 * successes; the library turns any code into text. A format query asks an operation
 * whether it takes a page format before any page is touched. */
#include <stdio.h>

#include "zorlib40.h"

static void Show(const char* call, ZRESULT rc) {
  char severity[32], facility[32], message[128];
  IMG_Err_FormatSeverity(rc, severity, sizeof severity);
  IMG_Err_FormatFacility(rc, facility, sizeof facility);
  if (RC_FAILED_CODE(IMG_Err_FormatErrorCode(rc, message, sizeof message))) message[0] = 0;
  printf("%-26s 0x%08X  %s, %s: %s\n", call, (unsigned)rc, severity, facility, message);
}

int main(void) {
  int failures = 0;
  HPAGE page = NULL;
  ZRESULT rc = IMG_PageCreateNew(64, 64, PF_INDEXED8, 0xFFFFFFFFu, &page);
  Show("IMG_PageCreateNew", rc);

  /* A failure: the pixel is outside the page. Nothing was changed. */
  uint32_t colour = 0;
  rc = IMG_PageGetPixel(page, 64, 0, &colour);
  Show("IMG_PageGetPixel(64, 0)", rc);
  failures += rc != RC_INVALID_ARG;

  /* A failure that names the page's state: a gray colour on a palette page without
   * that entry, with the exact resolve mode. */
  rc = IMG_PageSetPixel(page, 0, 0, 0xFF808080u, IMG_RESOLVE_EXACT);
  Show("IMG_PageSetPixel(exact)", rc);
  failures += rc != RC_INVALID_COLOR;

  /* Format query: does area-average scaling take indexed pages? The answer is a
   * warning, which is a success, with the format to convert to in `format`. */
  uint32_t format = PF_INDEXED8;
  rc = IMG_PageScale(IMG_FORMAT_QUERY(&format), 32, 32, IMG_RESAMPLE_AREA);
  Show("IMG_PageScale(query)", rc);
  printf("%-26s format %u suggested\n", "", (unsigned)format);
  failures += rc != RC_WARN_CONVERSION_NEEDED || RC_FAILED_CODE(rc) || format != PF_RGB24;
  if (rc == RC_WARN_CONVERSION_NEEDED) rc = IMG_PageConvertToFormat(page, format);
  if (!RC_FAILED_CODE(rc)) rc = IMG_PageScale(page, 32, 32, IMG_RESAMPLE_AREA);
  Show("convert, then scale", rc);
  failures += rc != RC_OK;

  /* Bad handles are refused before anything is touched: a null page, and an image
   * handle where a page belongs. */
  HIMAGE image = NULL;
  IMG_ImageCreateEmpty(&image);
  rc = IMG_PageGetSize(NULL, NULL, NULL);
  Show("IMG_PageGetSize(null)", rc);
  failures += rc != RC_INVALID_ARG;
  rc = IMG_IsValidPageHandle(image);
  Show("IMG_IsValidPageHandle", rc);
  failures += rc != RC_INVALID_ARG;
  IMG_ImageDestroy(image);
  IMG_PageDestroy(page);
  return failures;
}
