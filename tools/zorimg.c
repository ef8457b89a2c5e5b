/*
 * zorimg - the sample host of zorlib40, in plain C against the public headers only.
 *
 *   zorimg info FILE                 what the file holds: format, pages, parameters
 *   zorimg convert IN OUT [ops...]   load, run a chain of page operations, save
 *   zorimg formats                   the format registry
 *   zorimg copy IN / paste OUT       the clipboard (Windows)
 *   zorimg print IN [options]        a printer (Windows)
 *
 * It is also a worked example for hosts. The places where a host must know something
 * about the library are marked "Host note".
 *
 * Exit codes: 0 success, 1 usage error, 2 the library or a file failed.
 */
#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifdef _WIN32
#include <windows.h> /* the clipboard and printer commands */
#include <winspool.h>
#undef TextOut /* a name of zorimg's own below */
#include <io.h>
#include <wchar.h>
#define zorimg_isatty(fd) _isatty(fd)
#define zorimg_fileno(f) _fileno(f)
#else
#include <unistd.h>
#define zorimg_isatty(fd) isatty(fd)
#define zorimg_fileno(f) fileno(f)
#endif

#include "zorlib40.h"
/* Only for the record layout of format parameter descriptions
 * (IMG_GetFormatOpenParams / IMG_GetFormatSaveParams); no codec function is called. */
#include "zorcodec40.h"

enum { EXIT_OK = 0, EXIT_USAGE = 1, EXIT_FAILED = 2 };

/* BMP's run-length compression value of its 'COMP' parameter. */
#define BMP_COMPRESSION_RLE 0x8005
#define KEY_COMPRESSION IMG_KEY('C', 'O', 'M', 'P')

static const char kUsage[] =
    "usage: zorimg info FILE [--progress]\n"
    "       zorimg convert IN OUT [operations...] [--progress]\n"
    "       zorimg stats FILE [--histogram-png OUT]\n"
    "       zorimg formats\n"
    "       zorimg copy IN                put IN's first page on the clipboard\n"
    "       zorimg paste OUT              save the clipboard's picture as OUT\n"
    "       zorimg print IN [--printer NAME] [--fit] [--output FILE]\n"
    "       zorimg --help\n"
    "\n"
    "convert loads IN, applies the operations in the order given to every page and\n"
    "saves OUT (replacing it). The output format is the one whose extensions include\n"
    "OUT's extension, else the input's format.\n"
    "\n"
    "operations:\n"
    "  --to-format F       pixel format: 1 bilevel, 2 indexed8, 3 gray8, 4 grayalpha16,\n"
    "                      5 rgb24, 6 rgba32 (number or name)\n"
    "  --reduce N [--dither]  reduce to N colours (2..256), optionally with\n"
    "                      Floyd-Steinberg error diffusion\n"
    "  --gray              make the page gray\n"
    "  --rotate DEG        counter-clockwise in degrees (negative: clockwise); multiples\n"
    "                      of 90 are exact quarter turns, other angles are resampled\n"
    "                      onto a white background\n"
    "  --flip h|v          mirror left to right (h) or top to bottom (v)\n"
    "  --gamma G           gamma correction (0.125..8)\n"
    "  --brightness B      add B to every level (-255..255)\n"
    "  --contrast C        contrast factor (0..2, 1 = unchanged)\n"
    "  --invert            complement the colours\n"
    "  --auto-contrast     stretch each channel's used levels to 0..255\n"
    "  --deskew            straighten content turned by up to 30 degrees (white corners)\n"
    "  --crop X,Y,W,H      cut the page down to that rectangle (clipped to the page)\n"
    "  --autocrop [COLOUR] cut away the border of one colour: #RRGGBB, white, black, or\n"
    "                      by default the colour of the top-left pixel\n"
    "  --channel-invert N  complement channel N (0 blue, 1 green, 2 red, 3 alpha)\n"
    "  --place FILE@X,Y[:A]  copy FILE's first page onto the page at X,Y, blended by\n"
    "                      its alpha; with :A (0..255) also at opacity A\n"
    "  --blend MODE:FILE   combine FILE's first page with the page from its top left:\n"
    "                      multiply, screen, darken, dodge, burn, exclusion, overlay,\n"
    "                      hardlight, softlight, xor (or 1..10)\n"
    "  --split3 MODEL      write the page's three channels in rgb, hls, ycbcr or yiq\n"
    "                      as gray pictures named after OUT (OUT-r.bmp, ...)\n"
    "  --scale WxH[:M]     resample to W x H pixels, or --scale N% to N percent of each\n"
    "                      side; M is nearest, area (the default) or cubic (B-spline).\n"
    "                      A metafile (.wmf, .apm, .emf) is drawn at that size instead,\n"
    "                      over white; without --scale at its own size\n"
    "  --median R          median of each (2R+1) x (2R+1) window (R 1..32767)\n"
    "  --sharpen           sharpen with the built-in 3 x 3 matrix\n"
    "  --blur              soften with the built-in 3 x 3 1-2-1 matrix\n"
    "  --mosaic N          N x N blocks of their mean colour (N 2..65535)\n"
    "save options (applied to every page just before saving):\n"
    "  --type T            image type of the output format, by number or by name\n"
    "                      (bitmaps: 1 mono, 2, 5, 9 indexed, 19, 20 hi-color, 16, 21\n"
    "                      true-color; names such as \"8 (Indexed)\" or 8indexed)\n"
    "  --rle               run-length compression (bitmaps of image type 5 or 9)\n"
    "                      Without --type a page reduced to 16 colours or fewer is\n"
    "                      written with 4 bits per pixel (image type 5).\n"
    "stats prints each page's size, distinct colours, whether it is gray and a summary\n"
    "of its red, green, blue and gray histograms; --histogram-png draws the first page's\n"
    "four histograms into a PNG picture.\n"
    "print puts IN's first page at the top left of the printable area at its own size\n"
    "(by its resolution, 72 dpi when it has none), or with --fit as large as the area\n"
    "allows, centred; on the default printer unless --printer names one; --output\n"
    "prints into FILE (for printers with a file port). copy, paste and print need\n"
    "Windows.\n"
    "other:\n"
    "  --progress          draw a progress bar on stderr even when it is not a terminal\n";

static int usage_error(const char* message, const char* argument) {
  fprintf(stderr, "zorimg: %s%s%s\n", message, argument ? ": " : "", argument ? argument : "");
  fprintf(stderr, "run 'zorimg --help' for the options\n");
  return EXIT_USAGE;
}

/* ---- Result codes as text ------------------------------------------------------------
 * Host note: a call failed exactly when its result is negative as a signed 32-bit
 * number; warnings (0x4xxxxxxx) are successes. The library itself turns a code into
 * its message, facility name and severity name. */
static void result_text(ZRESULT rc, char* out, size_t size) {
  char message[160], facility[64], severity[32];
  if ((int32_t)IMG_Err_FormatErrorCode(rc, message, (int32_t)sizeof message) < 0) snprintf(message, sizeof message, "unknown code");
  if ((int32_t)IMG_Err_FormatFacility(rc, facility, (int32_t)sizeof facility) < 0) facility[0] = 0;
  if ((int32_t)IMG_Err_FormatSeverity(rc, severity, (int32_t)sizeof severity) < 0) severity[0] = 0;
  snprintf(out, size, "%s (0x%08X, %s, %s)", message, (unsigned)rc, severity, facility);
}

static int failure(const char* what, const char* subject, ZRESULT rc) {
  char text[300];
  result_text(rc, text, sizeof text);
  fprintf(stderr, "zorimg: %s %s: %s\n", what, subject, text);
  return EXIT_FAILED;
}

/* Host note: a load answers RC_NOT_FOUND when no format module recognises the data. */
static int load_failure(const char* path, ZRESULT rc) {
  if (rc == RC_NOT_FOUND) {
    char text[300];
    result_text(rc, text, sizeof text);
    fprintf(stderr, "zorimg: cannot read %s: no format recognises it: %s\n", path, text);
    return EXIT_FAILED;
  }
  return failure("cannot read", path, rc);
}

/* ---- Progress bar on stderr ------------------------------------------------------------
 * Host note: the image's callback (IMG_ImageSetCallback) is used while loading and
 * becomes the callback of every loaded page, so page operations and the save report
 * through it too. Nested phases restart the count; returning 0 would stop the
 * operation with a cancel code. */
typedef struct Progress {
  const char* label; /* the step under way */
  int enabled;
  int drawn;
  int lastPercent;
} Progress;

static int ZB_CALL draw_progress(uint32_t done, uint32_t total, uint64_t user) {
  Progress* progress = (Progress*)(uintptr_t)user;
  if (!progress->enabled || total == 0) return 1;
  int percent = (int)((uint64_t)(done > total ? total : done) * 100 / total);
  if (percent == progress->lastPercent) return 1;
  progress->lastPercent = percent;
  char bar[41];
  int filled = percent * 40 / 100;
  for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
  bar[40] = 0;
  fprintf(stderr, "\r  %-12.12s [%s] %3d%%", progress->label ? progress->label : "", bar, percent);
  fflush(stderr);
  progress->drawn = 1;
  return 1;
}

static void clear_progress(Progress* progress) {
  if (progress->drawn) fprintf(stderr, "\r%66s\r", "");
  progress->drawn = 0;
  progress->lastPercent = -1;
}

/* Wall-clock milliseconds for the step timings (the Windows C runtime's clock() is
 * wall time; elsewhere it would be processor time). */
static double now_ms(void) {
#ifdef _WIN32
  return clock() * 1000.0 / CLOCKS_PER_SEC;
#else
  struct timespec ts;
  timespec_get(&ts, TIME_UTC);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
#endif
}

/* ---- Small text helpers --------------------------------------------------------------- */
static const char* page_format_name(uint32_t format) {
  switch (format) {
    case PF_BILEVEL: return "PF_BILEVEL";
    case PF_INDEXED8: return "PF_INDEXED8";
    case PF_GRAY8: return "PF_GRAY8";
    case PF_GRAYALPHA16: return "PF_GRAYALPHA16";
    case PF_RGB24: return "PF_RGB24";
    case PF_RGBA32: return "PF_RGBA32";
    case PF_VECTOR: return "PF_VECTOR";
    default: return "unknown";
  }
}

static uint32_t page_format_bits(uint32_t format) {
  static const uint32_t bits[7] = {0, 1, 8, 8, 16, 24, 32};
  return format <= PF_RGBA32 ? bits[format] : 0;
}

static void fourcc_text(uint32_t key, char out[5]) {
  for (int i = 0; i < 4; ++i) {
    char c = (char)(key >> (24 - 8 * i));
    out[i] = isprint((unsigned char)c) ? c : '?';
  }
  out[4] = 0;
}

