/* Load a picture, process every page, save it as a bitmap.
 *
 *   host_load_save IN OUT.bmp
 *
 * The target format travels in each page's 'FMT ' parameter: the host finds the
 * format's registry index by its id and lets the library fill in that format's save
 * options. */
#include <stdio.h>
#include <wchar.h>

#include "zorlib40.h"

/* The registry index of a format id, or -1. */
static int32_t FindFormat(uint32_t id) {
  uint32_t count = IMG_GetSupportedFormatsCount();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t each = 0;
    if (IMG_GetFormatID(i, &each) == RC_OK && each == id) return (int32_t)i;
  }
  return -1;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HIMAGE image = NULL;
  if (IMG_ImageCreateEmpty(&image) != RC_OK) return 1;

  /* A load returns the index of the format that read the file, or a failure. */
  ZRESULT rc = IMG_ImageLoadW(image, argv[1], 0);
  if (RC_FAILED_CODE(rc)) {
    fprintf(stderr, "load failed: 0x%08X\n", (unsigned)rc);
    IMG_ImageDestroy(image);
    return 1;
  }
  const int32_t bitmap = FindFormat(IMG_KEY('B', 'M', 'P', ' '));

  uint32_t pages = 0;
  IMG_ImageGetPagesCount(image, &pages);
  for (uint32_t i = 0; i < pages && !RC_FAILED_CODE(rc); ++i) {
    HPAGE page = NULL;
    IMG_ImageGetPage(image, (int32_t)i, &page); /* the image keeps owning the page */
    rc = IMG_PageReduceColors(page, 16, NULL, 1); /* 16 colours, error diffusion */
    if (!RC_FAILED_CODE(rc)) rc = IMG_PageFillDefaultFormatParams(page, (uint32_t)bitmap);
  }
  /* Mode 2: create the file, replacing an existing one. */
  if (!RC_FAILED_CODE(rc)) rc = IMG_ImageSaveToFileW(image, argv[2], 2);
  IMG_ImageDestroy(image); /* destroys its pages too */
  if (RC_FAILED_CODE(rc)) {
    fprintf(stderr, "failed: 0x%08X\n", (unsigned)rc);
    return 1;
  }
  printf("%u page(s) written\n", (unsigned)pages);
  return 0;
}
