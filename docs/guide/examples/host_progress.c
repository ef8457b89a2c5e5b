/* Progress and cancel. Each operation starts the page's callback with its units (mostly
 * rows), reports as it goes and ends it; a callback that returns 0 asks it to stop.
 * What a stop leaves behind each operation documents: a fill keeps the rows it did, a
 * scaling leaves the page as it was. */
#include <stdio.h>

#include "zorlib40.h"

struct Watch {
  uint32_t calls;
  uint32_t stopAt; /* answer 0 once this many units are done */
};

static int ZOR_CALL Progress(uint32_t done, uint32_t total, uint64_t user) {
  struct Watch* w = (struct Watch*)(uintptr_t)user;
  w->calls++;
  (void)total;
  return done < w->stopAt;
}

int main(void) {
  int failures = 0;
  HPAGE page = NULL;
  if (IMG_PageCreateNew(100, 100, PF_GRAY8, 0xFF000000u, &page) != RC_OK) return 1;
  struct Watch watch = {0, 10};
  IMG_PageSetCallback(page, Progress, (uint64_t)(uintptr_t)&watch);

  /* The fill stops after row 10: rows 0 .. 9 are white, the rest stays black. */
  ZRESULT rc = IMG_PageFill(page, NULL, 0xFFFFFFFFu, 0);
  uint32_t above = 0, below = 0;
  IMG_PageGetPixel(page, 50, 9, &above);
  IMG_PageGetPixel(page, 50, 10, &below);
  printf("fill: 0x%08X after %u reports; row 9 %06X, row 10 %06X\n", (unsigned)rc, (unsigned)watch.calls, (unsigned)(above & 0xFFFFFF),
         (unsigned)(below & 0xFFFFFF));
  failures += rc != RC_CANCELLED || (above & 0xFF) != 0xFF || (below & 0xFF) != 0;

  /* A stopped scaling leaves the page as it was. */
  watch.calls = 0;
  rc = IMG_PageScale(page, 200, 200, IMG_RESAMPLE_BSPLINE);
  uint32_t width = 0;
  IMG_PageGetSize(page, &width, NULL);
  printf("scale: 0x%08X, width still %u\n", (unsigned)rc, (unsigned)width);
  failures += rc != RC_CANCELLED || width != 100;

  /* Without a callback (or one that always answers 1) the work runs to its end. */
  IMG_PageSetCallback(page, NULL, 0);
  rc = IMG_PageScale(page, 200, 200, IMG_RESAMPLE_BSPLINE);
  IMG_PageGetSize(page, &width, NULL);
  failures += rc != RC_OK || width != 200;
  IMG_PageDestroy(page);
  return failures;
}