/* UTF-16 text (as the library stores it) to UTF-8 for printing. */
static void utf16_to_utf8(const uint16_t* text, size_t length, char* out, size_t size) {
  size_t at = 0;
  for (size_t i = 0; i < length && text[i]; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    unsigned char bytes[4];
    size_t n;
    if (c < 0x80) {
      bytes[0] = (unsigned char)c;
      n = 1;
    } else if (c < 0x800) {
      bytes[0] = (unsigned char)(0xC0 | (c >> 6));
      bytes[1] = (unsigned char)(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      bytes[0] = (unsigned char)(0xE0 | (c >> 12));
      bytes[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = (unsigned char)(0x80 | (c & 0x3F));
      n = 3;
    } else {
      bytes[0] = (unsigned char)(0xF0 | (c >> 18));
      bytes[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
      bytes[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      bytes[3] = (unsigned char)(0x80 | (c & 0x3F));
      n = 4;
    }
    if (at + n >= size) break;
    memcpy(out + at, bytes, n);
    at += n;
  }
  if (size) out[at] = 0;
}

/* UTF-8 (the command line as this program sees it) to the library's UTF-16 for the
 * ...W exports; malformed bytes become U+FFFD. Returns 0 when `out` is too small. */
static int utf8_to_utf16(const char* text, zb_wchar* out, size_t size) {
  const unsigned char* s = (const unsigned char*)text;
  size_t at = 0;
  while (*s) {
    uint32_t c = 0xFFFD;
    int extra = *s >= 0xF0 ? 3 : *s >= 0xE0 ? 2 : *s >= 0xC0 ? 1 : 0;
    if (*s < 0x80) c = *s++;
    else if (*s < 0xC0 || *s >= 0xF8) ++s;
    else {
      uint32_t v = *s++ & (0x3F >> extra);
      int n = 0;
      while (n < extra && (*s & 0xC0) == 0x80) v = (v << 6) | (*s++ & 0x3F), ++n;
      if (n == extra && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000)) c = v;
    }
    if (at + (c >= 0x10000 ? 2 : 1) >= size) return 0;
    if (c >= 0x10000) {
      out[at++] = (zb_wchar)(0xD800 + ((c - 0x10000) >> 10));
      out[at++] = (zb_wchar)(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[at++] = (zb_wchar)c;
    }
  }
  out[at] = 0;
  return 1;
}

/* A file name for the ...W exports. Host note: the W forms take any file name; the A
 * forms only what the narrow code page can spell. */
#define MAX_PATH_UNITS 4096
typedef struct WidePath {
  zb_wchar units[MAX_PATH_UNITS];
} WidePath;

static int wide_path(const char* path, WidePath* out) { return utf8_to_utf16(path, out->units, MAX_PATH_UNITS); }

/* Lower-case letters and digits only: "8 (Indexed)" -> "8indexed". */
static void normalise(const char* text, char* out, size_t size) {
  size_t at = 0;
  for (; *text && at + 1 < size; ++text)
    if (isalnum((unsigned char)*text)) out[at++] = (char)tolower((unsigned char)*text);
  out[at] = 0;
}

static int parse_long(const char* text, long low, long high, long* value) {
  char* end;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno || end == text || *end || v < low || v > high) return 0;
  *value = v;
  return 1;
}

static int parse_double(const char* text, double* value) {
  char* end;
  errno = 0;
  double v = strtod(text, &end);
  if (errno || end == text || *end || !isfinite(v)) return 0;
  *value = v;
  return 1;
}

/* ---- Format parameter descriptions ------------------------------------------------------
 * Host note: IMG_GetFormatOpenParams / IMG_GetFormatSaveParams write a block of
 * self-sized records (zorcodec40.h). A block may come from a plug-in, so every size
 * and offset is checked here before it is followed. */
typedef struct ParamBlock {
  unsigned char* data;
  uint32_t size;
} ParamBlock;

static void load_param_block(uint32_t format, int forOpening, ParamBlock* block) {
  block->data = NULL;
  block->size = 0;
  ZRESULT need = forOpening ? IMG_GetFormatOpenParams(format, NULL, 0) : IMG_GetFormatSaveParams(format, NULL, 0);
  if ((int32_t)need < (int32_t)sizeof(FormatParamBlock)) return;
  block->data = (unsigned char*)malloc(need);
  if (!block->data) return;
  ZRESULT got = forOpening ? IMG_GetFormatOpenParams(format, block->data, need) : IMG_GetFormatSaveParams(format, block->data, need);
  if ((int32_t)got < (int32_t)sizeof(FormatParamBlock) || got > need) {
    free(block->data);
    block->data = NULL;
    return;
  }
  block->size = got;
}

/* Cursors over the records of a block. Each record states its own size; a cursor
 * stops at the first record that does not fit inside its parent. */
typedef struct DescCursor {
  const unsigned char* next; /* the record after the current one */
  uint32_t room; /* bytes left from `next` to the end of the parent */
  uint32_t left; /* records still to come */
  const unsigned char* at; /* the current description ... */
  FormatParamDesc d; /* ... and a copy of its fixed part */
} DescCursor;

typedef struct ValueCursor {
  const unsigned char* desc;
  uint32_t descSize, offset, left;
  const unsigned char* at; /* the current list value ... */
  FormatParamValue v; /* ... and a copy of its fixed part */
} ValueCursor;

static void descs_init(DescCursor* c, const unsigned char* first, uint32_t room, uint32_t count) {
  c->next = first;
  c->room = room;
  c->left = count;
  c->at = NULL;
}

/* The top-level descriptions of a block. */
static void descs_of_block(DescCursor* c, const ParamBlock* block) {
  descs_init(c, NULL, 0, 0);
  if (!block->data) return;
  FormatParamBlock head;
  memcpy(&head, block->data, sizeof head);
  uint32_t size = head.size < block->size ? head.size : block->size;
  if (size >= sizeof head) descs_init(c, block->data + sizeof head, size - (uint32_t)sizeof head, head.count);
}

static int descs_next(DescCursor* c) {
  if (c->left == 0 || c->room < sizeof c->d) return 0;
  memcpy(&c->d, c->next, sizeof c->d);
  if (c->d.size < sizeof c->d || c->d.size > c->room || c->d.size % 8) return 0;
  c->at = c->next;
  c->next += c->d.size;
  c->room -= c->d.size;
  --c->left;
  return 1;
}

static void values_init(ValueCursor* c, const DescCursor* desc) {
  c->desc = desc->at;
  c->descSize = desc->d.size;
  c->offset = desc->d.valuesOffset;
  c->left = desc->d.valueCount;
  c->at = NULL;
}

static int values_next(ValueCursor* c) {
  if (c->left == 0 || c->offset % 8 || c->offset > c->descSize || c->descSize - c->offset < sizeof c->v) return 0;
  memcpy(&c->v, c->desc + c->offset, sizeof c->v);
  if (c->v.size < sizeof c->v || c->v.size > c->descSize - c->offset || c->v.size % 8) return 0;
  c->at = c->desc + c->offset;
  c->offset += c->v.size;
  --c->left;
  return 1;
}

/* The sub-descriptions of the current list value. */
static void descs_of_value(DescCursor* c, const ValueCursor* value) {
  descs_init(c, NULL, 0, 0);
  if (value->v.subCount && value->v.subOffset % 8 == 0 && value->v.subOffset <= value->v.size)
    descs_init(c, value->at + value->v.subOffset, value->v.size - value->v.subOffset, value->v.subCount);
}

/* Text at `offset` of `length` UTF-16 units inside a record of `recordSize` bytes. */
static void record_text(const unsigned char* record, uint32_t recordSize, uint32_t offset, uint32_t length, char* out, size_t size) {
  out[0] = 0;
  if (offset == 0 || offset > recordSize || (uint64_t)length * 2 + 2 > recordSize - offset || length > 255) return;
  uint16_t units[256];
  memcpy(units, record + offset, (size_t)length * 2);
  utf16_to_utf8(units, length, out, size);
}

static void desc_name(const DescCursor* c, char* out, size_t size) { record_text(c->at, c->d.size, c->d.nameOffset, c->d.nameLength, out, size); }
static void value_text(const ValueCursor* c, char* out, size_t size) { record_text(c->at, c->v.size, c->v.textOffset, c->v.textLength, out, size); }

/* Positions `value` on the list value `wanted` of a description. */
static int find_value(const DescCursor* desc, int32_t wanted, ValueCursor* value) {
  values_init(value, desc);
  while (values_next(value))
    if (value->v.longValue == wanted) return 1;
  return 0;
}

/* Finds the description of `key` anywhere in the list (top level or below a list
 * value, at most ZC_PARAM_MAX_DEPTH levels down). */
static int find_desc_in(DescCursor list, uint32_t key, int depth, DescCursor* found) {
  while (descs_next(&list)) {
    if (list.d.key == key) {
      *found = list;
      return 1;
    }
    ValueCursor value;
    values_init(&value, &list);
    while (depth < ZC_PARAM_MAX_DEPTH && values_next(&value)) {
      DescCursor subs;
      descs_of_value(&subs, &value);
      if (find_desc_in(subs, key, depth + 1, found)) return 1;
    }
  }
  return 0;
}

static int find_desc(const ParamBlock* block, uint32_t key, DescCursor* found) {
  DescCursor top;
  descs_of_block(&top, block);
  return find_desc_in(top, key, 0, found);
}

/* Calls `visit` on each save description that applies to the page as its parameters
 * stand: the top-level ones and the sub-descriptions of the list value the page holds
 * for each (for bitmaps: the options of its image type). Stops at a non-zero answer. */
typedef int (*SaveParamVisitor)(HPAGE page, const DescCursor* desc, void* context);

static int walk_page_save_params(HPAGE page, const ParamBlock* save, SaveParamVisitor visit, void* context) {
  DescCursor top;
  descs_of_block(&top, save);
  while (descs_next(&top)) {
    int stop = visit(page, &top, context);
    if (stop) return stop;
    int32_t held;
    ValueCursor chosen;
    if (IMG_PageGetFormatLongParameter(page, top.d.key, &held) != RC_OK || !find_value(&top, held, &chosen)) continue;
    DescCursor subs;
    descs_of_value(&subs, &chosen);
    while (descs_next(&subs))
      if ((stop = visit(page, &subs, context)) != 0) return stop;
  }
  return 0;
}

/* ---- Format registry -------------------------------------------------------------------- */
static void format_name(uint32_t index, char* out, size_t size) {
  out[0] = 0;
  if ((int32_t)IMG_GetFormatNameA(index, out, (int32_t)size) < 0) snprintf(out, size, "format %u", (unsigned)index);
}

static void flags_text(uint32_t flags, char* out, size_t size) {
  static const struct {
    uint32_t bit;
    const char* name;
  } names[] = {{IMG_FORMAT_READ, "read"},           {IMG_FORMAT_WRITE, "write"},        {IMG_FORMAT_VECTOR, "vector"},
               {IMG_FORMAT_MULTIPAGE, "multi-page"}, {IMG_FORMAT_INSERT_PAGES, "insert"}, {IMG_FORMAT_DELETE_PAGES, "delete"},
               {IMG_FORMAT_MOVE_PAGES, "move"}};
  size_t at = 0;
  out[0] = 0;
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
    if (flags & names[i].bit) at += (size_t)snprintf(out + at, at < size ? size - at : 0, "%s%s", at ? ", " : "", names[i].name);
}

/* The writable format whose extension list ("*.bmp;*.dib") names the path's extension;
 * -1 when there is none. */
static int32_t writable_format_for_path(const char* path) {
  const char* dot = strrchr(path, '.');
  const char* slash = strrchr(path, '/');
  const char* backslash = strrchr(path, '\\');
  if (!dot || (slash && slash > dot) || (backslash && backslash > dot) || !dot[1]) return -1;
  uint32_t count = IMG_GetSupportedFormatsCount();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t flags = 0;
    char extensions[256];
    if (IMG_GetFormatFlags(i, &flags) != RC_OK || !(flags & IMG_FORMAT_WRITE)) continue;
    if ((int32_t)IMG_GetFormatExtensionsA(i, extensions, (int32_t)sizeof extensions) <= 0) continue;
    for (char* pattern = strtok(extensions, ";"); pattern; pattern = strtok(NULL, ";")) {
      while (*pattern == ' ') ++pattern;
      if (pattern[0] != '*' || pattern[1] != '.') continue;
      const char* a = pattern + 2;
      const char* b = dot + 1;
      while (*a && *b && tolower((unsigned char)*a) == tolower((unsigned char)*b)) ++a, ++b;
      if (!*a && !*b) return (int32_t)i;
    }
  }
  return -1;
}

static int cmd_formats(void) {
  uint32_t count = IMG_GetSupportedFormatsCount();
  printf("%u formats\n", (unsigned)count);
  /* Columns as wide as the longest name and extension list (plug-ins bring their own). */
  int nameWidth = 28, extensionsWidth = 22;
  for (uint32_t i = 0; i < count; ++i) {
    char name[128], extensions[256];
    format_name(i, name, sizeof name);
    if ((int32_t)IMG_GetFormatExtensionsA(i, extensions, (int32_t)sizeof extensions) < 0) extensions[0] = 0;
    if ((int)strlen(name) > nameWidth) nameWidth = (int)strlen(name);
    if ((int)strlen(extensions) > extensionsWidth) extensionsWidth = (int)strlen(extensions);
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = 0, flags = 0;
    char name[128], extensions[256], flagText[128], idText[5];
    IMG_GetFormatID(i, &id);
    IMG_GetFormatFlags(i, &flags);
    format_name(i, name, sizeof name);
    if ((int32_t)IMG_GetFormatExtensionsA(i, extensions, (int32_t)sizeof extensions) < 0) extensions[0] = 0;
    flags_text(flags, flagText, sizeof flagText);
    fourcc_text(id, idText);
    printf("  %2u '%s' %-*s %-*s %s\n", (unsigned)i, idText, nameWidth, name, extensionsWidth, extensions, flagText);
  }
  return EXIT_OK;
}

/* ---- info -------------------------------------------------------------------------------- */
/* The description of a page parameter: from the format's open descriptions (what a
 * loaded file reports), else its save descriptions; the library's own 'FMT ' has
 * none. */
static int param_desc(uint32_t key, const ParamBlock* open, const ParamBlock* save, DescCursor* found) {
  return find_desc(open, key, found) || find_desc(save, key, found);
}

static void print_param(HPAGE page, uint32_t key, uint32_t type, const ParamBlock* open, const ParamBlock* save) {
  char keyText[5], label[96] = "", value[300] = "";
  DescCursor desc;
  int described = param_desc(key, open, save, &desc);
  fourcc_text(key, keyText);
  if (described) desc_name(&desc, label, sizeof label);
  else if (key == IMG_KEY_FORMAT) snprintf(label, sizeof label, "Format");
  if (type == IMG_PARAM_LONG) {
    int32_t v = 0;
    IMG_PageGetFormatLongParameter(page, key, &v);
    snprintf(value, sizeof value, "%d", (int)v);
    ValueCursor listed;
    char text[128];
    if (key == IMG_KEY_FORMAT) {
      char id[5];
      fourcc_text((uint32_t)v, id);
      snprintf(value, sizeof value, "0x%08X '%s'", (unsigned)v, id);
    } else if (described && find_value(&desc, v, &listed)) {
      /* The value's text from the description, when it says more than the number. */
      value_text(&listed, text, sizeof text);
      if (text[0] && strcmp(text, value) != 0) snprintf(value, sizeof value, "%d (%s)", (int)v, text);
    }
  } else if (type == IMG_PARAM_DOUBLE) {
    double v = 0;
    IMG_PageGetFormatDoubleParameter(page, key, &v);
    snprintf(value, sizeof value, "%g", v);
  } else if (type == IMG_PARAM_STRING) {
    /* Host note: string getters return the characters copied, terminator included. */
    zb_wchar text[200];
    int32_t n = (int32_t)IMG_PageGetFormatStringParameterW(page, key, text, 200);
    if (n > 0) {
      uint16_t units[200];
      for (int32_t i = 0; i < n && i < 200; ++i) units[i] = (uint16_t)text[i];
      char utf8[250];
      utf16_to_utf8(units, (size_t)(n < 200 ? n : 200), utf8, sizeof utf8);
      snprintf(value, sizeof value, "\"%s\"", utf8);
    }
  } else if (type == IMG_PARAM_UNKNOWN) {
    ZRESULT n = IMG_PageGetFormatUnknownParameter(page, key, NULL, 0);
    snprintf(value, sizeof value, "%d bytes", (int)n);
  } else {
    snprintf(value, sizeof value, "(type %u)", (unsigned)type);
  }
  printf("    '%s' %-18s %s\n", keyText, label, value);
}

static int cmd_info(const char* path, Progress* progress) {
  static WidePath wpath;
  if (!wide_path(path, &wpath)) return usage_error("file name too long", path);
  HIMAGE image = NULL;
  ZRESULT rc = IMG_ImageCreateEmpty(&image);
  if (RC_FAILED_CODE(rc)) return failure("cannot create an image for", path, rc);
  IMG_ImageSetCallback(image, draw_progress, (uint64_t)(uintptr_t)progress);

  /* Host note: a successful load returns the registry index of the format that read
   * the file, not RC_OK. Without decoding, every page already knows its size, pixel
   * format and parameters; pixels are decoded on demand. */
  progress->label = "loading";
  ZRESULT loaded = IMG_ImageLoadW(image, wpath.units, IMG_LOAD_NO_DECODE);
  clear_progress(progress);
  if (RC_FAILED_CODE(loaded)) {
    IMG_ImageDestroy(image);
    return load_failure(path, loaded);
  }
  uint32_t formatIndex = loaded, id = 0, flags = 0, pages = 0;
  char name[128], idText[5], flagText[128];
  IMG_GetFormatID(formatIndex, &id);
  IMG_GetFormatFlags(formatIndex, &flags);
  IMG_ImageGetPagesCount(image, &pages);
  format_name(formatIndex, name, sizeof name);
  fourcc_text(id, idText);
  flags_text(flags, flagText, sizeof flagText);
  printf("%s\n", path);
  printf("  format: %u \"%s\", id '%s', flags 0x%08X (%s)\n", (unsigned)formatIndex, name, idText, (unsigned)flags, flagText);
  printf("  pages: %u\n", (unsigned)pages);

  ParamBlock open, save;
  load_param_block(formatIndex, 1, &open);
  load_param_block(formatIndex, 0, &save);
  int status = EXIT_OK;
  for (uint32_t p = 0; p < pages; ++p) {
    HPAGE page = NULL;
    uint32_t width = 0, height = 0, format = 0, dpiX = 0, dpiY = 0, paramCount = 0;
    IMG_ImageGetPage(image, (int32_t)p, &page);
    IMG_PageGetSize(page, &width, &height);
    IMG_PageGetFormat(page, &format);
    IMG_PageGetDPI(page, &dpiX, &dpiY);
    printf("page %u: %u x %u, %s, %u bits per pixel, %u x %u DPI\n", (unsigned)(p + 1), (unsigned)width, (unsigned)height, page_format_name(format),
           (unsigned)page_format_bits(format), (unsigned)dpiX, (unsigned)dpiY);

    /* Decoding checks the pixel data; the palette is only there once decoded. */
    progress->label = "decoding";
    rc = IMG_PageDecode(page);
    clear_progress(progress);
    if (RC_FAILED_CODE(rc)) {
      char text[300];
      result_text(rc, text, sizeof text);
      printf("  pixels: cannot be decoded: %s\n", text);
      fprintf(stderr, "zorimg: page %u of %s cannot be decoded: %s\n", (unsigned)(p + 1), path, text);
      status = EXIT_FAILED;
    } else if (format != PF_VECTOR) {
      uint32_t paletteSize = 0;
      IMG_PageGetPalette(page, NULL, &paletteSize);
      if (paletteSize) printf("  pixels: decoded, palette of %u entries\n", (unsigned)paletteSize);
      else printf("  pixels: decoded, no palette\n");
      /* Host note: a decode can succeed with a warning; RC_WARN_BAD_FILE_DATA means the
       * file's data ended early (a truncated download, say): the page holds the rows
       * that were there, the rest index 0. */
      if (rc != RC_OK) {
        char text[300];
        result_text(rc, text, sizeof text);
        printf("  warning: %s\n", text);
      }
    }

    IMG_PageGetFormatParamsCount(page, &paramCount);
    printf("  parameters: %u\n", (unsigned)paramCount);
    for (uint32_t i = 0; i < paramCount; ++i) {
      uint32_t type = 0, key = 0;
      if (IMG_PageGetFormatParamTypeID(page, i, &type, &key) == RC_OK) print_param(page, key, type, &open, &save);
    }
  }
  free(open.data);
  free(save.data);
  IMG_ImageDestroy(image);
  return status;
}

/* ---- stats -------------------------------------------------------------------------------- */
/* A PNG writer small enough for a sample: 8-bit RGB, no filtering, the image data in
 * stored (uncompressed) deflate blocks; CRC-32 per chunk and Adler-32 over the data. */
static uint32_t crc32_update(uint32_t crc, const unsigned char* p, size_t n) {
  static uint32_t table[256];
  static int ready = 0;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = 1;
  }
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

static void put_be32(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24), p[1] = (unsigned char)(v >> 16), p[2] = (unsigned char)(v >> 8), p[3] = (unsigned char)v;
}

static int write_chunk(FILE* f, const char type[4], const unsigned char* data, uint32_t length) {
  unsigned char head[8];
  put_be32(head, length);
  memcpy(head + 4, type, 4);
  uint32_t crc = crc32_update(0xFFFFFFFFu, head + 4, 4);
  if (length) crc = crc32_update(crc, data, length);
  unsigned char tail[4];
  put_be32(tail, crc ^ 0xFFFFFFFFu);
  return fwrite(head, 1, 8, f) == 8 && (!length || fwrite(data, 1, length, f) == length) && fwrite(tail, 1, 4, f) == 4;
}

/* rgb: height rows of width * 3 bytes. */
static int write_png(const char* path, const unsigned char* rgb, uint32_t width, uint32_t height) {
  const size_t rowBytes = (size_t)width * 3 + 1, raw = rowBytes * height;
  const size_t blocks = raw / 65535 + 1;
  unsigned char* z = (unsigned char*)malloc(2 + raw + blocks * 5 + 4);
  if (!z) return 0;
  size_t at = 0, done = 0;
  uint32_t a = 1, b = 0;
  z[at++] = 0x78, z[at++] = 0x01; /* deflate, 32K window, no preset dictionary */
  unsigned char* block = NULL;
  size_t blockLeft = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (size_t i = 0; i < rowBytes; ++i) {
      if (blockLeft == 0) {
        const size_t n = raw - done < 65535 ? raw - done : 65535;
        z[at++] = (unsigned char)(done + n == raw ? 1 : 0); /* last block?, stored */
        z[at++] = (unsigned char)n, z[at++] = (unsigned char)(n >> 8);
        z[at++] = (unsigned char)~n, z[at++] = (unsigned char)(~n >> 8);
        block = z + at;
        blockLeft = n;
        at += n;
      }
      const unsigned char v = i == 0 ? 0 : rgb[(size_t)y * width * 3 + i - 1]; /* filter 0: none */
      *block++ = v;
      --blockLeft;
      ++done;
      a = (a + v) % 65521;
      b = (b + a) % 65521;
    }
  }
  put_be32(z + at, (b << 16) | a);
  at += 4;
#ifdef _WIN32
  /* The command line is UTF-8 here; the C runtime's narrow names are not. */
  static WidePath wide;
  FILE* f = wide_path(path, &wide) ? _wfopen(wide.units, L"wb") : NULL;
#else
  FILE* f = fopen(path, "wb");
#endif
  int ok = f != NULL;
  unsigned char ihdr[13];
  put_be32(ihdr, width);
  put_be32(ihdr + 4, height);
  ihdr[8] = 8, ihdr[9] = 2, ihdr[10] = 0, ihdr[11] = 0, ihdr[12] = 0; /* 8-bit RGB */
  ok = ok && fwrite("\x89PNG\r\n\x1a\n", 1, 8, f) == 8 && write_chunk(f, "IHDR", ihdr, 13) && write_chunk(f, "IDAT", z, (uint32_t)at) && write_chunk(f, "IEND", NULL, 0);
  if (f && fclose(f) != 0) ok = 0;
  free(z);
  return ok;
}

