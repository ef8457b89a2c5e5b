/*
 * zorsmoke - a smoke host for the SDK: plain C against include/zorlib40.h only.
 *
 * Creates a 24-bit page, fills it, fills a rectangle, sets and reads pixels, and
 * prints each step. Exits 0 when every step gave what it should, 1 otherwise.
 */
#include <stdio.h>

#include "zorlib40.h"

static int g_failed;

static void report(const char* step, ZRESULT rc) {
  char text[256];
  text[0] = 0;
  if (rc != RC_OK) IMG_Err_FormatErrorCode(rc, text, (int32_t)sizeof text);
  printf("%-44s -> 0x%08X%s%s\n", step, (unsigned)rc, text[0] ? " " : "", text);
  if (RC_FAILED_CODE(rc)) g_failed = 1;
}

static void expect_pixel(HPAGE page, int32_t x, int32_t y, uint32_t want) {
  uint32_t have = 0;
  char step[96];
  ZRESULT rc = IMG_PageGetPixel(page, x, y, &have);
  snprintf(step, sizeof step, "IMG_PageGetPixel(%d, %d)", (int)x, (int)y);
  report(step, rc);
  printf("    colour 0x%08X (want 0x%08X)%s\n", (unsigned)have, (unsigned)want, have == want ? "" : "  MISMATCH");
  if (have != want) g_failed = 1;
}

int main(void) {
  const uint32_t width = 64, height = 48;
  const uint32_t background = 0xFF336699u; /* opaque; red 0x99, green 0x66, blue 0x33 */
  const uint32_t box = 0xFF00C0FFu;
  const uint32_t dot = 0xFF102030u;
  HPAGE page = NULL;
  uint32_t w = 0, h = 0, format = 0;
  ZB_RECT rect = {8, 4, 24, 20};

  report("IMG_PageCreateNew(64, 48, PF_RGB24)", IMG_PageCreateNew(width, height, PF_RGB24, background, &page));
  if (!page) {
    printf("no page; stopping\n");
    return 1;
  }
  report("IMG_PageGetSize / IMG_PageGetFormat", IMG_PageGetSize(page, &w, &h));
  IMG_PageGetFormat(page, &format);
  printf("    %ux%u, format %u\n", (unsigned)w, (unsigned)h, (unsigned)format);
  if (w != width || h != height || format != PF_RGB24) g_failed = 1;

  report("IMG_PageFill(rect 8,4-24,20)", IMG_PageFill(page, &rect, box, 0));
  report("IMG_PageSetPixel(40, 30)", IMG_PageSetPixel(page, 40, 30, dot, 0));
  expect_pixel(page, 0, 0, background);
  expect_pixel(page, 8, 4, box);
  expect_pixel(page, 23, 19, box);
  expect_pixel(page, 24, 20, background);
  expect_pixel(page, 40, 30, dot);

  report("IMG_PageDestroy", IMG_PageDestroy(page));
  printf("%s\n", g_failed ? "zorsmoke: FAILED" : "zorsmoke: all steps as expected");
  return g_failed;
}
