/* Uses the multi-page example format (zorpiguide.dll beside zorlib40.dll): writes a
 * three-page file, then inserts, deletes and moves pages inside it without loading it.
 * Each page is told by its width (10, 20, 30, ...). Exit code 0 when every step gave
 * the pages expected.
 *
 *   plugin_multipage_host FOLDER */
#include <stdio.h>
#include <wchar.h>

#include "zorlib40.h"

static int32_t FindFormat(uint32_t id) {
  for (uint32_t i = 0; i < IMG_GetSupportedFormatsCount(); ++i) {
    uint32_t each = 0;
    if (IMG_GetFormatID(i, &each) == RC_OK && each == id) return (int32_t)i;
  }
  return -1;
}

/* An image of pages of the given widths, each carrying the format's save options. */
static HIMAGE MakeImage(const uint32_t* widths, int count, uint32_t format) {
  HIMAGE image = NULL;
  IMG_ImageCreateEmpty(&image);
  for (int i = 0; i < count; ++i) {
    HPAGE page = NULL;
    IMG_PageCreateNew(widths[i], 4, PF_RGB24, 0xFF000000u | widths[i], &page);
    IMG_PageFillDefaultFormatParams(page, format);
    IMG_ImageInsertPage(image, -1, page);
  }
  return image;
}

/* Loads the file and compares its pages' widths with the expected ones. */
static int Expect(const wchar_t* path, const uint32_t* widths, int count, const char* step) {
  HIMAGE image = NULL;
  IMG_ImageCreateEmpty(&image);
  ZRESULT rc = IMG_ImageLoadW(image, path, IMG_LOAD_NO_DECODE);
  uint32_t pages = 0;
  IMG_ImageGetPagesCount(image, &pages);
  int ok = !RC_FAILED_CODE(rc) && pages == (uint32_t)count;
  printf("%-8s load 0x%08X, pages:", step, (unsigned)rc);
  for (uint32_t i = 0; i < pages; ++i) {
    HPAGE page = NULL;
    uint32_t width = 0;
    IMG_ImageGetPage(image, (int32_t)i, &page);
    IMG_PageGetSize(page, &width, NULL);
    printf(" %u", (unsigned)width);
    if (i < (uint32_t)count && width != widths[i]) ok = 0;
  }
  printf("%s\n", ok ? "" : "  <- wrong");
  IMG_ImageDestroy(image);
  return ok ? 0 : 1;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  wchar_t path[512];
  swprintf(path, 512, L"%ls\\guide.zsm", argv[1]);
  const int32_t format = FindFormat(IMG_KEY('Z', 'S', 'M', ' '));
  uint32_t flags = 0;
  IMG_GetFormatFlags((uint32_t)format, &flags);
  const uint32_t wanted = IMG_FORMAT_READ | IMG_FORMAT_WRITE | IMG_FORMAT_MULTIPAGE | IMG_FORMAT_INSERT_PAGES | IMG_FORMAT_DELETE_PAGES | IMG_FORMAT_MOVE_PAGES;
  printf("format %d, flags 0x%08X\n", (int)format, (unsigned)flags);
  if (format < 0 || (flags & wanted) != wanted) return 1;

  int failures = 0;
  const uint32_t first[3] = {10, 20, 30};
  HIMAGE image = MakeImage(first, 3, (uint32_t)format);
  ZRESULT rc = IMG_ImageSaveToFileW(image, path, 2); /* every page of a multi-page format */
  IMG_ImageDestroy(image);
  failures += RC_FAILED_CODE(rc) || Expect(path, first, 3, "save");

  const uint32_t one[1] = {40};
  image = MakeImage(one, 1, (uint32_t)format);
  rc = IMG_ImageInsertPagesToFileW(image, path, 1); /* before page 1 */
  IMG_ImageDestroy(image);
  const uint32_t inserted[4] = {10, 40, 20, 30};
  failures += RC_FAILED_CODE(rc) || Expect(path, inserted, 4, "insert");

  rc = IMG_ImageDeletePagesInFileW(path, 2, 1, NULL, 0); /* page 2, the 20 */
  const uint32_t deleted[3] = {10, 40, 30};
  failures += RC_FAILED_CODE(rc) || Expect(path, deleted, 3, "delete");

  rc = IMG_ImageMovePagesInFileW(path, 2, 1, 0, NULL, 0); /* the last page to the front */
  const uint32_t moved[3] = {30, 10, 40};
  failures += RC_FAILED_CODE(rc) || Expect(path, moved, 3, "move");

  /* Out of range: the format refuses, the file stays. */
  rc = IMG_ImageDeletePagesInFileW(path, 5, 1, NULL, 0);
  failures += !RC_FAILED_CODE(rc) || Expect(path, moved, 3, "refused");
  return failures;
}