/* The four histograms one above the other, 512 x 100 pixels each, bars in the
 * channel's colour scaled to the channel's highest count, with the levels' quarters
 * marked below. */
static int draw_histograms(const char* path, const uint32_t* const hist[4]) {
  enum { W = 512, BAR = 100, GAP = 14, H = 4 * (BAR + GAP) };
  static const unsigned char ink[4][3] = {{200, 30, 30}, {30, 150, 30}, {30, 60, 210}, {70, 70, 70}};
  unsigned char* rgb = (unsigned char*)malloc((size_t)W * H * 3);
  if (!rgb) return 0;
  memset(rgb, 255, (size_t)W * H * 3);
  for (int c = 0; c < 4; ++c) {
    uint32_t top = 1;
    for (int v = 0; v < 256; ++v) top = hist[c][v] > top ? hist[c][v] : top;
    const int base = c * (BAR + GAP) + BAR; /* the row under the bars */
    for (int x = 0; x < W; ++x) {
      const int bar = (int)((uint64_t)hist[c][x / 2] * BAR / top);
      for (int y = base - bar; y < base; ++y) memcpy(rgb + ((size_t)y * W + x) * 3, ink[c], 3);
      unsigned char* axis = rgb + ((size_t)base * W + x) * 3;
      memset(axis, 160, 3);
      if (x % 128 == 0 || x == W - 1)
        for (int y = base + 1; y < base + 5; ++y) memset(rgb + ((size_t)y * W + x) * 3, 120, 3);
    }
  }
  int ok = write_png(path, rgb, W, H);
  free(rgb);
  return ok;
}

