/*
 * A host of zorlib40.dll written in plain C from include/zorlib40.h alone, linked to
 * the import library like a customer's program. It checks, across the DLL boundary:
 * page creation, fill, single pixels and the palette, format queries, error texts and
 * the handle tests. Prints "N passed, N failed" and exits 1 on any failure.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "zorlib40.h"

/* Running totals shared by the check functions and read by main. The address of g_passed also
   serves as a non-null dummy handle in test_creation. */
static int g_passed, g_failed;

/* A mismatch is counted and printed and the run goes on, so one run shows the failures of the
   later tests too. */
static void check_u32(const char* what, uint32_t have, uint32_t want) {
  if (have == want) {
    g_passed++;
  } else {
    g_failed++;
    printf("FAIL %s: have 0x%08X, want 0x%08X\n", what, (unsigned)have, (unsigned)want);
  }
}

static void check_true(const char* what, int ok) {
  if (ok) {
    g_passed++;
  } else {
    g_failed++;
    printf("FAIL %s\n", what);
  }
}

/* Both strings must end in a zero byte; callers clear their buffer before the library writes to
   it. */
static void check_text(const char* what, const char* have, const char* want) {
  if (strcmp(have, want) == 0) {
    g_passed++;
  } else {
    g_failed++;
    printf("FAIL %s: have \"%s\", want \"%s\"\n", what, have, want);
  }
}

/* Gray level of an interface colour, as the library defines it. */
static uint32_t gray_of(uint32_t c) {
  /* The weights 306 + 601 + 117 make 1024, so the shift divides by their sum and white stays 255.
     Red is the low byte. For 0x00102030: 306 * 48 + 601 * 32 + 117 * 16 = 35792, and 35792 >> 10 =
     34, or 0x22. */
  return (306u * (c & 0xFF) + 601u * ((c >> 8) & 0xFF) + 117u * ((c >> 16) & 0xFF)) >> 10;
}
/* g must fit in a byte, or it would run into the next channel. Level 0x22 with alpha 0xFF gives
   0xFF222222. */
static uint32_t gray_colour(uint32_t g, uint32_t alpha) { return (alpha << 24) | (g << 16) | (g << 8) | g; }

static uint32_t pixel_at(HPAGE page, int32_t x, int32_t y) {
  /* The preset value matches no colour expected in these tests, so a read that fails without
     writing makes the caller's check fail too. The line printed below is an extra hint and is not
     counted. */
  uint32_t c = 0xDEADBEEFu;
  ZRESULT rc = IMG_PageGetPixel(page, x, y, &c);
  if (rc != RC_OK) printf("  (IMG_PageGetPixel(%d,%d) gave 0x%08X)\n", (int)x, (int)y, (unsigned)rc);
  return c;
}

/* ---- creation ------------------------------------------------------------------------ */
/* What IMG_PageGetPixel gives on a new page of each format created with `colour`:
 * palette pages hold the colour as entry 0 (index 0 in the top byte), gray pages the
 * gray level, colour pages the colour (alpha only for the formats that store it). */
struct creation_case {
  /* format and colour go into the creation call; want is what the first and the last pixel must
     then read as. */
  uint32_t format;
  uint32_t colour;
  uint32_t want;
};

