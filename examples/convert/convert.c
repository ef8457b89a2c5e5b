/* convert - a console host: load a picture, process every page, save the result.
 *
 *   convert IN OUT [--gray] [--reduce N] [--rotate 90|180|270] [--scale WxH]
 *   convert --formats
 *
 * The operations run in the order given, on every page. The output format is the first
 * writable format whose extension list holds OUT's extension (--formats lists them,
 * plug-ins included). File names are UTF-16 throughout (wmain and the W exports), so
 * paths in any language work.
 *
 * Exit code: 0 on success, 1 on a failing call (its result code and text are shown),
 * 2 on a bad command line. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "zorlib40.h"

/* Shows a failing result code with the library's texts for it. */
static int Fail(const char* what, ZRESULT rc) {
  char message[256] = "", facility[64] = "";
  IMG_Err_FormatErrorCode(rc, message, sizeof message);
  IMG_Err_FormatFacility(rc, facility, sizeof facility);
  fprintf(stderr, "convert: %s failed: 0x%08X (%s: %s)\n", what, (unsigned)rc, facility[0] ? facility : "?", message[0] ? message : "no text");
  return 1;
}

/* Progress of loading and saving: the library calls this with the units done so far
 * and the 64-bit value given with the callback (here: where to keep the last figure). */
static int ZOR_CALL ShowProgress(uint32_t done, uint32_t total, uint64_t user) {
  unsigned* shown = (unsigned*)(uintptr_t)user;
  unsigned percent = total ? (unsigned)((uint64_t)done * 100 / total) : 0;
  if (percent != *shown) fprintf(stderr, "\r  %3u%%", percent);
  *shown = percent;
  return 1; /* 0 would stop the operation, which then ends with a cancel code */
}

static void ListFormats(void) {
  uint32_t count = IMG_GetSupportedFormatsCount();
  for (uint32_t i = 0; i < count; ++i) {
    wchar_t name[128], extensions[128];
    uint32_t flags = 0;
    IMG_GetFormatNameW(i, name, 128);
    IMG_GetFormatExtensionsW(i, extensions, 128);
    IMG_GetFormatFlags(i, &flags);
    printf("%2u  %-5s %-5s %-44ls %ls\n", (unsigned)i, (flags & IMG_FORMAT_READ) ? "read" : "", (flags & IMG_FORMAT_WRITE) ? "write" : "", name, extensions);
  }
}

/* The first writable format whose extension list ("*.bmp;*.dib") holds the path's
 * extension, or -1. */
static int32_t FormatForPath(const wchar_t* path) {
  const wchar_t* dot = wcsrchr(path, L'.');
  if (!dot || wcschr(dot, L'\\') || wcschr(dot, L'/')) return -1;
  uint32_t count = IMG_GetSupportedFormatsCount();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t flags = 0;
    wchar_t list[256];
    if (IMG_GetFormatFlags(i, &flags) != RC_OK || !(flags & IMG_FORMAT_WRITE)) continue;
    IMG_GetFormatExtensionsW(i, list, 256);
    for (wchar_t* item = list; item && *item;) {
      wchar_t* next = wcschr(item, L';');
      if (next) *next++ = 0;
      if (item[0] == L'*' && _wcsicmp(item + 1, dot) == 0) return (int32_t)i;
      item = next;
    }
  }
  return -1;
}

/* Scaling by area average needs a gray or colour page. The format query asks the
 * operation itself: it writes the format it would take instead into `format`. */
static ZRESULT ScalePage(HPAGE page, uint32_t width, uint32_t height) {
  uint32_t format = 0;
  IMG_PageGetFormat(page, &format);
  if (IMG_PageScale(IMG_FORMAT_QUERY(&format), width, height, IMG_RESAMPLE_AREA) == RC_WARN_CONVERSION_NEEDED) {
    ZRESULT rc = IMG_PageConvertToFormat(page, format);
    if (RC_FAILED_CODE(rc)) return rc;
  }
  return IMG_PageScale(page, width, height, IMG_RESAMPLE_AREA);
}