static void histogram_summary(const char* name, const uint32_t* h) {
  uint64_t count = 0, sum = 0;
  int low = -1, high = -1, median = 0;
  for (int v = 0; v < 256; ++v) {
    count += h[v];
    sum += (uint64_t)h[v] * (uint64_t)v;
    if (h[v]) {
      if (low < 0) low = v;
      high = v;
    }
  }
  uint64_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += h[v];
    if (seen * 2 >= count) {
      median = v;
      break;
    }
  }
  if (!count) {
    printf("  %-6s (no pixels)\n", name);
    return;
  }
  printf("  %-6s levels %d..%d, mean %.1f, median %d\n", name, low, high, (double)sum / (double)count, median);
}

static int cmd_stats(int argc, char** argv, Progress* progress) {
  const char* path = NULL;
  const char* png = NULL;
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--progress") == 0) progress->enabled = 1;
    else if (strcmp(argv[i], "--histogram-png") == 0 && i + 1 < argc) png = argv[++i];
    else if (strcmp(argv[i], "--histogram-png") == 0) return usage_error("--histogram-png needs an output file", NULL);
    else if (!path && strncmp(argv[i], "--", 2) != 0) path = argv[i];
    else return usage_error("unexpected argument", argv[i]);
  }
  if (!path) return usage_error("stats needs a file", NULL);
  static WidePath wpath;
  if (!wide_path(path, &wpath)) return usage_error("file name too long", path);
  HIMAGE image = NULL;
  ZRESULT rc = IMG_ImageCreateEmpty(&image);
  if (RC_FAILED_CODE(rc)) return failure("cannot create an image for", path, rc);
  IMG_ImageSetCallback(image, draw_progress, (uint64_t)(uintptr_t)progress);
  progress->label = "loading";
  ZRESULT loaded = IMG_ImageLoadW(image, wpath.units, 0);
  clear_progress(progress);
  if (RC_FAILED_CODE(loaded)) {
    IMG_ImageDestroy(image);
    return load_failure(path, loaded);
  }
  uint32_t pages = 0;
  IMG_ImageGetPagesCount(image, &pages);
  printf("%s\n", path);
  int status = EXIT_OK;
  for (uint32_t p = 0; p < pages && status == EXIT_OK; ++p) {
    HPAGE page = NULL;
    uint32_t width = 0, height = 0, format = 0, colours = 0, gray = 0;
    IMG_ImageGetPage(image, (int32_t)p, &page);
    rc = IMG_PageDecode(page);
    if (RC_FAILED_CODE(rc)) {
      status = failure("cannot decode a page of", path, rc);
      break;
    }
    IMG_PageGetSize(page, &width, &height);
    IMG_PageGetFormat(page, &format);
    printf("page %u: %u x %u, %s\n", (unsigned)(p + 1), (unsigned)width, (unsigned)height, page_format_name(format));
    if (format == PF_VECTOR) {
      printf("  a vector page: no pixels to count\n");
      continue;
    }
    /* Host note: indexed pages count palette indices, so two entries of one colour count
     * twice; true-colour pages count blue-green-red triples. */
    rc = IMG_PageCountColors(page, NULL, &colours);
    if (RC_FAILED_CODE(rc)) status = failure("cannot count the colours of", path, rc);
    else printf("  colours: %u%s\n", (unsigned)colours, format == PF_INDEXED8 ? " (palette indices in use)" : "");
    IMG_PageIsGrayscale(page, &gray);
    printf("  gray: %s\n", gray ? "yes" : "no");
    static uint32_t red[256], green[256], blue[256], levels[256];
    progress->label = "counting";
    rc = IMG_PageGetHistogramm(page, red, green, blue, levels, NULL);
    clear_progress(progress);
    if (RC_FAILED_CODE(rc)) {
      status = failure("cannot count the levels of", path, rc);
      break;
    }
    histogram_summary("red", red);
    histogram_summary("green", green);
    histogram_summary("blue", blue);
    histogram_summary("gray", levels);
    if (png && p == 0) {
      const uint32_t* const hist[4] = {red, green, blue, levels};
      if (!draw_histograms(png, hist)) {
        fprintf(stderr, "zorimg: cannot write %s\n", png);
        status = EXIT_FAILED;
      } else {
        printf("  histograms drawn into %s\n", png);
      }
    }
  }
  IMG_ImageDestroy(image);
  return status;
}

/* ---- convert: the operations -------------------------------------------------------------- */
typedef enum OpKind {
  OP_TO_FORMAT,
  OP_REDUCE,
  OP_GRAY,
  OP_ROTATE,
  OP_FLIP,
  OP_GAMMA,
  OP_BRIGHTNESS,
  OP_CONTRAST,
  OP_INVERT,
  OP_CHANNEL_INVERT,
  OP_PLACE,
  OP_BLEND,
  OP_SPLIT3,
  OP_SCALE,
  OP_MEDIAN,
  OP_SHARPEN,
  OP_BLUR,
  OP_MOSAIC,
  OP_DESKEW,
  OP_AUTOCROP,
  OP_CROP,
  OP_AUTO_CONTRAST
} OpKind;

typedef struct Op {
  OpKind kind;
  long number; /* format, colours, flip mode, channel, opacity (-1: none), blend mode, colour model,
                  median radius, mosaic block */
  double value; /* angle, gamma, brightness, contrast */
  int dither;
  int hasColour; /* --autocrop COLOUR */
  uint32_t colour; /* 0x00BBGGRR */
  ZB_RECT rect; /* --crop */
  const char* file; /* --place and --blend: the picture (fileLength characters); --split3: OUT */
  int fileLength;
  long x, y; /* --place */
  uint32_t size[2]; /* --scale: width and height, or 0 and 0 with a percentage in value */
} Op;

/* ---- the picture of --place and --blend ---------------------------------------------------- */
/* The first page of a file as a free page of its own (a clone: the image and its file
 * are released at once). */
static ZRESULT load_first_page(const char* file, int length, HPAGE* out) {
  static WidePath wide;
  char path[1024];
  *out = NULL;
  if (length >= (int)sizeof path) return RC_INVALID_ARG;
  snprintf(path, sizeof path, "%.*s", length, file);
  if (!wide_path(path, &wide)) return RC_INVALID_ARG;
  HIMAGE image = NULL;
  ZRESULT rc = IMG_ImageCreateEmpty(&image);
  if (RC_FAILED_CODE(rc)) return rc;
  HPAGE page = NULL;
  rc = IMG_ImageLoadW(image, wide.units, 0);
  if (!RC_FAILED_CODE(rc)) rc = IMG_ImageGetPage(image, 0, &page);
  if (!RC_FAILED_CODE(rc)) rc = IMG_PageDecode(page);
  if (!RC_FAILED_CODE(rc)) rc = IMG_PageClone(page, out, NULL);
  IMG_ImageDestroy(image);
  return rc;
}

static ZRESULT combine_call(HPAGE page, const ZB_RECT* rect, HPAGE source, const Op* op) {
  if (op->kind == OP_BLEND) return IMG_PageBlend(page, rect, source, 0, 0, (uint32_t)op->number, 0);
  if (op->number >= 0) return IMG_PageAlphaPlace(page, rect, source, 0, 0, (uint8_t)op->number, IMG_COMPOSITE_ALPHA);
  return IMG_PagePlace(page, rect, source, 0, 0, IMG_COMPOSITE_ALPHA);
}

/* Places or blends `source` onto `page` (which may be a format query). Host note: a
 * two-page operation answers a format query for both pages at once: each argument that
 * is a format code receives the format the operation would take instead. The caller
 * has converted the destination already; the source is converted here when it asks. */
static ZRESULT combine(HPAGE page, HPAGE source, const Op* op) {
  uint32_t width = 0, height = 0, dstFormat = 0, srcFormat = 0;
  IMG_PageGetSize(source, &width, &height);
  IMG_PageGetFormat(source, &srcFormat);
  ZB_RECT rect = {(int32_t)op->x, (int32_t)op->y, (int32_t)op->x + (int32_t)width, (int32_t)op->y + (int32_t)height};
  if (IMG_PageGetFormat(page, &dstFormat) != RC_OK) return combine_call(page, &rect, source, op); /* a query */
  uint32_t dstAsked = dstFormat, srcAsked = srcFormat;
  if (combine_call(IMG_FORMAT_QUERY(&dstAsked), &rect, IMG_FORMAT_QUERY(&srcAsked), op) == RC_WARN_CONVERSION_NEEDED && srcAsked != srcFormat) {
    ZRESULT rc = IMG_PageConvertToFormat(source, srcAsked);
    if (RC_FAILED_CODE(rc)) return rc;
  }
  return combine_call(page, &rect, source, op);
}

static const char* const kModelNames[] = {"rgb", "hls", "ycbcr", "yiq"};
static const char* const kBlendNames[] = {"place",   "multiply", "screen",    "darken",    "dodge", "burn",
                                          "exclusion", "overlay", "hardlight", "softlight", "xor"};

/* A name of `names` (compared by letters and digits) or its index as a number. */
static int parse_name_or_number(const char* text, const char* const* names, long count, long* out) {
  if (parse_long(text, 0, count - 1, out)) return 1;
  char wanted[32];
  normalise(text, wanted, sizeof wanted);
  for (long i = 0; i < count; ++i)
    if (strcmp(wanted, names[i]) == 0) {
      *out = i;
      return 1;
    }
  return 0;
}
static const char* const kModelParts[4][3] = {{"r", "g", "b"}, {"h", "l", "s"}, {"y", "cb", "cr"}, {"y", "i", "q"}};

/* OUT with "-<part>" before its extension. */
static void split_name(const char* base, const char* part, char* out, size_t size) {
  const char* dot = strrchr(base, '.');
  const char* slash = strrchr(base, '/');
  const char* backslash = strrchr(base, '\\');
  if (!dot || (slash && slash > dot) || (backslash && backslash > dot)) dot = base + strlen(base);
  snprintf(out, size, "%.*s-%s%s", (int)(dot - base), base, part, dot);
}

