/* File names in any language: the W exports take UTF-16 paths (the A exports narrow
 * text in the process code page, which cannot name every file). wmain hands the command
 * line over as UTF-16 too (mingw-w64: link with -municode). */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

#include "zorlib40.h"

int wmain(void) {
  wchar_t folder[MAX_PATH], path[MAX_PATH + 32];
  GetTempPathW(MAX_PATH, folder);
  /* "Bild-äöü-写真.bmp" */
  swprintf(path, MAX_PATH + 32, L"%lsBild-\u00e4\u00f6\u00fc-\u5199\u771f.bmp", folder);

  HPAGE page = NULL;
  HIMAGE image = NULL, back = NULL;
  ZRESULT rc = IMG_PageCreateNew(8, 8, PF_RGB24, 0xFF0000FFu, &page);
  if (!RC_FAILED_CODE(rc)) rc = IMG_PageFillDefaultFormatParams(page, 0); /* format 0: bitmaps */
  if (!RC_FAILED_CODE(rc)) rc = IMG_ImageCreateEmpty(&image);
  if (!RC_FAILED_CODE(rc)) rc = IMG_ImageInsertPage(image, -1, page);
  if (!RC_FAILED_CODE(rc)) rc = IMG_ImageSaveToFileW(image, path, 2);
  if (!RC_FAILED_CODE(rc)) rc = IMG_ImageCreateEmpty(&back);
  if (!RC_FAILED_CODE(rc)) rc = IMG_ImageLoadW(back, path, 0);
  uint32_t count = 0;
  IMG_ImageGetPagesCount(back, &count);
  printf("saved and loaded back: 0x%08X, %u page(s)\n", (unsigned)rc, (unsigned)count);
  IMG_ImageDestroy(back);
  IMG_ImageDestroy(image);
  DeleteFileW(path);
  return RC_FAILED_CODE(rc) || count != 1;
}
