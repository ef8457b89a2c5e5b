/* Swapping: large pixel areas live in temporary files mapped in views, so a host can
 * hold more pages than fit in memory. The process defaults apply to pages created
 * afterwards; each page can be moved between disk and memory. */
#include <stdio.h>

#include "zorlib40.h"

int main(void) {
  int failures = 0;
  /* Set before other threads create pages: the defaults are not locked. The system's
   * temporary folder (null), 4 MiB views, mode 1: to disk from 64 KiB on. */
  ZRESULT rc = IMG_SetDefaultSwapParamsW(NULL, 4u << 20, 0, 1);
  failures += rc != RC_OK;

  HPAGE big = NULL, small = NULL;
  uint32_t inMemory = 1;
  rc = IMG_PageCreateNew(1024, 1024, PF_RGB24, 0xFF336699u, &big); /* 3 MiB: a swap file */
  IMG_PageIsInMemory(big, &inMemory);
  printf("1024 x 1024: 0x%08X, in memory %u\n", (unsigned)rc, (unsigned)inMemory);
  failures += rc != RC_OK || inMemory != 0;

  /* Work on a swapped page as on any page; then bring it into memory. */
  rc = IMG_PageUnSwapToMemory(big);
  IMG_PageIsInMemory(big, &inMemory);
  printf("unswapped: 0x%08X, in memory %u\n", (unsigned)rc, (unsigned)inMemory);
  failures += rc != RC_OK || inMemory != 1;

  /* Small pages stay in memory: the answer is a warning (a success). */
  IMG_PageCreateNew(16, 16, PF_GRAY8, 0xFF000000u, &small);
  rc = IMG_PageSwapToDisk(small, 0);
  printf("16 x 16 to disk: 0x%08X\n", (unsigned)rc);
  failures += rc != RC_WARN_IMAGE_TOO_SMALL;

  IMG_PageDestroy(big); /* its swap file goes with it */
  IMG_PageDestroy(small);
  IMG_SetDefaultSwapParamsW(NULL, 4u << 20, 128u << 20, 0); /* back to the initial defaults */
  return failures;
}