static int Process(HPAGE page, int argc, wchar_t** argv) {
  for (int i = 3; i < argc; ++i) {
    ZRESULT rc = RC_OK;
    const char* what = "";
    if (wcscmp(argv[i], L"--gray") == 0) {
      what = "IMG_PageToGrayscale";
      rc = IMG_PageToGrayscale(page, NULL);
    } else if (wcscmp(argv[i], L"--reduce") == 0 && i + 1 < argc) {
      what = "IMG_PageReduceColors";
      rc = IMG_PageReduceColors(page, (uint32_t)wcstoul(argv[++i], NULL, 10), NULL, 1);
    } else if (wcscmp(argv[i], L"--rotate") == 0 && i + 1 < argc) {
      long degrees = wcstol(argv[++i], NULL, 10);
      what = "IMG_PageRotate";
      rc = degrees == 90 ? IMG_PageRotate(page, IMG_ROTATE_CCW) : degrees == 180 ? IMG_PageRotate(page, IMG_ROTATE_180) : degrees == 270 ? IMG_PageRotate(page, IMG_ROTATE_CW) : RC_INVALID_ARG;
    } else if (wcscmp(argv[i], L"--scale") == 0 && i + 1 < argc) {
      unsigned width = 0, height = 0;
      what = "IMG_PageScale";
      rc = swscanf(argv[++i], L"%ux%u", &width, &height) == 2 ? ScalePage(page, width, height) : RC_INVALID_ARG;
    } else {
      fprintf(stderr, "convert: unknown option %ls\n", argv[i]);
      return 2;
    }
    if (RC_FAILED_CODE(rc)) return Fail(what, rc);
  }
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && wcscmp(argv[1], L"--formats") == 0) {
    ListFormats();
    return 0;
  }
  if (argc < 3) {
    fprintf(stderr, "usage: convert IN OUT [--gray] [--reduce N] [--rotate 90|180|270] [--scale WxH]\n       convert --formats\n");
    return 2;
  }
  int32_t target = FormatForPath(argv[2]);
  if (target < 0) {
    fprintf(stderr, "convert: no writable format has the extension of %ls\n", argv[2]);
    return 2;
  }

  HIMAGE image = NULL;
  ZRESULT rc = IMG_ImageCreateEmpty(&image);
  if (rc != RC_OK) return Fail("IMG_ImageCreateEmpty", rc);
  unsigned shown = 0;
  IMG_ImageSetCallback(image, ShowProgress, (uint64_t)(uintptr_t)&shown);
  /* A successful load returns the index of the format that read the file. */
  rc = IMG_ImageLoadW(image, argv[1], 0);
  fprintf(stderr, "\r      \r");
  if (RC_FAILED_CODE(rc)) {
    IMG_ImageDestroy(image);
    return Fail("IMG_ImageLoadW", rc);
  }
  uint32_t pages = 0;
  IMG_ImageGetPagesCount(image, &pages);
  wchar_t sourceName[128];
  IMG_GetFormatNameW((uint32_t)rc, sourceName, 128);
  printf("%ls: %ls, %u page(s)\n", argv[1], sourceName, (unsigned)pages);

  int status = 0;
  for (uint32_t p = 0; p < pages && status == 0; ++p) {
    HPAGE page = NULL;
    IMG_ImageGetPage(image, (int32_t)p, &page);
    status = Process(page, argc, argv);
    /* The target format travels in the page's 'FMT ' parameter; correcting the page's
     * parameters against the format sets it and keeps the options that still apply. */
    if (status == 0 && RC_FAILED_CODE(rc = IMG_PageCorrectFormatParams(page, (uint32_t)target))) status = Fail("IMG_PageCorrectFormatParams", rc);
    uint32_t width = 0, height = 0, format = 0;
    IMG_PageGetSize(page, &width, &height);
    IMG_PageGetFormat(page, &format);
    if (status == 0) printf("  page %u: %u x %u, page format %u\n", (unsigned)p, (unsigned)width, (unsigned)height, (unsigned)format);
  }
  if (status == 0) {
    /* Mode 2: create the file, replacing one that exists. */
    rc = IMG_ImageSaveToFileW(image, argv[2], 2);
    fprintf(stderr, "\r      \r");
    if (RC_FAILED_CODE(rc)) status = Fail("IMG_ImageSaveToFileW", rc);
    else printf("%ls: written\n", argv[2]);
  }
  IMG_ImageDestroy(image); /* and every page in it */
  return status;
}