/* Splits the page into three gray pages and writes each into its own file in OUT's
 * format. Host note: the new pages carry the page's format parameters; an image type
 * chosen for a colour picture would not fit a gray one, so it is cleared and the format
 * picks one. */
static ZRESULT split_to_files(HPAGE page, const Op* op) {
  HPAGE parts[3] = {NULL, NULL, NULL};
  ZRESULT rc = IMG_PageSplit3(page, &parts[0], &parts[1], &parts[2], (uint32_t)op->number);
  if (!parts[0]) return rc; /* a format query, or a failure */
  for (int i = 0; i < 3 && !RC_FAILED_CODE(rc); ++i) {
    char name[1024];
    static WidePath wide;
    split_name(op->file, kModelParts[op->number][i], name, sizeof name);
    int32_t format = writable_format_for_path(name);
    HIMAGE image = NULL;
    if (format < 0 || !wide_path(name, &wide)) rc = RC_UNKNOWN_FORMAT;
    if (!RC_FAILED_CODE(rc)) rc = IMG_ImageCreateEmpty(&image);
    if (!RC_FAILED_CODE(rc)) {
      IMG_PageClearFormatParameterValue(parts[i], IMG_KEY_IMAGE_TYPE);
      rc = IMG_PageCorrectFormatParams(parts[i], (uint32_t)format);
    }
    if (!RC_FAILED_CODE(rc)) rc = IMG_ImageInsertPage(image, 0, parts[i]);
    if (!RC_FAILED_CODE(rc)) {
      parts[i] = NULL; /* the image owns it now */
      rc = IMG_ImageSaveToFileW(image, wide.units, 2);
    }
    if (image) IMG_ImageDestroy(image);
  }
  for (int i = 0; i < 3; ++i) IMG_PageDestroy(parts[i]);
  return rc;
}

/* Runs one operation. `page` may be a format query (IMG_FORMAT_QUERY), which every one
 * of these exports understands: then `format` is the format asked about. */
static ZRESULT run_op(HPAGE page, uint32_t format, const Op* op) {
  switch (op->kind) {
    case OP_TO_FORMAT: return IMG_PageConvertToFormat(page, (uint32_t)op->number);
    case OP_REDUCE: return IMG_PageReduceColors(page, (uint32_t)op->number, NULL, op->dither ? 1u : 0u);
    case OP_GRAY: return IMG_PageToGrayscale(page, NULL);
    case OP_ROTATE: {
      double turns = op->value / 90.0;
      if (turns == floor(turns)) {
        /* Exact quarter turns: no resampling, no background. */
        long quarter = ((long)fmod(turns, 4.0) + 4) % 4;
        if (quarter == 0) return RC_OK;
        return IMG_PageRotate(page, quarter == 1 ? IMG_ROTATE_CCW : quarter == 2 ? IMG_ROTATE_180 : IMG_ROTATE_CW);
      }
      /* Bilinear except on palette pages; white background, the nearest palette entry
       * or gray level on pages that have no exact white. */
      uint32_t interpolate = (format == PF_BILEVEL || format == PF_INDEXED8) ? 0u : 1u;
      return IMG_PageFreeRotate(page, op->value, 0xFFFFFFFFu, interpolate, IMG_RESOLVE_NEAREST);
    }
    case OP_FLIP: return IMG_PageFlip(page, (int32_t)op->number);
    case OP_GAMMA: return IMG_PageGammaCorrection(page, op->value, op->value, op->value, NULL);
    case OP_BRIGHTNESS: return IMG_PageBrightness(page, op->value, op->value, op->value, NULL);
    case OP_CONTRAST: return IMG_PageContrast(page, op->value, op->value, op->value, NULL);
    case OP_INVERT: return IMG_PageInvert(page, NULL);
    case OP_DESKEW: {
      /* Bilinear where the page allows it; the uncovered corners white (or the nearest
       * palette entry or gray level). */
      uint32_t interpolate = (format == PF_BILEVEL || format == PF_INDEXED8) ? 0u : 1u;
      return IMG_PageDeskew(page, 0xFFFFFFFFu, interpolate, IMG_RESOLVE_NEAREST);
    }
    case OP_AUTOCROP: {
      /* Host note: the background is a colour, or with IMG_CROP_COLOR_IS_VALUE the
       * pixel value itself; by default here the value of the top-left pixel. */
      ZB_RECT box = {0, 0, 0, 0};
      uint32_t colour = op->colour, flags = IMG_CROP_NEAREST_ENTRY;
      if (!op->hasColour) {
        uint32_t pixel = 0;
        if (IMG_PageGetPixel(page, 0, 0, &pixel) == RC_OK) {
          colour = pixel & 0xFFFFFF;
          if (format <= PF_GRAYALPHA16) colour = format <= PF_INDEXED8 ? pixel >> 24 : pixel & 0xFF, flags = IMG_CROP_COLOR_IS_VALUE;
        }
      }
      ZRESULT rc = IMG_PageFindCropBox(page, &box, colour, flags);
      if (rc != RC_OK) return rc; /* also the answer to a format query */
      return IMG_PageCrop(page, &box);
    }
    case OP_CROP: return IMG_PageCrop(page, &op->rect);
    case OP_AUTO_CONTRAST: return IMG_PageAutoContrast(page, NULL);
    case OP_CHANNEL_INVERT: return IMG_PageInvertChannel(page, (uint32_t)op->number, NULL);
    case OP_SPLIT3: return split_to_files(page, op);
    case OP_PLACE:
    case OP_BLEND: {
      HPAGE source = NULL;
      ZRESULT rc = load_first_page(op->file, op->fileLength, &source);
      if (RC_FAILED_CODE(rc)) return rc;
      rc = combine(page, source, op);
      IMG_PageDestroy(source);
      return rc;
    }
    case OP_SCALE: {
      uint32_t width = op->size[0], height = op->size[1];
      if (width == 0 && IMG_PageGetSize(page, &width, &height) == RC_OK) {
        /* A percentage of each side, at least one pixel (a format query has no size,
         * and needs none). */
        width = (uint32_t)fmin(fmax(1.0, floor(width * op->value / 100.0 + 0.5)), 2147483647.0);
        height = (uint32_t)fmin(fmax(1.0, floor(height * op->value / 100.0 + 0.5)), 2147483647.0);
      }
      return IMG_PageScale(page, width, height, (int32_t)op->number);
    }
    case OP_MEDIAN: return IMG_PageFilterMedian(page, (uint32_t)op->number, 0);
    case OP_SHARPEN: return IMG_PageFilterStdMatrix(page, IMG_MATRIX_SHARPEN);
    case OP_BLUR: return IMG_PageFilterStdMatrix(page, IMG_MATRIX_BLUR_GAUSS);
    case OP_MOSAIC: return IMG_PageFilterMosaic(page, (uint32_t)op->number, (uint32_t)op->number, IMG_MOSAIC_AVERAGE);
  }
  return RC_INVALID_ARG;
}

/* Progress labels, by OpKind. */
static const char* const kOpLabels[] = {"converting", "reducing", "graying",  "rotating",  "flipping", "gamma",     "brightness",
                                        "contrast",   "inverting", "inverting", "placing",  "blending", "splitting", "scaling",
                                        "median",     "sharpening", "blurring", "mosaic",   "deskewing", "cropping",  "cropping",
                                        "contrast"};
static const char* const kScaleMethods[] = {"nearest", "area", "cubic"};

static void op_text(const Op* op, char* out, size_t size) {
  switch (op->kind) {
    case OP_TO_FORMAT: snprintf(out, size, "convert to %s", page_format_name((uint32_t)op->number)); break;
    case OP_REDUCE: snprintf(out, size, "reduce to %ld colours%s", op->number, op->dither ? " with dithering" : ""); break;
    case OP_GRAY: snprintf(out, size, "grayscale"); break;
    case OP_ROTATE: snprintf(out, size, "rotate %g degrees counter-clockwise", op->value); break;
    case OP_FLIP: snprintf(out, size, "flip %s", op->number == IMG_FLIP_HORIZONTAL ? "left to right" : "top to bottom"); break;
    case OP_GAMMA: snprintf(out, size, "gamma %g", op->value); break;
    case OP_BRIGHTNESS: snprintf(out, size, "brightness %+g", op->value); break;
    case OP_CONTRAST: snprintf(out, size, "contrast %g", op->value); break;
    case OP_INVERT: snprintf(out, size, "invert"); break;
    case OP_DESKEW: snprintf(out, size, "deskew"); break;
    case OP_AUTOCROP:
      if (op->hasColour) snprintf(out, size, "crop to what differs from #%02X%02X%02X", (unsigned)(op->colour & 0xFF), (unsigned)(op->colour >> 8 & 0xFF), (unsigned)(op->colour >> 16 & 0xFF));
      else snprintf(out, size, "crop to what differs from the top-left pixel");
      break;
    case OP_CROP:
      snprintf(out, size, "crop to %d,%d %dx%d", (int)op->rect.left, (int)op->rect.top, (int)(op->rect.right - op->rect.left), (int)(op->rect.bottom - op->rect.top));
      break;
    case OP_AUTO_CONTRAST: snprintf(out, size, "auto-contrast"); break;
    case OP_CHANNEL_INVERT: snprintf(out, size, "invert channel %ld", op->number); break;
    case OP_PLACE:
      if (op->number >= 0) snprintf(out, size, "place %.*s at %ld,%ld, opacity %ld", op->fileLength, op->file, op->x, op->y, op->number);
      else snprintf(out, size, "place %.*s at %ld,%ld", op->fileLength, op->file, op->x, op->y);
      break;
    case OP_BLEND: snprintf(out, size, "blend %.*s (%s)", op->fileLength, op->file, kBlendNames[op->number]); break;
    case OP_SPLIT3: snprintf(out, size, "split into %s", kModelNames[op->number]); break;
    case OP_SCALE:
      if (op->size[0]) snprintf(out, size, "scale to %u x %u (%s)", op->size[0], op->size[1], kScaleMethods[op->number]);
      else snprintf(out, size, "scale to %g%% (%s)", op->value, kScaleMethods[op->number]);
      break;
    case OP_MEDIAN: snprintf(out, size, "median of %ld x %ld", 2 * op->number + 1, 2 * op->number + 1); break;
    case OP_SHARPEN: snprintf(out, size, "sharpen"); break;
    case OP_BLUR: snprintf(out, size, "blur"); break;
    case OP_MOSAIC: snprintf(out, size, "mosaic of %ld x %ld blocks", op->number, op->number); break;
  }
}

/* --scale WxH[:method] or N%[:method]. */
static int parse_scale(const char* text, Op* op) {
  char copy[64];
  if (!text || strlen(text) >= sizeof copy) return 0;
  strcpy(copy, text);
  op->number = IMG_RESAMPLE_AREA;
  char* method = strchr(copy, ':');
  if (method) {
    *method++ = 0;
    long m = -1;
    for (long i = 0; i < 3; ++i)
      if (strcmp(method, kScaleMethods[i]) == 0) m = i;
    if (m < 0) return 0;
    op->number = m;
  }
  size_t n = strlen(copy);
  if (n > 1 && copy[n - 1] == '%') {
    copy[n - 1] = 0;
    return parse_double(copy, &op->value) && op->value > 0 && op->value <= 100000;
  }
  char* x = strchr(copy, 'x');
  if (!x) return 0;
  *x = 0;
  long w = 0, h = 0;
  if (!parse_long(copy, 1, 0x7FFFFFFF, &w) || !parse_long(x + 1, 1, 0x7FFFFFFF, &h)) return 0;
  op->size[0] = (uint32_t)w, op->size[1] = (uint32_t)h;
  return 1;
}

