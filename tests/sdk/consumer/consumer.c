/* A host written against the SDK's headers and import libraries only. It uses no C
 * library function, so that the same file builds with mingw-w64 and with a compiler of
 * the MSVC ABI linked without a C runtime; its output goes through kernel32 directly.
 *
 * What it proves across the DLL boundary: a page is created, filled and read back; the
 * format registry answers; an image is saved as a bitmap into memory and loaded again;
 * error texts come back; a bad handle is refused. Exit code 0 when all of it holds. */
#include "zorlib40.h"

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes, unsigned long count, unsigned long* written, void* overlapped);

static void Print(const char* text) {
  unsigned long n = 0, written = 0;
  while (text[n]) n++;
  WriteFile(GetStdHandle((unsigned long)-11), text, n, &written, 0);
}

static int failures = 0;

static void Check(int ok, const char* what) {
  Print(ok ? "ok    " : "FAIL  ");
  Print(what);
  Print("\n");
  if (!ok) failures++;
}

int main(void) {
  HPAGE page = 0;
  Check(IMG_PageCreateNew(4, 3, PF_RGB24, 0xFF102030u, &page) == RC_OK && page, "IMG_PageCreateNew 4 x 3, 24-bit");
  uint32_t colour = 0, width = 0, height = 0;
  Check(IMG_PageGetPixel(page, 3, 2, &colour) == RC_OK && (colour & 0xFFFFFFu) == 0x102030u, "IMG_PageGetPixel reads the fill colour");
  ZB_RECT corner = {0, 0, 2, 2};
  Check(IMG_PageFill(page, &corner, 0x00FFFFFFu, 0) == RC_OK, "IMG_PageFill a corner white");
  Check(IMG_PageGetPixel(page, 1, 1, &colour) == RC_OK && (colour & 0xFFFFFFu) == 0xFFFFFFu, "the corner is white");

  Check(IMG_GetSupportedFormatsCount() >= 1, "IMG_GetSupportedFormatsCount");
  char name[64];
  Check((int32_t)IMG_GetFormatNameA(0, name, 64) > 1, "IMG_GetFormatNameA of format 0");
  Print("      format 0: ");
  Print(name);
  Print("\n");

  /* A round trip through a bitmap file held by a base-runtime memory stream. */
  HIMAGE image = 0, back = 0;
  DSIO_* stream = 0;
  Check(IMG_ImageCreateEmpty(&image) == RC_OK, "IMG_ImageCreateEmpty");
  Check(IMG_PageFillDefaultFormatParams(page, 0) == RC_OK, "IMG_PageFillDefaultFormatParams (bitmap)");
  Check(IMG_ImageInsertPage(image, -1, page) == RC_OK, "IMG_ImageInsertPage");
  Check(DMemoryBlock_Create(&stream) == RC_OK && stream, "DMemoryBlock_Create");
  Check(IMG_ImageSaveToDSIO(image, stream) == RC_OK, "IMG_ImageSaveToDSIO");
  Check(IMG_ImageCreateEmpty(&back) == RC_OK, "IMG_ImageCreateEmpty");
  /* The image takes the stream over; a load returns the index of the format that read it. */
  Check(IMG_ImageLoadFromDSIO(back, stream, 0) == 0, "IMG_ImageLoadFromDSIO finds the bitmap format");
  HPAGE loaded = 0;
  Check(IMG_ImageGetPage(back, 0, &loaded) == RC_OK && IMG_PageGetSize(loaded, &width, &height) == RC_OK && width == 4 && height == 3,
        "the loaded page is 4 x 3");
  Check(IMG_PageGetPixel(loaded, 0, 0, &colour) == RC_OK && (colour & 0xFFFFFFu) == 0xFFFFFFu && IMG_PageGetPixel(loaded, 3, 2, &colour) == RC_OK &&
            (colour & 0xFFFFFFu) == 0x102030u,
        "its pixels survived the round trip");

  char text[128];
  Check((int32_t)IMG_Err_FormatErrorCode(RC_PAGE_NOT_DECODED, text, sizeof text) > 0, "IMG_Err_FormatErrorCode");
  Print("      RC_PAGE_NOT_DECODED: ");
  Print(text);
  Print("\n");
  Check(IMG_IsValidPageHandle(image) == RC_INVALID_ARG && IMG_PageGetSize(0, &width, &height) == RC_INVALID_ARG, "bad handles are refused");

  IMG_ImageDestroy(back);
  IMG_ImageDestroy(image); /* destroys the inserted page with it */
  Print(failures ? "consumer: FAILED\n" : "consumer: all checks passed\n");
  return failures;
}
