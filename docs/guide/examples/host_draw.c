/* Drawing with GDI: into a page through a device context, and from a page onto a
 * device context, through a DIB section or by the library itself. A window's WM_PAINT
 * does what the last two parts do with the DC BeginPaint gives it; here a memory DC
 * stands in for it. */
#include <stdio.h>
#include <windows.h>

#include "zorlib40.h"

int main(void) {
  int failures = 0;
  HPAGE page = NULL;
  if (IMG_PageCreateNew(200, 100, PF_RGB24, 0xFFFFFFFFu, &page) != RC_OK) return 1;

  /* 1. GDI draws into the page: the context belongs to the page until it is released,
   * and the page refuses other work meanwhile (RC_PAGE_DC_IN_USE). */
  HDC dc = NULL;
  ZRESULT rc = IMG_PageGetDC(page, NULL, NULL, &dc);
  if (rc == RC_OK) {
    RECT box = {20, 20, 60, 60};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &box, red);
    DeleteObject(red);
    failures += IMG_PageFill(page, NULL, 0, 0) != RC_PAGE_DC_IN_USE;
    rc = IMG_PageReleaseDC(page, dc); /* the pixels reach the page now */
  }
  uint32_t colour = 0;
  IMG_PageGetPixel(page, 30, 30, &colour);
  printf("drawn into the page: 0x%08X, pixel %06X\n", (unsigned)rc, (unsigned)(colour & 0xFFFFFF));
  failures += rc != RC_OK || (colour & 0xFFFFFF) != 0x0000FF;

  /* 2. The page onto a device: a DIB section of the page (the host owns it), selected
   * into a memory DC and copied with BitBlt (StretchBlt to scale). */
  HBITMAP section = NULL;
  rc = IMG_PageGetDibSection(page, (IMG_HBITMAP*)&section, NULL, NULL, NULL, 0);
  HDC screen = GetDC(NULL);
  HDC target = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 200, 100);
  HGDIOBJ oldCanvas = SelectObject(target, canvas);
  HDC source = CreateCompatibleDC(screen);
  HGDIOBJ oldSection = SelectObject(source, section);
  BOOL copied = BitBlt(target, 0, 0, 200, 100, source, 0, 0, SRCCOPY);
  COLORREF seen = GetPixel(target, 30, 30);
  printf("drawn onto a device: 0x%08X, BitBlt %d, pixel %06lX\n", (unsigned)rc, copied, (unsigned long)seen);
  failures += rc != RC_OK || !copied || seen != RGB(255, 0, 0);

  /* 3. Or let the library scale and draw the page itself: here the left half of the page
   * stretched over the whole target, nearest neighbour. */
  const ZB_RECT whole = {0, 0, 200, 100}, leftHalf = {0, 0, 100, 100};
  rc = IMG_PageStretchDraw(page, target, &whole, &leftHalf, 0, IMG_RESAMPLE_NEAREST);
  seen = GetPixel(target, 100, 80); /* page pixel (50, 80): white */
  COLORREF box = GetPixel(target, 60, 40); /* page pixel (30, 40): red */
  printf("drawn by the library: 0x%08X, pixels %06lX %06lX\n", (unsigned)rc, (unsigned long)box, (unsigned long)seen);
  failures += rc != RC_OK || box != RGB(255, 0, 0) || seen != RGB(255, 255, 255);

  SelectObject(source, oldSection);
  SelectObject(target, oldCanvas);
  DeleteDC(source);
  DeleteDC(target);
  DeleteObject(canvas);
  ReleaseDC(NULL, screen);
  DeleteObject(section);
  IMG_PageDestroy(page);
  return failures;
}