static int parse_page_format(const char* text, long* format) {
  static const char* const names[] = {"bilevel", "indexed8", "gray8", "grayalpha16", "rgb24", "rgba32"};
  if (parse_long(text, PF_BILEVEL, PF_RGBA32, format)) return 1;
  char wanted[32];
  normalise(strncmp(text, "PF_", 3) == 0 || strncmp(text, "pf_", 3) == 0 ? text + 3 : text, wanted, sizeof wanted);
  for (long i = 0; i < 6; ++i)
    if (strcmp(wanted, names[i]) == 0) {
      *format = i + 1;
      return 1;
    }
  return 0;
}

/* ---- convert: save options -------------------------------------------------------------- */
typedef struct TypeSearch {
  const char* wanted; /* normalised name */
  int matches;
  int32_t value;
  int exact;
} TypeSearch;

/* Resolves --type against the 'ITYP' list of the format's save descriptions: a number,
 * the full text ("8 (Indexed)", compared by letters and digits only) or a word unique
 * among the texts ("mono"). 0: not found (or ambiguous). */
static int resolve_image_type(const ParamBlock* save, const char* text, int32_t* type) {
  long number;
  if (parse_long(text, 1, 0x7FFFFFFF, &number)) {
    *type = (int32_t)number;
    return 1;
  }
  DescCursor desc;
  char wanted[64];
  normalise(text, wanted, sizeof wanted);
  if (!wanted[0] || !find_desc(save, IMG_KEY_IMAGE_TYPE, &desc)) return 0;
  int partial = 0;
  int32_t partialValue = 0;
  ValueCursor value;
  values_init(&value, &desc);
  while (values_next(&value)) {
    char valueText[96], normal[96];
    value_text(&value, valueText, sizeof valueText);
    normalise(valueText, normal, sizeof normal);
    if (strcmp(normal, wanted) == 0) {
      *type = value.v.longValue;
      return 1;
    }
    if (strstr(normal, wanted)) {
      ++partial;
      partialValue = value.v.longValue;
    }
  }
  if (partial == 1) *type = partialValue;
  return partial == 1;
}

static void print_type_list(FILE* out, const ParamBlock* save) {
  DescCursor desc;
  if (!find_desc(save, IMG_KEY_IMAGE_TYPE, &desc)) {
    fprintf(out, "  (the output format lists no image types)\n");
    return;
  }
  ValueCursor value;
  values_init(&value, &desc);
  while (values_next(&value)) {
    char valueText[96];
    value_text(&value, valueText, sizeof valueText);
    fprintf(out, "  %3d  %s\n", (int)value.v.longValue, valueText);
  }
}

/* "Name: value text" of each save parameter that applies to the page. */
typedef struct TextOut {
  char* text;
  size_t size, at;
} TextOut;

static int append_save_param(HPAGE page, const DescCursor* desc, void* context) {
  TextOut* out = (TextOut*)context;
  int32_t held;
  if (IMG_PageGetFormatLongParameter(page, desc->d.key, &held) != RC_OK) return 0;
  char name[64], text[96] = "";
  ValueCursor value;
  desc_name(desc, name, sizeof name);
  if (find_value(desc, held, &value)) value_text(&value, text, sizeof text);
  if (!text[0]) snprintf(text, sizeof text, "%d", (int)held);
  if (out->at < out->size) out->at += (size_t)snprintf(out->text + out->at, out->size - out->at, "%s%s: %s", out->at ? ", " : "", name, text);
  return 0;
}

static void describe_save_params(HPAGE page, const ParamBlock* save, char* text, size_t size) {
  TextOut out = {text, size, 0};
  text[0] = 0;
  walk_page_save_params(page, save, append_save_param, &out);
}

static int is_key(HPAGE page, const DescCursor* desc, void* context) {
  (void)page;
  return desc->d.key == *(const uint32_t*)context;
}

/* Whether `key` is a save parameter that applies to the page as its parameters stand. */
static int save_param_in_use(HPAGE page, const ParamBlock* save, uint32_t key) { return walk_page_save_params(page, save, is_key, &key); }

/* Host note: a save takes its target format and options from the pages' parameters.
 * IMG_PageCorrectFormatParams sets 'FMT ' to the format and replaces every value the
 * format does not accept by its default, so state the wishes first, then correct.
 * `type`: the image type asked for, or null; `preferred`: a type to use when none was
 * asked for (0: none); `keepType`: else keep the page's own. */
static ZRESULT set_save_params(HPAGE page, uint32_t format, const ParamBlock* save, const int32_t* type, int32_t preferred, int keepType, int rle, int warn) {
  if (type) IMG_PageSetFormatLongParameter(page, IMG_KEY_IMAGE_TYPE, *type);
  else if (preferred) IMG_PageSetFormatLongParameter(page, IMG_KEY_IMAGE_TYPE, preferred);
  else if (!keepType) IMG_PageClearFormatParameterValue(page, IMG_KEY_IMAGE_TYPE);
  ZRESULT rc = IMG_PageCorrectFormatParams(page, format);
  if (RC_FAILED_CODE(rc)) return rc;
  int32_t value = 0;
  if (type && warn && (IMG_PageGetFormatLongParameter(page, IMG_KEY_IMAGE_TYPE, &value) != RC_OK || value != *type))
    fprintf(stderr, "zorimg: the output format cannot write image type %d; it writes type %d instead\n", (int)*type, (int)value);
  if (!rle) return rc;
  /* Only some image types offer compression (for bitmaps a sub-parameter of types 5
   * and 9); a value the chosen type does not describe would be ignored. */
  if (!save_param_in_use(page, save, KEY_COMPRESSION)) {
    if (warn) fprintf(stderr, "zorimg: this image type has no run-length compression; writing it uncompressed\n");
    return rc;
  }
  IMG_PageSetFormatLongParameter(page, KEY_COMPRESSION, BMP_COMPRESSION_RLE);
  rc = IMG_PageCorrectFormatParams(page, format);
  if (!RC_FAILED_CODE(rc) && warn && (IMG_PageGetFormatLongParameter(page, KEY_COMPRESSION, &value) != RC_OK || value != BMP_COMPRESSION_RLE))
    fprintf(stderr, "zorimg: this image type has no run-length compression; writing it uncompressed\n");
  return rc;
}

/* ---- convert -------------------------------------------------------------------------------- */
#define MAX_OPS 64

typedef struct ConvertArgs {
  const char* input;
  const char* output;
  Op ops[MAX_OPS];
  int opCount;
  const char* type; /* --type as given, resolved once the output format is known */
  int rle;
} ConvertArgs;

/* A colour as #RRGGBB, RRGGBB or 0xRRGGBB (the library's 0x00BBGGRR), or white/black. */
static int parse_colour(const char* text, uint32_t* colour) {
  if (strcmp(text, "white") == 0) return *colour = 0xFFFFFF, 1;
  if (strcmp(text, "black") == 0) return *colour = 0, 1;
  if (text[0] == '#') ++text;
  else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  if (strlen(text) != 6) return 0;
  unsigned long rgb = 0;
  for (const char* c = text; *c; ++c) {
    if (!isxdigit((unsigned char)*c)) return 0;
    rgb = rgb * 16 + (unsigned long)(isdigit((unsigned char)*c) ? *c - '0' : tolower((unsigned char)*c) - 'a' + 10);
  }
  *colour = (uint32_t)(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
  return 1;
}

/* X,Y,W,H with W and H at least 1. */
static int parse_crop(const char* text, ZB_RECT* rect) {
  long v[4];
  char* end = NULL;
  const char* at = text;
  for (int i = 0; i < 4; ++i) {
    errno = 0;
    v[i] = strtol(at, &end, 10);
    if (errno || end == at || v[i] < (i < 2 ? -2147483647L : 1) || v[i] > 2147483647L) return 0;
    if (i < 3 && *end != ',') return 0;
    at = end + 1;
  }
  if (*end || v[0] + v[2] > 2147483647L || v[1] + v[3] > 2147483647L) return 0;
  rect->left = (int32_t)v[0];
  rect->top = (int32_t)v[1];
  rect->right = (int32_t)(v[0] + v[2]);
  rect->bottom = (int32_t)(v[1] + v[3]);
  return 1;
}

/* Parses everything after "convert"; returns EXIT_OK or a usage error. */
static int parse_convert(int argc, char** argv, ConvertArgs* args, Progress* progress) {
  memset(args, 0, sizeof *args);
  int positional = 0;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(a, "--progress") == 0) {
      progress->enabled = 1;
      continue;
    }
    if (strncmp(a, "--", 2) != 0) {
      if (positional == 0) args->input = a;
      else if (positional == 1) args->output = a;
      else return usage_error("unexpected argument", a);
      ++positional;
      continue;
    }
    if (strcmp(a, "--type") == 0) {
      if (!next) return usage_error("--type needs an image type", NULL);
      args->type = next;
      ++i;
      continue;
    }
    if (strcmp(a, "--rle") == 0) {
      args->rle = 1;
      continue;
    }
    if (args->opCount == MAX_OPS) return usage_error("too many operations", a);
    Op* op = &args->ops[args->opCount];
    memset(op, 0, sizeof *op);
    int takesValue = 1;
    if (strcmp(a, "--to-format") == 0) {
      op->kind = OP_TO_FORMAT;
      if (!next || !parse_page_format(next, &op->number)) return usage_error("--to-format needs 1..6 or bilevel, indexed8, gray8, grayalpha16, rgb24, rgba32", next);
    } else if (strcmp(a, "--reduce") == 0) {
      op->kind = OP_REDUCE;
      if (!next || !parse_long(next, 2, 256, &op->number)) return usage_error("--reduce needs a colour count 2..256", next);
      if (i + 2 < argc && strcmp(argv[i + 2], "--dither") == 0) {
        op->dither = 1;
        ++i;
      }
    } else if (strcmp(a, "--rotate") == 0) {
      op->kind = OP_ROTATE;
      if (!next || !parse_double(next, &op->value)) return usage_error("--rotate needs an angle in degrees", next);
    } else if (strcmp(a, "--flip") == 0) {
      op->kind = OP_FLIP;
      if (next && (strcmp(next, "h") == 0 || strcmp(next, "horizontal") == 0)) op->number = IMG_FLIP_HORIZONTAL;
      else if (next && (strcmp(next, "v") == 0 || strcmp(next, "vertical") == 0)) op->number = IMG_FLIP_VERTICAL;
      else return usage_error("--flip needs h or v", next);
    } else if (strcmp(a, "--gamma") == 0) {
      op->kind = OP_GAMMA;
      if (!next || !parse_double(next, &op->value) || op->value <= 0) return usage_error("--gamma needs a positive number", next);
    } else if (strcmp(a, "--brightness") == 0) {
      op->kind = OP_BRIGHTNESS;
      if (!next || !parse_double(next, &op->value) || fabs(op->value) > 255) return usage_error("--brightness needs a number in -255..255", next);
    } else if (strcmp(a, "--contrast") == 0) {
      op->kind = OP_CONTRAST;
      if (!next || !parse_double(next, &op->value) || op->value < 0 || op->value > 2) return usage_error("--contrast needs a number in 0..2", next);
    } else if (strcmp(a, "--crop") == 0) {
      op->kind = OP_CROP;
      if (!next || !parse_crop(next, &op->rect)) return usage_error("--crop needs X,Y,W,H (W and H at least 1)", next);
    } else if (strcmp(a, "--autocrop") == 0) {
      op->kind = OP_AUTOCROP;
      /* The colour is optional: taken when the next word reads as one. */
      takesValue = next && strncmp(next, "--", 2) != 0 && parse_colour(next, &op->colour);
      op->hasColour = takesValue;
    } else if (strcmp(a, "--channel-invert") == 0) {
      op->kind = OP_CHANNEL_INVERT;
      if (!next || !parse_long(next, 0, 3, &op->number)) return usage_error("--channel-invert needs a channel 0..3", next);
    } else if (strcmp(a, "--place") == 0) {
      /* FILE@X,Y[:OPACITY]: the last '@' ends the file name. */
      op->kind = OP_PLACE;
      op->number = -1;
      const char* at = next ? strrchr(next, '@') : NULL;
      char tail[64];
      char* colon;
      if (!at || at == next || strlen(at + 1) >= sizeof tail) return usage_error("--place needs FILE@X,Y or FILE@X,Y:OPACITY", next);
      strcpy(tail, at + 1);
      colon = strchr(tail, ':');
      if (colon) {
        *colon = 0;
        if (!parse_long(colon + 1, 0, 255, &op->number)) return usage_error("--place needs an opacity 0..255 after ':'", next);
      }
      char* comma = strchr(tail, ',');
      if (!comma) return usage_error("--place needs FILE@X,Y", next);
      *comma = 0;
      if (!parse_long(tail, -0x40000000L, 0x40000000L, &op->x) || !parse_long(comma + 1, -0x40000000L, 0x40000000L, &op->y))
        return usage_error("--place needs whole-number X,Y", next);
      op->file = next;
      op->fileLength = (int)(at - next);
    } else if (strcmp(a, "--blend") == 0) {
      op->kind = OP_BLEND;
      const char* colon = next ? strchr(next, ':') : NULL;
      char mode[32];
      if (!colon || (size_t)(colon - next) >= sizeof mode || !colon[1]) return usage_error("--blend needs MODE:FILE", next);
      memcpy(mode, next, (size_t)(colon - next));
      mode[colon - next] = 0;
      if (!parse_name_or_number(mode, kBlendNames, 11, &op->number)) return usage_error("--blend needs a mode such as multiply, screen or xor", mode);
      op->file = colon + 1;
      op->fileLength = (int)strlen(op->file);
    } else if (strcmp(a, "--split3") == 0) {
      op->kind = OP_SPLIT3;
      if (!next || !parse_name_or_number(next, kModelNames, 4, &op->number)) return usage_error("--split3 needs rgb, hls, ycbcr or yiq", next);
    } else if (strcmp(a, "--scale") == 0) {
      op->kind = OP_SCALE;
      if (!parse_scale(next, op)) return usage_error("--scale needs WxH or N% (1..100000), optionally followed by :nearest, :area or :cubic", next);
    } else if (strcmp(a, "--median") == 0) {
      op->kind = OP_MEDIAN;
      if (!next || !parse_long(next, 1, 32767, &op->number)) return usage_error("--median needs a radius 1..32767", next);
    } else if (strcmp(a, "--mosaic") == 0) {
      op->kind = OP_MOSAIC;
      if (!next || !parse_long(next, 2, 65535, &op->number)) return usage_error("--mosaic needs a block size 2..65535", next);
    } else {
      takesValue = 0;
      if (strcmp(a, "--gray") == 0 || strcmp(a, "--grey") == 0) op->kind = OP_GRAY;
      else if (strcmp(a, "--deskew") == 0) op->kind = OP_DESKEW;
      else if (strcmp(a, "--auto-contrast") == 0) op->kind = OP_AUTO_CONTRAST;
      else if (strcmp(a, "--invert") == 0) op->kind = OP_INVERT;
      else if (strcmp(a, "--sharpen") == 0) op->kind = OP_SHARPEN;
      else if (strcmp(a, "--blur") == 0) op->kind = OP_BLUR;
      else if (strcmp(a, "--dither") == 0) return usage_error("--dither belongs right after --reduce N", NULL);
      else return usage_error("unknown option", a);
    }
    i += takesValue;
    ++args->opCount;
  }
  if (positional < 2) return usage_error("convert needs an input and an output file", NULL);
  for (int i = 0; i < args->opCount; ++i)
    if (args->ops[i].kind == OP_SPLIT3) args->ops[i].file = args->output;
  return EXIT_OK;
}