static void test_creation(void) {
  static const struct creation_case cases[] = {
      {PF_BILEVEL, 0xFFFFFFFFu, 0x00FFFFFFu},
      {PF_INDEXED8, 0xFF204060u, 0x00204060u},
      {PF_GRAY8, 0xFF808080u, 0xFF808080u},
      {PF_GRAYALPHA16, 0x80404040u, 0x80404040u},
      {PF_RGB24, 0x00112233u, 0xFF112233u},
      {PF_RGBA32, 0x7F112233u, 0x7F112233u},
  };
  unsigned i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    char what[96];
    /* Reset on each pass, so that a handle from the previous case cannot be mistaken for a new
       one. */
    HPAGE page = NULL;
    uint32_t w = 0, h = 0, f = 0;
    ZRESULT rc = IMG_PageCreateNew(13, 7, cases[i].format, cases[i].colour, &page);
    snprintf(what, sizeof what, "create format %u: result", (unsigned)cases[i].format);
    check_u32(what, rc, RC_OK);
    /* The failure is already counted by the check above, and the remaining checks need a page. */
    if (!page) continue;
    IMG_PageGetSize(page, &w, &h);
    IMG_PageGetFormat(page, &f);
    snprintf(what, sizeof what, "create format %u: size and format", (unsigned)cases[i].format);
    check_true(what, w == 13 && h == 7 && f == cases[i].format);
    snprintf(what, sizeof what, "create format %u: first pixel", (unsigned)cases[i].format);
    check_u32(what, pixel_at(page, 0, 0), cases[i].want);
    snprintf(what, sizeof what, "create format %u: last pixel", (unsigned)cases[i].format);
    /* (12, 6) is the far corner of the 13x7 page. With 13 bilevel pixels it lies in a partly used
       byte, so a fill that stops at whole bytes shows here. */
    check_u32(what, pixel_at(page, 12, 6), cases[i].want);
    check_u32("valid page handle", IMG_IsValidPageHandle(page), RC_OK);
    check_u32("destroy", IMG_PageDestroy(page), RC_OK);
  }

  {
    /* Numbers on either side of the drawable range, and PF_VECTOR, which has a name but cannot be
       created as a page. */
    static const uint32_t bad_formats[] = {0, 7, PF_VECTOR};
    for (i = 0; i < sizeof bad_formats / sizeof bad_formats[0]; i++) {
      HPAGE page = (HPAGE)(void*)&g_passed; /* must be overwritten with null */
      char what[64];
      snprintf(what, sizeof what, "create format 0x%X", (unsigned)bad_formats[i]);
      check_u32(what, IMG_PageCreateNew(4, 4, bad_formats[i], 0, &page), RC_INVALID_PAGE_FORMAT);
      check_true("failed creation writes a null handle", page == NULL);
    }
  }
  {
    HPAGE page = (HPAGE)(void*)&g_passed;
    /* A zero width gives the general RC_FAILED, unlike a bad format, but the handle must be
       cleared just the same. */
    check_u32("create width 0", IMG_PageCreateNew(0, 4, PF_RGB24, 0, &page), RC_FAILED);
    check_true("width 0 writes a null handle", page == NULL);
  }
  check_u32("create without out pointer", IMG_PageCreateNew(4, 4, PF_RGB24, 0, NULL), RC_INVALID_ARG);
}

/* ---- fill ------------------------------------------------------------------------------ */
static void test_fill(void) {
  HPAGE page = NULL;
  const uint32_t base = 0xFF010203u, box = 0xFF807060u;
  ZB_RECT rect = {3, 2, 9, 5}; /* right and bottom exclusive */
  /* On the 12x10 page this must be clipped to x 0 to 3 and y 8 to 9. */
  ZB_RECT overhang = {-5, 8, 4, 100};
  /* Starts beyond both the right and the bottom edge, so clipping leaves nothing; that counts as
     success, not as an error. */
  ZB_RECT outside = {20, 20, 30, 30};
  int32_t x, y;
  int inside_ok = 1, outside_ok = 1;

  /* Without a page nothing else here can run, so one failure is counted and the test ends. */
  if (IMG_PageCreateNew(12, 10, PF_RGB24, base, &page) != RC_OK || !page) {
    check_true("fill: create page", 0);
    return;
  }
  check_u32("fill rectangle", IMG_PageFill(page, &rect, box, 0), RC_OK);
  for (y = 0; y < 10; y++) {
    for (x = 0; x < 12; x++) {
      /* The same half-open rule the library must follow: columns 3 to 8 and rows 2 to 4, 18 pixels
         in all. */
      int in = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
      uint32_t c = pixel_at(page, x, y);
      /* The flags gather the result of 120 pixels, so the totals grow by two checks instead of one
         per pixel. */
      if (in && c != box) inside_ok = 0;
      if (!in && c != base) outside_ok = 0;
    }
  }
  check_true("fill: every pixel inside the rectangle has the colour", inside_ok);
  check_true("fill: no pixel outside the rectangle (right/bottom exclusive) changed", outside_ok);

  check_u32("fill partly outside the page", IMG_PageFill(page, &overhang, 0xFF0000FFu, 0), RC_OK);
  check_u32("fill clipped: corner inside", pixel_at(page, 0, 9), 0xFF0000FFu);
  /* Column 4 is the rectangle's right bound, which is exclusive, so this pixel still has the base
     colour. */
  check_u32("fill clipped: right edge kept", pixel_at(page, 4, 9), base);
  check_u32("fill wholly outside the page", IMG_PageFill(page, &outside, 0xFFFFFFFFu, 0), RC_OK);
  check_u32("fill outside: nothing changed", pixel_at(page, 11, 9), base);
  check_u32("fill whole page (null rect)", IMG_PageFill(page, NULL, 0x00ABCDEFu, 0), RC_OK);
  /* The colour was given with alpha 0, but a 24-bit page stores none, so it reads back as 0xFF. */
  check_u32("fill whole page: pixel", pixel_at(page, 11, 0), 0xFFABCDEFu);
  IMG_PageDestroy(page);

  /* Alpha is written only with IMG_COLOR_WITH_ALPHA. */
  page = NULL;
  if (IMG_PageCreateNew(4, 4, PF_RGBA32, 0x7F000000u, &page) == RC_OK && page) {
    /* The 0x10 in the top byte must be ignored here: the page keeps the 0x7F it was created with.
       The second fill passes the same colour with the flag, so the flag alone makes the
       difference. */
    IMG_PageFill(page, NULL, 0x10AABBCCu, 0);
    check_u32("fill 32-bit without alpha flag keeps alpha", pixel_at(page, 1, 1), 0x7FAABBCCu);
    IMG_PageFill(page, NULL, 0x10AABBCCu, IMG_COLOR_WITH_ALPHA);
    check_u32("fill 32-bit with alpha flag writes alpha", pixel_at(page, 1, 1), 0x10AABBCCu);
    IMG_PageDestroy(page);
  }

  /* Gray pages: exact needs r = g = b; nearest uses the gray formula. */
  page = NULL;
  if (IMG_PageCreateNew(4, 4, PF_GRAY8, 0xFF000000u, &page) == RC_OK && page) {
    /* 0x10, 0x20 and 0x30 differ, so there is no exact gray for this colour and the fill must be
       refused. */
    check_u32("fill gray exact with a non-gray colour", IMG_PageFill(page, NULL, 0x00102030u, IMG_RESOLVE_EXACT), RC_INVALID_COLOR);
    check_u32("failed fill wrote nothing", pixel_at(page, 0, 0), 0xFF000000u);
    check_u32("fill gray nearest", IMG_PageFill(page, NULL, 0x00102030u, IMG_RESOLVE_NEAREST), RC_OK);
    /* Compares with gray_of, which gives 0x22 for this colour; test_pixels checks that level as a
       literal. */
    check_u32("fill gray nearest: level", pixel_at(page, 3, 3), gray_colour(gray_of(0x00102030u), 0xFF));
    IMG_PageDestroy(page);
  }
}