/* Runs one operation on one page. Host note: asking first with a format query tells
 * whether the operation takes the page's pixel format; when it answers
 * RC_WARN_CONVERSION_NEEDED it has written the format it would take instead. */
static ZRESULT apply_op(HPAGE page, const Op* op, char* note, size_t noteSize) {
  uint32_t format = 0;
  note[0] = 0;
  IMG_PageGetFormat(page, &format);
  /* Host note: a vector page (a metafile) scales by itself: it takes the new size and
   * is drawn at that size when it becomes pixels. Other operations need pixels: the
   * format query then names a raster format and the picture is rendered into it. */
  if (format == PF_VECTOR && op->kind == OP_SCALE) return run_op(page, format, op);
  uint32_t query = format;
  if (op->kind != OP_TO_FORMAT && run_op(IMG_FORMAT_QUERY(&query), format, op) == RC_WARN_CONVERSION_NEEDED && query != format) {
    ZRESULT rc = IMG_PageConvertToFormat(page, query);
    if (RC_FAILED_CODE(rc)) return rc;
    snprintf(note, noteSize, " (converted to %s first)", page_format_name(query));
    format = query;
  }
  return run_op(page, format, op);
}

static long file_size(const WidePath* path) {
#ifdef _WIN32
  FILE* f = _wfopen(path->units, L"rb");
#else
  /* The native build's file names are UTF-8: convert back. */
  char narrow[MAX_PATH_UNITS * 3];
  uint16_t units[MAX_PATH_UNITS];
  size_t n = 0;
  while (n + 1 < MAX_PATH_UNITS && path->units[n]) units[n] = path->units[n], ++n;
  utf16_to_utf8(units, n, narrow, sizeof narrow);
  FILE* f = fopen(narrow, "rb");
#endif
  if (!f) return -1;
  long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  fclose(f);
  return size;
}

static int cmd_convert(int argc, char** argv, Progress* progress) {
  ConvertArgs args;
  int status = parse_convert(argc, argv, &args, progress);
  if (status != EXIT_OK) return status;
  static WidePath input, output;
  if (!wide_path(args.input, &input)) return usage_error("file name too long", args.input);
  if (!wide_path(args.output, &output)) return usage_error("file name too long", args.output);

  HIMAGE image = NULL;
  ZRESULT rc = IMG_ImageCreateEmpty(&image);
  if (RC_FAILED_CODE(rc)) return failure("cannot create an image for", args.input, rc);
  IMG_ImageSetCallback(image, draw_progress, (uint64_t)(uintptr_t)progress);

  double started = now_ms();
  progress->label = "loading";
  ZRESULT loaded = IMG_ImageLoadW(image, input.units, 0);
  clear_progress(progress);
  if (RC_FAILED_CODE(loaded)) {
    IMG_ImageDestroy(image);
    return load_failure(args.input, loaded);
  }
  uint32_t inputFormat = loaded, pages = 0;
  IMG_ImageGetPagesCount(image, &pages);
  char inputName[128];
  format_name(inputFormat, inputName, sizeof inputName);

  /* Formats that decode all pages in one call may leave pages for later: decode them
   * now, since operations need decoded pages. */
  for (uint32_t p = 0; p < pages; ++p) {
    HPAGE page = NULL;
    IMG_ImageGetPage(image, (int32_t)p, &page);
    rc = IMG_PageDecode(page);
    clear_progress(progress);
    if (RC_FAILED_CODE(rc)) {
      char subject[512];
      snprintf(subject, sizeof subject, "page %u of %s", (unsigned)(p + 1), args.input);
      IMG_ImageDestroy(image);
      return failure("cannot decode", subject, rc);
    }
    /* Host note: a vector page is drawn over its background colour when it becomes
     * pixels; a page starts with opaque black, and metafiles are pictures on paper. */
    uint32_t pageFormat = 0;
    IMG_PageGetFormat(page, &pageFormat);
    if (pageFormat == PF_VECTOR) IMG_PageSetBgColor(page, 0xFFFFFFFFu);
  }
  {
    HPAGE first = NULL;
    uint32_t width = 0, height = 0, format = 0;
    IMG_ImageGetPage(image, 0, &first);
    IMG_PageGetSize(first, &width, &height);
    IMG_PageGetFormat(first, &format);
    printf("loaded %s: %s, %u page%s, %u x %u %s (%.0f ms)\n", args.input, inputName, (unsigned)pages, pages == 1 ? "" : "s", (unsigned)width, (unsigned)height,
           page_format_name(format), now_ms() - started);
  }

  /* The output format: named by OUT's extension, else the input's. */
  int32_t outputFormat = writable_format_for_path(args.output);
  uint32_t outputFlags = 0;
  if (outputFormat < 0) {
    outputFormat = (int32_t)inputFormat;
    printf("note: the extension of %s names no writable format; keeping %s\n", args.output, inputName);
  }
  IMG_GetFormatFlags((uint32_t)outputFormat, &outputFlags);
  char outputName[128];
  format_name((uint32_t)outputFormat, outputName, sizeof outputName);
  if (!(outputFlags & IMG_FORMAT_WRITE)) {
    IMG_ImageDestroy(image);
    fprintf(stderr, "zorimg: %s cannot be written and %s names no writable format; run 'zorimg formats' for their extensions\n", outputName, args.output);
    return EXIT_FAILED;
  }
  ParamBlock save;
  load_param_block((uint32_t)outputFormat, 0, &save);
  int32_t type = 0;
  status = EXIT_OK;
  if (args.type && !resolve_image_type(&save, args.type, &type)) {
    fprintf(stderr, "zorimg: no single image type of %s matches '%s'; its types are:\n", outputName, args.type);
    print_type_list(stderr, &save);
    free(save.data);
    IMG_ImageDestroy(image);
    return EXIT_USAGE;
  }

  /* The chain, in the order given, on every page; then the page's save parameters. */
  uint32_t toWrite = (outputFlags & IMG_FORMAT_MULTIPAGE) ? pages : 1;
  char saveText[512] = "";
  for (uint32_t p = 0; p < pages && status == EXIT_OK; ++p) {
    HPAGE page = NULL;
    uint32_t before = 0, after = 0;
    IMG_ImageGetPage(image, (int32_t)p, &page);
    IMG_PageGetFormat(page, &before);
    /* A page reduced to 16 colours or fewer is written with 4 bits per pixel
     * (image type 5) unless a later step or --type says otherwise. */
    int32_t preferred = 0;
    for (int i = 0; i < args.opCount && status == EXIT_OK; ++i) {
      uint32_t formatBefore = 0;
      IMG_PageGetFormat(page, &formatBefore);
      char what[96], note[64], prefix[24] = "";
      op_text(&args.ops[i], what, sizeof what);
      if (pages > 1) snprintf(prefix, sizeof prefix, "page %u: ", (unsigned)(p + 1));
      started = now_ms();
      progress->label = kOpLabels[args.ops[i].kind];
      rc = apply_op(page, &args.ops[i], note, sizeof note);
      clear_progress(progress);
      if (RC_FAILED_CODE(rc)) {
        status = failure("cannot", what, rc);
        break;
      }
      uint32_t width = 0, height = 0, format = 0;
      IMG_PageGetSize(page, &width, &height);
      IMG_PageGetFormat(page, &format);
      printf("%s%s%s -> %u x %u %s (%.0f ms)\n", prefix, what, note, (unsigned)width, (unsigned)height, page_format_name(format), now_ms() - started);
      if (format != formatBefore || args.ops[i].kind == OP_REDUCE)
        preferred = args.ops[i].kind == OP_REDUCE && args.ops[i].number <= 16 && format == PF_INDEXED8 ? 5 : 0;
    }
    if (status != EXIT_OK) break;
    IMG_PageGetFormat(page, &after);
    /* An image type read from the file no longer fits a page whose pixel format
     * changed, nor another format: let the output format choose one. */
    int keepType = after == before && (uint32_t)outputFormat == inputFormat;
    rc = set_save_params(page, (uint32_t)outputFormat, &save, args.type ? &type : NULL, preferred, keepType, args.rle, p == 0);
    if (RC_FAILED_CODE(rc)) status = failure("cannot set the save parameters for", outputName, rc);
    else if (p == 0) describe_save_params(page, &save, saveText, sizeof saveText);
  }
  free(save.data);
  if (status != EXIT_OK) {
    IMG_ImageDestroy(image);
    return status;
  }
  if (pages > toWrite) printf("note: %s holds one page; only page 1 is written\n", outputName);

  /* Mode 2: create the file, replacing one that exists. Host note: when writing fails
   * the library removes a file the call created; a file that existed before may be
   * left with a partial result, so a host that must keep it writes elsewhere first. */
  started = now_ms();
  progress->label = "saving";
  rc = IMG_ImageSaveToFileW(image, output.units, 2);
  clear_progress(progress);
  if (RC_FAILED_CODE(rc)) {
    IMG_ImageDestroy(image);
    return failure("cannot write", args.output, rc);
  }
  printf("saved %s: %s, %u page%s (%s), %ld bytes (%.0f ms)\n", args.output, outputName, (unsigned)toWrite, toWrite == 1 ? "" : "s", saveText, file_size(&output),
         now_ms() - started);
  IMG_ImageDestroy(image);
  return EXIT_OK;
}