/* ---- pixels and palette ------------------------------------------------------------ */
static void test_pixels(void) {
  HPAGE page = NULL;
  uint32_t value;

  if (IMG_PageCreateNew(10, 3, PF_GRAY8, 0xFF808080u, &page) == RC_OK && page) {
    check_u32("gray page pixel", pixel_at(page, 9, 2), 0xFF808080u);
    check_u32("set gray exact, not gray", IMG_PageSetPixel(page, 1, 1, 0x00102030u, IMG_RESOLVE_EXACT), RC_INVALID_COLOR);
    check_u32("set gray nearest", IMG_PageSetPixel(page, 1, 1, 0x00102030u, IMG_RESOLVE_NEAREST), RC_OK);
    /* The level is written out instead of computed, so a mistake in gray_of cannot hide one in the
       library. */
    check_u32("set gray nearest: level 0x22", pixel_at(page, 1, 1), gray_colour(0x22, 0xFF));
    value = 0;
    /* On a gray page the index of a pixel is its gray level. */
    check_u32("get pixel index on gray", IMG_PageGetPixelIndex(page, 1, 1, &value), RC_OK);
    check_u32("get pixel index on gray: level", value, 0x22);
    {
      /* One step outside each edge of the 10x3 page, then the largest 32-bit value, where
         computing x + 1 would overflow. */
      static const int32_t bad[][2] = {{-1, 0}, {0, -1}, {10, 0}, {0, 3}, {0x7FFFFFFF, 0}};
      unsigned i;
      for (i = 0; i < sizeof bad / sizeof bad[0]; i++) {
        char what[64];
        snprintf(what, sizeof what, "get pixel at (%d,%d)", (int)bad[i][0], (int)bad[i][1]);
        check_u32(what, IMG_PageGetPixel(page, bad[i][0], bad[i][1], &value), RC_INVALID_ARG);
        snprintf(what, sizeof what, "set pixel at (%d,%d)", (int)bad[i][0], (int)bad[i][1]);
        /* Nearest matching accepts colour 0 on a gray page, so the coordinates are what makes this
           call fail. */
        check_u32(what, IMG_PageSetPixel(page, bad[i][0], bad[i][1], 0, IMG_RESOLVE_NEAREST), RC_INVALID_ARG);
      }
    }
    IMG_PageDestroy(page);
  }

  /* Bilevel: a new white page has one palette entry; one more can be added, then the
   * palette is full. Bit 7 of a byte is the leftmost pixel. */
  page = NULL;
  /* 17 pixels need three bytes per row, the last with a single pixel in it. */
  if (IMG_PageCreateNew(17, 2, PF_BILEVEL, 0xFFFFFFFFu, &page) == RC_OK && page) {
    uint32_t entry = 0;
    /* The comma operator fetches the entry first and then yields it. The top byte is masked off
       because just the colour matters. */
    check_u32("bilevel: palette entry 0", (IMG_PageGetPaletteItem(page, &entry, 0), entry & 0xFFFFFFu), 0xFFFFFFu);
    check_u32("bilevel: add black", IMG_PageSetPixel(page, 9, 1, 0x00000000u, IMG_RESOLVE_ADD), RC_OK);
    /* The colour is black, so what is left is the palette index 1 in the top byte. */
    check_u32("bilevel: black pixel is index 1", pixel_at(page, 9, 1), 0x01000000u);
    /* Pixels 8 and 10 share a byte with pixel 9, on bits 7 and 5 around its bit 6, so a wrong mask
       or a whole-byte write would change them. */
    check_u32("bilevel: neighbour stays white", pixel_at(page, 8, 1), 0x00FFFFFFu);
    check_u32("bilevel: neighbour on the right stays white", pixel_at(page, 10, 1), 0x00FFFFFFu);
    /* White and black already fill the two entries. The call must report the error and not settle
       for the nearest colour. */
    check_u32("bilevel: third colour", IMG_PageSetPixel(page, 0, 0, 0x000000FFu, IMG_RESOLVE_ADD), RC_INVALID_COLOR);
    IMG_PageDestroy(page);
  }

  page = NULL;
  if (IMG_PageCreateNew(2, 2, PF_INDEXED8, 0xFF000000u, &page) == RC_OK && page) {
    /* Four different markers show which entries the call overwrites. */
    uint32_t entries[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    /* Goes in as the room in the array and comes back as the size of the palette. A caller must
       not take the returned 256 as the number of entries copied. */
    uint32_t count = 1;
    check_u32("get palette, room for 1", IMG_PageGetPalette(page, entries, &count), RC_OK);
    check_u32("get palette: count is the palette size", count, 256);
    /* Entry 0 holds the colour the page was created with, black. */
    check_u32("get palette: one entry copied", entries[0] & 0xFFFFFFu, 0);
    check_u32("get palette: the rest untouched", entries[1], 0x22222222u);
    IMG_PageDestroy(page);
  }

  page = NULL;
  if (IMG_PageCreateNew(3, 3, PF_RGB24, 0, &page) == RC_OK && page) {
    /* Pixels of a colour page hold no index, so setting one is an invalid argument. */
    check_u32("set pixel index on a colour page", IMG_PageSetPixelIndex(page, 0, 0, 1), RC_INVALID_ARG);
    check_u32("set colour pixel", IMG_PageSetPixel(page, 2, 2, 0x00C0FFEEu, 0), RC_OK);
    check_u32("colour pixel reads back opaque", pixel_at(page, 2, 2), 0xFFC0FFEEu);
    IMG_PageDestroy(page);
  }
}

/* ---- format queries ------------------------------------------------------------------- */
static void test_format_query(void) {
  /* Each query wraps the address of format in place of a page handle. The call reads the number
     there and may write a suggestion back, so format is set again before each query that needs a
     new value. */
  uint32_t format, colour = 0;
  format = 7;
  check_u32("query get pixel with 7", IMG_PageGetPixel(IMG_FORMAT_QUERY(&format), 0, 0, &colour), RC_WARN_CONVERSION_NEEDED);
  check_u32("query get pixel with 7 suggests 6", format, PF_RGBA32);
  /* A supported format is answered with RC_OK, and nothing is written over it. */
  format = 3;
  check_u32("query get pixel with 3", IMG_PageGetPixel(IMG_FORMAT_QUERY(&format), 0, 0, &colour), RC_OK);
  check_u32("query with 3 leaves the value", format, 3);
  /* This number is refused outright, with no suggested format, unlike 7 above. */
  format = 0x10000;
  check_u32("query with 0x10000", IMG_PageGetPixel(IMG_FORMAT_QUERY(&format), 0, 0, &colour), RC_INVALID_ARG);
  format = 0xFFFFFFFFu;
  check_u32("query with a negative value", IMG_PageGetPixel(IMG_FORMAT_QUERY(&format), 0, 0, &colour), RC_INVALID_ARG);
  /* Fill differs from reading a pixel: it gives the same warning but leaves the 9 in place, so a
     caller cannot count on a suggestion here. */
  format = 9;
  check_u32("query fill with 9", IMG_PageFill(IMG_FORMAT_QUERY(&format), NULL, 0, 0), RC_WARN_CONVERSION_NEEDED);
  check_u32("query fill echoes the value", format, 9);
  format = PF_BILEVEL;
  check_u32("query fill with 1", IMG_PageFill(IMG_FORMAT_QUERY(&format), NULL, 0, 0), RC_OK);
}

/* ---- error texts ---------------------------------------------------------------------- */
static void test_error_texts(void) {
  /* The texts are compared byte for byte, including the spelling "convertion". */
  static const struct {
    ZRESULT code;
    const char* text;
  } messages[] = {
      {RC_FRAME_ACCESS, "Error accessing frame"},
      {RC_INVALID_COLOR, "Invalid color"},
      {RC_PAGE_DC_IN_USE, "Page DC already in use"},
      {RC_PAGE_IN_OTHER_IMAGE, "Page already included into another image"},
      {RC_CONVERSION_NEEDED, "Page format convertion needed"},
  };
  /* The last two codes share the low half 0x0001 and differ in the high half, so the name must
     come from the upper bits. */
  static const struct {
    ZRESULT code;
    const char* name;
  } facilities[] = {
      {RC_INVALID_COLOR, "Lumetra"},
      {0x82640001u, "FormatBmp"},
      {0x82670001u, "FormatxMF"},
  };
  char text[128];
  unsigned i;
  for (i = 0; i < sizeof messages / sizeof messages[0]; i++) {
    char what[64];
    /* Clears the text of the previous pass, so a call that writes nothing cannot pass on old
       contents. */
    memset(text, 0, sizeof text);
    snprintf(what, sizeof what, "message of 0x%08X", (unsigned)messages[i].code);
    /* Any result that is not a failure code is accepted; the text itself is checked on the next
       line. */
    check_true(what, !RC_FAILED_CODE(IMG_Err_FormatErrorCode(messages[i].code, text, (int32_t)sizeof text)));
    check_text(what, text, messages[i].text);
  }
  for (i = 0; i < sizeof facilities / sizeof facilities[0]; i++) {
    char what[64];
    memset(text, 0, sizeof text);
    snprintf(what, sizeof what, "facility of 0x%08X", (unsigned)facilities[i].code);
    check_true(what, !RC_FAILED_CODE(IMG_Err_FormatFacility(facilities[i].code, text, (int32_t)sizeof text)));
    check_text(what, text, facilities[i].name);
  }
  memset(text, 0, sizeof text);
  check_true("severity of an error", !RC_FAILED_CODE(IMG_Err_FormatSeverity(RC_INVALID_ARG, text, (int32_t)sizeof text)));
  /* The wording is left open. The text must be non-empty and end within the 128 bytes, which shows
     that the size argument was respected. */
  check_true("severity text is not empty", text[0] != 0 && memchr(text, 0, sizeof text) != NULL);
}

/* ---- handles -------------------------------------------------------------------------- */
static void test_handles(void) {
  uint32_t value = 0, w = 0;
  HPAGE page = NULL;
  /* A record with the page tag but zeros elsewhere is accepted by the tag test, one
   * with the image tag is not a page. */
  static uint32_t fake_page[1288 / 4];
  static uint32_t fake_image[1288 / 4];
  SYSTEM_INFO si;
  uint8_t* pages;
  fake_page[0] = 0x50414745u;
  fake_image[0] = 0x58494D47u;

  check_u32("valid page: null", IMG_IsValidPageHandle(NULL), RC_INVALID_ARG);
  check_u32("valid image: null", IMG_IsValidImageHandle(NULL), RC_INVALID_ARG);
  check_u32("valid page: tagged record", IMG_IsValidPageHandle(fake_page), RC_OK);
  check_u32("valid image: tagged record", IMG_IsValidImageHandle(fake_image), RC_OK);
  /* The tags must not be interchangeable: both records are readable and writable, so the wrong tag
     is the sole reason for refusal. */
  check_u32("valid page: image record", IMG_IsValidPageHandle(fake_image), RC_INVALID_ARG);
  check_u32("valid image: page record", IMG_IsValidImageHandle(fake_page), RC_INVALID_ARG);

  /* The tag alone is not enough: the whole record must be readable and writable. */
  GetSystemInfo(&si);
  /* Two adjacent memory pages: the first will hold the records and the second becomes the barrier
     behind them. If the allocation fails, these checks are skipped without counting a failure. */
  pages = (uint8_t*)VirtualAlloc(NULL, 2 * si.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (pages) {
    DWORD old;
    /* 256 bytes remain before the barrier, so 1032 bytes of the record would lie beyond it. */
    uint8_t* near_end = pages + si.dwPageSize - 256; /* 1288 bytes would cross into the guard */
    uint8_t* whole = pages;
    /* The tags have to be written now, while the memory is still writable. */
    memcpy(near_end, &fake_page[0], 4);
    memcpy(whole, &fake_page[0], 4);
    VirtualProtect(pages + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &old);
    check_u32("valid page: record runs into an unreadable page", IMG_IsValidPageHandle(near_end), RC_INVALID_ARG);
    check_u32("valid page: record inside readable memory", IMG_IsValidPageHandle(whole), RC_OK);
    /* The record that was accepted a line earlier must now be refused, because writing to it is no
       longer possible. */
    VirtualProtect(pages, si.dwPageSize, PAGE_READONLY, &old);
    check_u32("valid page: read-only record", IMG_IsValidPageHandle(whole), RC_INVALID_ARG);
    /* MEM_RELEASE requires a size of 0 and frees both memory pages, whatever their protection. */
    VirtualFree(pages, 0, MEM_RELEASE);
  }

  /* Every page function tests the tag first. */
  check_u32("get size: null page", IMG_PageGetSize(NULL, &w, &w), RC_INVALID_ARG);
  check_u32("get format: null page", IMG_PageGetFormat(NULL, &value), RC_INVALID_ARG);
  check_u32("get pixel: null page", IMG_PageGetPixel(NULL, 0, 0, &value), RC_INVALID_ARG);
  check_u32("set pixel: null page", IMG_PageSetPixel(NULL, 0, 0, 0, 0), RC_INVALID_ARG);
  check_u32("fill: null page", IMG_PageFill(NULL, NULL, 0, 0), RC_INVALID_ARG);
  /* Destroying null succeeds, so cleanup code need not test the handle first; the other calls here
     reject null. */
  check_u32("destroy: null page is fine", IMG_PageDestroy(NULL), RC_OK);
  check_u32("get pixel: image record", IMG_PageGetPixel((HPAGE)(void*)fake_image, 0, 0, &value), RC_INVALID_ARG);
  check_u32("fill: image record", IMG_PageFill((HPAGE)(void*)fake_image, NULL, 0, 0), RC_INVALID_ARG);
  check_u32("destroy: image record", IMG_PageDestroy((HPAGE)(void*)fake_image), RC_INVALID_ARG);
  /* The refused destroy must not have cleared or changed the tag of a record that is not a page. */
  check_u32("destroy left the foreign record alone", fake_image[0], 0x58494D47u);

  if (IMG_PageCreateNew(2, 2, PF_RGB24, 0, &page) == RC_OK && page) {
    check_u32("valid image: a real page", IMG_IsValidImageHandle(page), RC_INVALID_ARG);
    /* The colour pointer of a pixel read is required, while the size call accepts null for both of
       its outputs. */
    check_u32("get pixel: required out pointer", IMG_PageGetPixel(page, 0, 0, NULL), RC_INVALID_ARG);
    check_u32("get size: optional out pointers", IMG_PageGetSize(page, NULL, NULL), RC_OK);
    IMG_PageDestroy(page);
  }

  {
    void* block = ZOR_Alloc(64);
    check_true("ZOR_Alloc(64)", block != NULL);
    /* Writes all 64 bytes, so the whole requested size is used before the block goes back to the
       library that allocated it. */
    if (block) memset(block, 0xA5, 64);
    ZOR_Free(block);
    ZOR_Free(NULL);
    g_passed++; /* reaching here: ZOR_Free(null) did nothing */
  }
}

/* The tests create their own pages and share nothing but the two counters, so their order does not
   matter. */
int main(void) {
  test_creation();
  test_fill();
  test_pixels();
  test_format_query();
  test_error_texts();
  test_handles();
  printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed ? 1 : 0;
}