/* ---- clipboard and printing (Windows) ------------------------------------------------------ */
#ifdef _WIN32
/* Host note: the library opens the clipboard with a window of its own, so a console
 * program needs none; what it puts stays on the clipboard after the program ends. A DIB
 * (with the palette of palette pages) is enough: the system makes a bitmap of it for
 * programs that ask for one. */
static int cmd_copy(const char* path) {
  HPAGE page = NULL;
  ZRESULT rc = load_first_page(path, (int)strlen(path), &page);
  if (RC_FAILED_CODE(rc)) return load_failure(path, rc);
  rc = IMG_PageCopyToClipboard(page, IMG_CLIP_EMPTY | IMG_CLIP_DIB | IMG_CLIP_PALETTE, NULL);
  uint32_t width = 0, height = 0, format = 0;
  IMG_PageGetSize(page, &width, &height);
  IMG_PageGetFormat(page, &format);
  IMG_PageDestroy(page);
  if (RC_FAILED_CODE(rc)) return failure("cannot copy to the clipboard", path, rc);
  printf("copied %s to the clipboard: %u x %u %s\n", path, (unsigned)width, (unsigned)height, page_format_name(format));
  return EXIT_OK;
}

/* Host note: without a list the library tries a DIB, a bitmap, an enhanced metafile,
 * a metafile picture and TIFF data in this order; metafiles become vector pages, which
 * a bitmap file receives rendered at their nominal size. */
static int cmd_paste(const char* path) {
  static WidePath wide;
  if (!wide_path(path, &wide)) return usage_error("file name too long", path);
  const int32_t outputFormat = writable_format_for_path(path);
  if (outputFormat < 0) return usage_error("the extension names no writable format (see 'zorimg formats')", path);
  HPAGE page = NULL;
  ZRESULT rc = IMG_PageCreateFromClipboard(&page, NULL, NULL);
  if (!page) {
    if (rc == RC_NOT_FOUND) fprintf(stderr, "zorimg: the clipboard holds no picture\n");
    return failure("cannot paste from", "the clipboard", RC_FAILED_CODE(rc) ? rc : RC_NOT_FOUND);
  }
  HIMAGE image = NULL;
  rc = IMG_ImageCreateEmpty(&image);
  if (!RC_FAILED_CODE(rc)) rc = IMG_ImageInsertPage(image, 0, page);
  if (RC_FAILED_CODE(rc)) {
    IMG_PageDestroy(page);
    IMG_ImageDestroy(image);
    return failure("cannot keep the page from", "the clipboard", rc);
  }
  uint32_t width = 0, height = 0, format = 0;
  IMG_PageGetSize(page, &width, &height);
  IMG_PageGetFormat(page, &format);
  ParamBlock save;
  load_param_block((uint32_t)outputFormat, 0, &save);
  rc = set_save_params(page, (uint32_t)outputFormat, &save, NULL, 0, 0, 0, 1);
  free(save.data);
  if (!RC_FAILED_CODE(rc)) rc = IMG_ImageSaveToFileW(image, wide.units, 2);
  IMG_ImageDestroy(image);
  if (RC_FAILED_CODE(rc)) return failure("cannot write", path, rc);
  printf("pasted %u x %u %s from the clipboard into %s\n", (unsigned)width, (unsigned)height, page_format_name(format), path);
  return EXIT_OK;
}

/* Host note: IMG_PagePrint takes the destination in the printer's own pixels and leaves
 * the stretching to the printer; a page's size on paper follows from its resolution. */
static int cmd_print(int argc, char** argv) {
  const char *input = NULL, *printerName = NULL, *outputName = NULL;
  int fit = 0;
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--fit") == 0) fit = 1;
    else if (strcmp(argv[i], "--printer") == 0 && i + 1 < argc) printerName = argv[++i];
    else if (strcmp(argv[i], "--output") == 0 && i + 1 < argc) outputName = argv[++i];
    else if (strcmp(argv[i], "--printer") == 0 || strcmp(argv[i], "--output") == 0) return usage_error("missing value after", argv[i]);
    else if (!input && strncmp(argv[i], "--", 2) != 0) input = argv[i];
    else return usage_error("unexpected argument", argv[i]);
  }
  if (!input) return usage_error("print needs a file", NULL);
  static WidePath printer, output;
  DWORD size = MAX_PATH_UNITS;
  if (printerName ? !wide_path(printerName, &printer) : !GetDefaultPrinterW((wchar_t*)printer.units, &size)) {
    fprintf(stderr, "zorimg: %s\n", printerName ? "printer name too long" : "there is no default printer; name one with --printer");
    return printerName ? EXIT_USAGE : EXIT_FAILED;
  }
  if (outputName && !wide_path(outputName, &output)) return usage_error("file name too long", outputName);
  HPAGE page = NULL;
  ZRESULT rc = load_first_page(input, (int)strlen(input), &page);
  if (RC_FAILED_CODE(rc)) return load_failure(input, rc);
  HDC dc = CreateDCW(NULL, (const wchar_t*)printer.units, NULL, NULL);
  if (!dc) {
    IMG_PageDestroy(page);
    fprintf(stderr, "zorimg: cannot open the printer %s (Windows error %lu)\n", printerName ? printerName : "(default)", (unsigned long)GetLastError());
    return EXIT_FAILED;
  }
  uint32_t width = 0, height = 0, dpiX = 0, dpiY = 0;
  IMG_PageGetSize(page, &width, &height);
  IMG_PageGetDPI(page, &dpiX, &dpiY);
  if (dpiX < 2) dpiX = 72;
  if (dpiY < 2) dpiY = 72;
  const double areaW = GetDeviceCaps(dc, HORZRES), areaH = GetDeviceCaps(dc, VERTRES);
  double w = (double)width * GetDeviceCaps(dc, LOGPIXELSX) / dpiX, h = (double)height * GetDeviceCaps(dc, LOGPIXELSY) / dpiY;
  double x = 0, y = 0;
  if (fit) {
    const double k = fmin(areaW / w, areaH / h);
    w *= k, h *= k;
    x = (areaW - w) / 2, y = (areaH - h) / 2;
  }
  const ZB_RECT dst = {(int32_t)x, (int32_t)y, (int32_t)(x + w), (int32_t)(y + h)};
  DOCINFOW doc = {sizeof doc, L"zorimg", outputName ? (const wchar_t*)output.units : NULL, NULL, 0};
  double started = now_ms();
  int status = EXIT_OK;
  if (StartDocW(dc, &doc) <= 0 || StartPage(dc) <= 0) {
    fprintf(stderr, "zorimg: the printer refused the job (Windows error %lu)\n", (unsigned long)GetLastError());
    status = EXIT_FAILED;
  } else {
    rc = IMG_PagePrint(page, dc, &dst, NULL, 0);
    if (RC_FAILED_CODE(rc)) {
      AbortDoc(dc);
      status = failure("cannot print", input, rc);
    } else {
      EndPage(dc);
      EndDoc(dc);
      printf("printed %s (%u x %u) onto %d x %d printer pixels at %d, %d (%.0f ms)\n", input, (unsigned)width, (unsigned)height, (int)(dst.right - dst.left),
             (int)(dst.bottom - dst.top), (int)dst.left, (int)dst.top, now_ms() - started);
    }
  }
  DeleteDC(dc);
  IMG_PageDestroy(page);
  return status;
}

static int cmd_windows(const char* command, int argc, char** argv) {
  if (strcmp(command, "print") == 0) return cmd_print(argc, argv);
  if (argc != 1 || strncmp(argv[0], "--", 2) == 0) return usage_error(strcmp(command, "copy") == 0 ? "copy needs one file" : "paste needs one output file", NULL);
  return strcmp(command, "copy") == 0 ? cmd_copy(argv[0]) : cmd_paste(argv[0]);
}
#else
static int cmd_windows(const char* command, int argc, char** argv) {
  (void)argc, (void)argv;
  fprintf(stderr, "zorimg: %s needs Windows: the clipboard and printers are Windows facilities\n", command);
  return EXIT_FAILED;
}
#endif

static int run(int argc, char** argv) {
  Progress progress = {NULL, 0, 0, -1};
  /* A bar only where someone watches it, unless asked for with --progress. */
  progress.enabled = zorimg_isatty(zorimg_fileno(stderr));
  if (argc < 2) {
    fputs(kUsage, stderr);
    return EXIT_USAGE;
  }
  const char* command = argv[1];
  if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0 || strcmp(command, "help") == 0) {
    fputs(kUsage, stdout);
    return EXIT_OK;
  }
  if (strcmp(command, "formats") == 0) return argc == 2 ? cmd_formats() : usage_error("formats takes no arguments", NULL);
  if (strcmp(command, "info") == 0) {
    const char* path = NULL;
    for (int i = 2; i < argc; ++i) {
      if (strcmp(argv[i], "--progress") == 0) progress.enabled = 1;
      else if (!path && strncmp(argv[i], "--", 2) != 0) path = argv[i];
      else return usage_error("unexpected argument", argv[i]);
    }
    if (!path) return usage_error("info needs a file", NULL);
    return cmd_info(path, &progress);
  }
  if (strcmp(command, "convert") == 0) return cmd_convert(argc - 2, argv + 2, &progress);
  if (strcmp(command, "stats") == 0) return cmd_stats(argc - 2, argv + 2, &progress);
  if (strcmp(command, "copy") == 0 || strcmp(command, "paste") == 0 || strcmp(command, "print") == 0) return cmd_windows(command, argc - 2, argv + 2);
  return usage_error("unknown command", command);
}

#ifdef _WIN32
/* Windows hands the command line over as UTF-16: take it as such (built with
 * -municode) and run on its UTF-8 form, so that every file name survives. */
int wmain(int argc, wchar_t** wargv) {
  char** argv = (char**)calloc((size_t)argc + 1, sizeof *argv);
  if (!argv) return EXIT_FAILED;
  for (int i = 0; i < argc; ++i) {
    size_t length = wcslen(wargv[i]);
    argv[i] = (char*)malloc(length * 3 + 1);
    if (!argv[i]) return EXIT_FAILED;
    utf16_to_utf8((const uint16_t*)wargv[i], length, argv[i], length * 3 + 1);
  }
  int status = run(argc, argv);
  for (int i = 0; i < argc; ++i) free(argv[i]);
  free(argv);
  return status;
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
