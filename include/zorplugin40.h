/*
 * zorplugin40.h - the format module interface of zorlib40 (the plug-in SDK).
 *
 * A format module describes one or more file formats to the library's format registry.
 * Two modules are built in (the bitmap module and the metafile module); any number of
 * plug-in libraries are found beside zorlib40:
 *
 *   Windows: files matching "zorpi*.dll" in the folder of zorlib40.dll
 *   Linux:   files matching "libzorpi*.so" in the folder of libzorlib40 / zorlib40.so
 *
 * The name "zorpixmf" (any letter case; "libzorpixmf.so" on Linux) is reserved for the
 * built-in metafile family and is never loaded. A plug-in is loaded by its full path only
 * and must export, undecorated and with C linkage:
 *
 *   ZRESULT ZB_CALL fmt_GetDllInfo(FormatModule* module, uint32_t reserved);
 *
 * The library zeroes a FormatModule, sets size = 72 and module = the library handle and
 * calls fmt_GetDllInfo(record, 0). The plug-in fills version (at least
 * ZORPI_INTERFACE_VERSION), formatCount (not 0), describe (required) and optionally
 * moduleData, init and done. A negative result, a lower version, no formats or no
 * describe makes the library unload the plug-in. For each format index the library then
 * allocates a zeroed FormatEntry (size 96), FormatHandlers (size 104) and
 * VectorPageHandlers (size 80) and calls describe(index, entry, handlers, pageHandlers).
 * A format is kept when describe succeeds, fillParams is set, the format is readable or
 * writable (see the FMT_FLAG_ values, which the library computes from the handlers), and
 * the VectorPageHandlers' release and clone are both set or both empty.
 *
 * When plug-ins are loaded: not while zorlib40 itself is being loaded (the system's
 * loader lock is held then), but once, at the first call that needs the format list
 * (IMG_GetSupportedFormatsCount, a load or a save, ...), on that call's thread. So
 * fmt_GetDllInfo, init and describe may start and wait for threads, initialise COM or
 * load further libraries; they must not call zorlib40's exports. done runs when
 * zorlib40 is unloaded while the process goes on; when a Windows process ends, done is
 * not called and the system unloads the plug-in (its threads are gone by then).
 *
 * Everything here crosses a DLL and possibly a compiler boundary (mingw g++ and MSVC,
 * C and C++): plain records with explicit padding and fixed offsets (asserted below),
 * fixed-width types, no exceptions thrown through a handler, no STL types. Memory that a
 * module hands to the library (parameter values, operation lists, handles) comes from
 * the base runtime's MKallocI and is freed with MKfree, in whichever module.
 *
 * Streams are zorbase40's DSIO, pixel stores its DFrameBuffer, progress its DCallback:
 * a handler reports progress with zb_Cb_Start / zb_Cb_Tick / zb_Cb_Finish on the
 * DCallback_ it receives and stops when zb_Cb_Tick returns 0 (the library sets that
 * callback up over its own cascade of phases).
 */
#ifndef ZORPLUGIN40_H
#define ZORPLUGIN40_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "zorbase40.h"

#define ZORPI_CAT2(a, b) a##b
#define ZORPI_CAT(a, b) ZORPI_CAT2(a, b)
#ifdef __cplusplus
#define ZORPI_STATIC_ASSERT(c, m) static_assert(c, m)
#define ZORPI_INLINE inline
#elif defined(_MSC_VER) && !defined(__clang__)
/* MSVC's C compiler: _Static_assert only with /std:c11, inline spelt __inline. */
#define ZORPI_STATIC_ASSERT(c, m) typedef char ZORPI_CAT(zorpi_layout_check_, __LINE__)[(c) ? 1 : -1]
#define ZORPI_INLINE static __inline
#else
#define ZORPI_STATIC_ASSERT(c, m) _Static_assert(c, m)
#define ZORPI_INLINE static inline
#endif

/* How a plug-in exports its entry point. */
#ifdef _WIN32
#define ZORPI_EXPORT ZB_EXTERN_C __declspec(dllexport)
#else
#define ZORPI_EXPORT ZB_EXTERN_C __attribute__((visibility("default")))
#endif

#define ZORPI_INTERFACE_VERSION 0x30001u
#define ZORPI_ENTRY_POINT "fmt_GetDllInfo"

#define ZORPI_MODULE_SIZE 72u
#define ZORPI_ENTRY_SIZE 96u
#define ZORPI_HANDLERS_SIZE 104u
#define ZORPI_VECTOR_HANDLERS_SIZE 80u

/* FormatEntry.flags, computed by the library from the handlers; other bits pass through
 * from the module. */
#define FMT_FLAG_READ 0x10u /* decodePage or decodeAll */
#define FMT_FLAG_WRITE 0x20u /* prepareSave and (save or insertPages), saveKind 1..24 or 0x8000 */
#define FMT_FLAG_VECTOR 0x100u /* VectorPageHandlers release and clone */
#define FMT_FLAG_DELETE_PAGES 0x100000u /* deletePages */
#define FMT_FLAG_MOVE_PAGES 0x200000u /* movePages */
#define FMT_FLAG_INSERT_PAGES 0x400000u /* insertPages and writable */
#define FMT_FLAG_MULTIPAGE 0x800000u /* decodeAll, insertPages, deletePages or movePages */
#define FMT_FLAGS_COMPUTED (FMT_FLAG_READ | FMT_FLAG_WRITE | FMT_FLAG_VECTOR | FMT_FLAG_DELETE_PAGES | FMT_FLAG_MOVE_PAGES | FMT_FLAG_INSERT_PAGES | FMT_FLAG_MULTIPAGE)

/* create() modes */
#define FMT_CREATE_READ 1u
#define FMT_CREATE_WRITE 2u

/* probe() answers: 1 certainly this format, 2 likely, 3 possibly (tried last); anything
 * else: not this format. */
#define FMT_PROBE_CERTAIN 1
#define FMT_PROBE_LIKELY 2
#define FMT_PROBE_POSSIBLE 3
#define FMT_PROBE_NO 4

/* A prepareSave flag word of this value asks the library to convert the whole page at
 * once into a pixel store attached to the target content (target->frameBuffer), instead
 * of handing rows out one after the other; stored bottom row first when the page's hint
 * list holds FMT_OP_MIRROR_VERTICAL (8).
 *
 * How a save reaches a module: the library gives prepareSave one target content per page
 * (a copy of the page content with its own parameter list, corrected against the
 * format's save parameters; no pixel store), an empty hint list per page and a zeroed
 * flag word per page. prepareSave sets each target's format (a PageFormat), bitmapInfo
 * (size as the page's, bit count) and, for palette targets, the palette and its count
 * (biClrUsed): a fixed palette with hint FMT_HINT_PALETTE_MODE 0, or only the count for
 * a palette the library computes; FMT_HINT_DITHER_MODE 1 asks for Floyd-Steinberg
 * diffusion (none without it). Before save or insertPages runs, the library writes the
 * palette it settled on (and its count) back into each target, so the module writes
 * target->palette. Rows arrive through the FormatRowSource below, in the target's form. */
#define FMT_SAVE_WHOLE_PAGE 0x0203FFFFu

/* ------------------------------------------------------------------------------------
 * Format parameters: the list a page carries (pageContent.params). Entries are kept
 * sorted by key (ascending unsigned), so lookups are binary searches. Owned values
 * (strings, byte blocks) come from MKallocI.
 * ------------------------------------------------------------------------------------ */
#define FMT_PARAM_STRING 2u /* value: pointer to an owned DStringW_ (MKallocI'd record) */
#define FMT_PARAM_LONG 4u /* value: int32 in the first four bytes */
#define FMT_PARAM_DOUBLE 5u /* value: double in the first eight bytes */
#define FMT_PARAM_UNKNOWN 11u /* value: u32 byte count, then (at +8) an owned byte block */

#define ZORPI_FOURCC(a, b, c, d) (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))
#define FMT_KEY_FORMAT ZORPI_FOURCC('F', 'M', 'T', ' ')
#define FMT_KEY_DPIX ZORPI_FOURCC('D', 'P', 'I', 'X')
#define FMT_KEY_DPIY ZORPI_FOURCC('D', 'P', 'I', 'Y')
#define FMT_KEY_IMAGE_TYPE ZORPI_FOURCC('I', 'T', 'Y', 'P')

typedef struct FormatParamEntry {
  uint32_t key; /* 0 */
  uint32_t type; /* 4: FMT_PARAM_ */
  union {
    int32_t longValue;
    double doubleValue;
    DStringW_* stringValue;
    struct {
      uint32_t count;
      uint32_t reserved;
      uint8_t* bytes;
    } unknown;
  } value; /* 8 */
} FormatParamEntry;

typedef struct FormatParamList {
  FormatParamEntry* entries; /* 0: MKallocI block */
  uint64_t count; /* 8 */
  uint64_t capacity; /* 16 */
} FormatParamList;

/* ------------------------------------------------------------------------------------
 * Post-decode operations and conversion hints: lists of 16-byte entries.
 * ------------------------------------------------------------------------------------ */
/* Post-decode operation codes a decoder may append for a page. */
#define FMT_OP_SWAP_CHANNELS_0 0u /* 0..5: the six channel orders of IMG_PageSwapChannels */
#define FMT_OP_INVERT 6u
#define FMT_OP_MIRROR_HORIZONTAL 7u /* left to right */
#define FMT_OP_MIRROR_VERTICAL 8u /* top to bottom */
#define FMT_OP_HALF_TURN 9u
#define FMT_OP_QUARTER_TURN_2 10u /* IMG_PageRotate direction 2 */
#define FMT_OP_QUARTER_TURN_0 11u /* IMG_PageRotate direction 0 */
#define FMT_OP_GAMMA 12u /* doubleValue: the gamma of all three channels */
/* Conversion hints a prepareSave may append for a page. */
#define FMT_HINT_SWAP_RED_BLUE 2u
#define FMT_HINT_PALETTE_MODE 13u /* longValue */
#define FMT_HINT_DITHER_MODE 14u /* longValue */

typedef struct FormatOperation {
  uint32_t code; /* 0 */
  uint32_t reserved; /* 4 */
  union {
    int32_t longValue;
    double doubleValue;
  } value; /* 8 */
} FormatOperation;

/* A growable list of operations or hints; entries from MKallocI/MKreallocI. */
typedef struct FormatOperationList {
  FormatOperation* entries; /* 0 */
  uint64_t count; /* 8 */
  uint64_t capacity; /* 16 */
} FormatOperationList;

/* ------------------------------------------------------------------------------------
 * pageContent: the part of a page record that modules read and write, starting at the
 * page's format field. Bytes marked reserved belong to the library: leave them alone.
 * ------------------------------------------------------------------------------------ */
typedef struct ZORPI_BITMAPINFOHEADER {
  uint32_t biSize; /* 0 */
  int32_t biWidth; /* 4 */
  int32_t biHeight; /* 8: positive */
  uint16_t biPlanes; /* 12 */
  uint16_t biBitCount; /* 14 */
  uint32_t biCompression; /* 16 */
  uint32_t biSizeImage; /* 20 */
  int32_t biXPelsPerMeter; /* 24 */
  int32_t biYPelsPerMeter; /* 28 */
  uint32_t biClrUsed; /* 32: palette count */
  uint32_t biClrImportant; /* 36 */
} ZORPI_BITMAPINFOHEADER;

struct VectorPageHandlers;

typedef struct PageContent {
  uint32_t format; /* 0: PageFormat (1..6, 0x8000) */
  int32_t sourceIndex; /* 4: -1 decoded, >= 0 the page's index in its file */
  FormatParamList* params; /* 8 */
  ZORPI_BITMAPINFOHEADER bitmapInfo; /* 16: width 20, height 24, bit count 30, palette count 48 */
  uint32_t palette[256]; /* 56: RGBQUAD entries */
  uint32_t bgColor; /* 1080 */
  uint32_t transparentColor; /* 1084 */
  DFrameBuffer_* frameBuffer; /* 1088: the pixel store (made by the library before decoding) */
  uint64_t reserved1[2]; /* 1096 */
  void* emf; /* 1112: HENHMETAFILE of a vector page */
  uint32_t moduleValue; /* 1120: the module's own; copied when a page is cloned */
  uint32_t changeFlags; /* 1124: 1 pixels changed, 2 size or format changed */
  uint64_t reserved2; /* 1128 */
  const struct VectorPageHandlers* vectorHandlers; /* 1136 */
} PageContent;

/* ------------------------------------------------------------------------------------
 * Save row sources: the save and insertPages handlers receive one per page. Each call of
 * nextRow converts the next row of the page (top row first) into the target content's
 * form and points *row at it (target bits per pixel * width, rounded up to bytes); the
 * row stays valid until the next call. A negative result stops the save.
 * ------------------------------------------------------------------------------------ */
typedef struct FormatRowSource {
  void* context;
  ZRESULT(ZB_CALL* nextRow)(void* context, const uint8_t** row);
} FormatRowSource;

/* ------------------------------------------------------------------------------------
 * The records
 * ------------------------------------------------------------------------------------ */
struct FormatModule;
struct FormatEntry;
struct FormatHandlers;

typedef ZRESULT(ZB_CALL* FMT_GETDLLINFO_FN)(struct FormatModule* module, uint32_t reserved);

/* Pairs of the read and write format tables. readFormats: (PageFormat, image type to
 * save such a page with); writeFormats: (image type the format cannot write, image type
 * to use instead). */
typedef struct FormatTypePair {
  uint32_t from;
  uint32_t to;
} FormatTypePair;

typedef struct FormatModule {
  uint32_t size; /* 0: 72, set by the library; reject a smaller value */
  uint32_t version; /* 4: at least ZORPI_INTERFACE_VERSION */
  uint32_t reserved0; /* 8 */
  uint32_t formatCount; /* 12: not 0 */
  uint64_t moduleData; /* 16: the module's own */
  uint64_t reserved1; /* 24: 0 */
  void* module; /* 32: library handle, set by the library (null for built-in modules) */
  uint64_t reserved2; /* 40 */
  ZRESULT(ZB_CALL* init)(struct FormatModule* module); /* 48: optional; negative rejects */
  ZRESULT(ZB_CALL* done)(struct FormatModule* module); /* 56: optional, at teardown */
  ZRESULT(ZB_CALL* describe)(uint32_t formatIndex, struct FormatEntry* entry, struct FormatHandlers* handlers, struct VectorPageHandlers* pageHandlers); /* 64 */
} FormatModule;

/* fillParams(buffer, size, forOpening, entry): writes the format's open (forOpening != 0)
 * or save (0) parameter descriptions into buffer (size bytes) as the block that the
 * codec library's Fill_FormatParameters makes from the format's static table (a 32-bit
 * count and the block size, then the descriptions; zorcodec40.h). Returns the number of
 * bytes they need (also when buffer is null), or a negative ResultCode. A format without
 * parameters returns an empty block (Fill_FormatParameters with a count of 0); a block
 * of just the 4-byte count 0 is accepted as well. */
typedef int32_t(ZB_CALL* FMT_FILLPARAMS_FN)(void* buffer, uint32_t size, uint32_t forOpening, const struct FormatEntry* entry);

typedef struct FormatEntry {
  uint32_t size; /* 0: 96 */
  uint32_t id; /* 4: four-character id, e.g. 0x424D5020 'BMP ' */
  uint32_t flags; /* 8: FMT_FLAG_, computed by the library */
  uint32_t reserved0; /* 12 */
  const zb_wchar* name; /* 16: "BMP - Windows Bitmap" */
  const zb_wchar* extensions; /* 24: "*.bmp;*.dib;*.rle" */
  const zb_wchar* description; /* 32: "Windows Bitmap Files" */
  const zb_wchar* mimeType; /* 40: "image/bmp" */
  uint32_t readFormatsCount; /* 48 */
  uint32_t reserved1; /* 52 */
  const FormatTypePair* readFormats; /* 56 */
  uint32_t writeFormatsCount; /* 64 */
  uint32_t reserved2; /* 68 */
  const FormatTypePair* writeFormats; /* 72 */
  uint32_t saveKind; /* 80: image type used when no other applies; 1..24 or 0x8000 to write */
  uint32_t reserved3; /* 84 */
  FMT_FILLPARAMS_FN fillParams; /* 88: required */
} FormatEntry;

/* Format handlers. Every slot but create is optional; which are set decides the
 * capability flags. `handle` is what create returned. */
typedef struct FormatHandlers {
  uint32_t size; /* 0: 104 */
  uint32_t reserved0; /* 4 */
  /* 8: 1..3 = candidate (1 most certain); the stream is at 0 */
  int32_t(ZB_CALL* probe)(DSIO_* stream);
  /* 16: mode FMT_CREATE_READ or FMT_CREATE_WRITE */
  ZRESULT(ZB_CALL* create)(uint32_t mode, void** handle);
  /* 24 */
  ZRESULT(ZB_CALL* close)(void* handle);
  /* 32: reads the file's structure */
  ZRESULT(ZB_CALL* open)(void* handle, DSIO_* stream, uint32_t* pageCount);
  /* 40: fills a page's format, size, palette and parameters, no pixels */
  ZRESULT(ZB_CALL* readPageInfo)(void* handle, uint32_t pageIndex, DSIO_* stream, PageContent* page);
  /* 48: fills page->frameBuffer; may append post-decode operations */
  ZRESULT(ZB_CALL* decodePage)(void* handle, uint32_t pageIndex, DSIO_* stream, PageContent* page, FormatOperationList* operations, DCallback_* progress);
  /* 56: decodes every page in one call */
  ZRESULT(ZB_CALL* decodeAll)(void* handle, uint32_t pageCount, DSIO_* stream, PageContent* const* pages, FormatOperationList* const* operations, DCallback_* progress);
  /* 64: sets each target's format, bit count, palette and hints; flags[i] may be set
   * to FMT_SAVE_WHOLE_PAGE */
  ZRESULT(ZB_CALL* prepareSave)(uint32_t pageCount, PageContent* const* pages, PageContent* const* targets, FormatOperationList* const* hints, uint32_t* flags);
  /* 72: writes a new file */
  ZRESULT(ZB_CALL* save)(void* handle, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t pageCount, DCallback_* progress);
  /* 80: inserts pages before `position` of an existing file */
  ZRESULT(ZB_CALL* insertPages)(void* handle, uint32_t position, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t pageCount, DCallback_* progress);
  /* 88 */
  ZRESULT(ZB_CALL* deletePages)(void* handle, uint32_t first, uint32_t count, DSIO_* stream, DCallback_* progress);
  /* 96: moves `count` pages starting at `first` before page `target` */
  ZRESULT(ZB_CALL* movePages)(void* handle, uint32_t first, uint32_t count, uint32_t target, DSIO_* stream, DCallback_* progress);
} FormatHandlers;

/* Handlers of vector pages (metafile formats). The registry only checks that release
 * and clone are both set or both empty. dc is an HDC, metafile an HENHMETAFILE. */
typedef struct VectorPageHandlers {
  uint32_t size; /* 0: 80 */
  uint32_t reserved0; /* 4 */
  ZRESULT(ZB_CALL* release)(PageContent* page); /* 8 */
  ZRESULT(ZB_CALL* clone)(const PageContent* source, PageContent* target); /* 16 */
  ZRESULT(ZB_CALL* scale)(PageContent* page, uint32_t width, uint32_t height, uint32_t method); /* 24 */
  ZRESULT(ZB_CALL* getMetafile)(PageContent* page, void** metafile); /* 32 */
  ZRESULT(ZB_CALL* reserved5)(PageContent* page, void* a, void* b, void* c, void* d); /* 40 */
  ZRESULT(ZB_CALL* renderColor)(PageContent* page, PageContent* target, uint32_t background, DCallback_* progress); /* 48 */
  ZRESULT(ZB_CALL* renderAlpha)(PageContent* page, PageContent* target, uint32_t background, DCallback_* progress); /* 56 */
  ZRESULT(ZB_CALL* playToDC)(PageContent* page, void* dc, const ZB_RECT* dst, double left, double top, double right, double bottom); /* 64 */
  ZRESULT(ZB_CALL* renderBilevel)(PageContent* page, PageContent* target, uint32_t background, DCallback_* progress); /* 72 */
} VectorPageHandlers;

/* ------------------------------------------------------------------------------------
 * Helpers for modules (inline: they use only zorbase40).
 * ------------------------------------------------------------------------------------ */

/* Index of key in the list, or -(insertion point) - 1 when absent. */
ZORPI_INLINE int64_t zorpi_ParamIndex(const FormatParamList* list, uint32_t key) {
  uint64_t lo = 0, hi = list ? list->count : 0;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    uint32_t k = list->entries[mid].key;
    if (k == key) return (int64_t)mid;
    if (k < key) lo = mid + 1;
    else hi = mid;
  }
  return -(int64_t)lo - 1;
}

ZORPI_INLINE const FormatParamEntry* zorpi_ParamFind(const FormatParamList* list, uint32_t key) {
  int64_t i = zorpi_ParamIndex(list, key);
  return i >= 0 ? &list->entries[i] : (const FormatParamEntry*)0;
}

/* 1 when the entry exists with type FMT_PARAM_LONG. */
ZORPI_INLINE int zorpi_ParamGetLong(const FormatParamList* list, uint32_t key, int32_t* value) {
  const FormatParamEntry* e = zorpi_ParamFind(list, key);
  if (!e || e->type != FMT_PARAM_LONG) return 0;
  if (value) *value = e->value.longValue;
  return 1;
}

/* Releases what an entry owns (strings, byte blocks). */
ZORPI_INLINE void zorpi_ParamReleaseValue(FormatParamEntry* e) {
  if (e->type == FMT_PARAM_STRING && e->value.stringValue) {
    zb_StrW_Empty(e->value.stringValue);
    MKfree(e->value.stringValue);
  } else if (e->type == FMT_PARAM_UNKNOWN) {
    MKfree(e->value.unknown.bytes);
  }
  memset(&e->value, 0, sizeof e->value);
}

/* The entry for key, inserted empty (type 0) when absent; null when memory is short. */
ZORPI_INLINE FormatParamEntry* zorpi_ParamSlot(FormatParamList* list, uint32_t key) {
  int64_t i = zorpi_ParamIndex(list, key);
  uint64_t at;
  if (i >= 0) return &list->entries[i];
  at = (uint64_t)(-(i + 1));
  if (list->count == list->capacity) {
    uint64_t capacity = list->capacity ? list->capacity * 2 : 8;
    FormatParamEntry* grown = (FormatParamEntry*)MKreallocI(list->entries, (size_t)(capacity * sizeof(FormatParamEntry)), 255);
    if (!grown) return (FormatParamEntry*)0;
    list->entries = grown;
    list->capacity = capacity;
  }
  memmove(list->entries + at + 1, list->entries + at, (size_t)((list->count - at) * sizeof(FormatParamEntry)));
  memset(&list->entries[at], 0, sizeof(FormatParamEntry));
  list->entries[at].key = key;
  list->count++;
  return &list->entries[at];
}

/* Insert or replace a long value. RC_OK or ZB_RC_OUT_OF_MEMORY. */
ZORPI_INLINE ZRESULT zorpi_ParamSetLong(FormatParamList* list, uint32_t key, int32_t value) {
  FormatParamEntry* e = zorpi_ParamSlot(list, key);
  if (!e) return ZB_RC_OUT_OF_MEMORY;
  zorpi_ParamReleaseValue(e);
  e->type = FMT_PARAM_LONG;
  e->value.longValue = value;
  return ZB_RC_OK;
}

ZORPI_INLINE ZRESULT zorpi_ParamSetDouble(FormatParamList* list, uint32_t key, double value) {
  FormatParamEntry* e = zorpi_ParamSlot(list, key);
  if (!e) return ZB_RC_OUT_OF_MEMORY;
  zorpi_ParamReleaseValue(e);
  e->type = FMT_PARAM_DOUBLE;
  e->value.doubleValue = value;
  return ZB_RC_OK;
}

/* Appends an operation or hint. RC_OK or ZB_RC_OUT_OF_MEMORY. */
ZORPI_INLINE ZRESULT zorpi_OperationAppend(FormatOperationList* list, uint32_t code, int32_t longValue, double doubleValue, int isDouble) {
  FormatOperation* op;
  if (list->count == list->capacity) {
    uint64_t capacity = list->capacity ? list->capacity * 2 : 4;
    FormatOperation* grown = (FormatOperation*)MKreallocI(list->entries, (size_t)(capacity * sizeof(FormatOperation)), 255);
    if (!grown) return ZB_RC_OUT_OF_MEMORY;
    list->entries = grown;
    list->capacity = capacity;
  }
  op = &list->entries[list->count++];
  memset(op, 0, sizeof *op);
  op->code = code;
  if (isDouble) op->value.doubleValue = doubleValue;
  else op->value.longValue = longValue;
  return ZB_RC_OK;
}

/* ------------------------------------------------------------------------------------
 * Layout checks: what a module of another compiler sees.
 * ------------------------------------------------------------------------------------ */
ZORPI_STATIC_ASSERT(sizeof(FormatParamEntry) == 24, "parameter entry");
ZORPI_STATIC_ASSERT(offsetof(FormatParamEntry, value) == 8, "parameter value");
ZORPI_STATIC_ASSERT(sizeof(FormatParamList) == 24, "parameter list");
ZORPI_STATIC_ASSERT(sizeof(FormatOperation) == 16, "operation entry");
ZORPI_STATIC_ASSERT(sizeof(FormatOperationList) == 24, "operation list");
ZORPI_STATIC_ASSERT(sizeof(ZORPI_BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER");
ZORPI_STATIC_ASSERT(sizeof(FormatRowSource) == 16, "row source");
ZORPI_STATIC_ASSERT(sizeof(FormatTypePair) == 8, "type pair");

ZORPI_STATIC_ASSERT(offsetof(PageContent, format) == 0, "pageContent.format");
ZORPI_STATIC_ASSERT(offsetof(PageContent, sourceIndex) == 4, "pageContent.sourceIndex");
ZORPI_STATIC_ASSERT(offsetof(PageContent, params) == 8, "pageContent.params");
ZORPI_STATIC_ASSERT(offsetof(PageContent, bitmapInfo) == 16, "pageContent.bitmapInfo");
ZORPI_STATIC_ASSERT(offsetof(PageContent, bitmapInfo) + offsetof(ZORPI_BITMAPINFOHEADER, biWidth) == 20, "width");
ZORPI_STATIC_ASSERT(offsetof(PageContent, bitmapInfo) + offsetof(ZORPI_BITMAPINFOHEADER, biHeight) == 24, "height");
ZORPI_STATIC_ASSERT(offsetof(PageContent, bitmapInfo) + offsetof(ZORPI_BITMAPINFOHEADER, biPlanes) == 28, "planes");
ZORPI_STATIC_ASSERT(offsetof(PageContent, bitmapInfo) + offsetof(ZORPI_BITMAPINFOHEADER, biBitCount) == 30, "bit count");
ZORPI_STATIC_ASSERT(offsetof(PageContent, bitmapInfo) + offsetof(ZORPI_BITMAPINFOHEADER, biCompression) == 32, "compression");
ZORPI_STATIC_ASSERT(offsetof(PageContent, bitmapInfo) + offsetof(ZORPI_BITMAPINFOHEADER, biSizeImage) == 36, "image size");
ZORPI_STATIC_ASSERT(offsetof(PageContent, bitmapInfo) + offsetof(ZORPI_BITMAPINFOHEADER, biXPelsPerMeter) == 40, "x ppm");
ZORPI_STATIC_ASSERT(offsetof(PageContent, bitmapInfo) + offsetof(ZORPI_BITMAPINFOHEADER, biYPelsPerMeter) == 44, "y ppm");
ZORPI_STATIC_ASSERT(offsetof(PageContent, bitmapInfo) + offsetof(ZORPI_BITMAPINFOHEADER, biClrUsed) == 48, "palette count");
ZORPI_STATIC_ASSERT(offsetof(PageContent, bitmapInfo) + offsetof(ZORPI_BITMAPINFOHEADER, biClrImportant) == 52, "colours important");
ZORPI_STATIC_ASSERT(offsetof(PageContent, palette) == 56, "pageContent.palette");
ZORPI_STATIC_ASSERT(offsetof(PageContent, bgColor) == 1080, "pageContent.bgColor");
ZORPI_STATIC_ASSERT(offsetof(PageContent, transparentColor) == 1084, "pageContent.transparentColor");
ZORPI_STATIC_ASSERT(offsetof(PageContent, frameBuffer) == 1088, "pageContent.frameBuffer");
ZORPI_STATIC_ASSERT(offsetof(PageContent, emf) == 1112, "pageContent.emf");
ZORPI_STATIC_ASSERT(offsetof(PageContent, moduleValue) == 1120, "pageContent.moduleValue");
ZORPI_STATIC_ASSERT(offsetof(PageContent, changeFlags) == 1124, "pageContent.changeFlags");
ZORPI_STATIC_ASSERT(offsetof(PageContent, vectorHandlers) == 1136, "pageContent.vectorHandlers");
ZORPI_STATIC_ASSERT(sizeof(PageContent) == 1144, "pageContent");

ZORPI_STATIC_ASSERT(sizeof(FormatModule) == 72, "FormatModule is 72 bytes");
ZORPI_STATIC_ASSERT(offsetof(FormatModule, formatCount) == 12 && offsetof(FormatModule, moduleData) == 16 && offsetof(FormatModule, reserved1) == 24, "FormatModule layout");
ZORPI_STATIC_ASSERT(offsetof(FormatModule, module) == 32 && offsetof(FormatModule, init) == 48 && offsetof(FormatModule, done) == 56 && offsetof(FormatModule, describe) == 64, "FormatModule layout");
ZORPI_STATIC_ASSERT(sizeof(FormatEntry) == 96, "FormatEntry is 96 bytes");
ZORPI_STATIC_ASSERT(offsetof(FormatEntry, name) == 16 && offsetof(FormatEntry, mimeType) == 40 && offsetof(FormatEntry, readFormats) == 56 && offsetof(FormatEntry, writeFormats) == 72, "FormatEntry layout");
ZORPI_STATIC_ASSERT(offsetof(FormatEntry, saveKind) == 80 && offsetof(FormatEntry, fillParams) == 88, "FormatEntry layout");
ZORPI_STATIC_ASSERT(sizeof(FormatHandlers) == 104, "FormatHandlers is 104 bytes");
ZORPI_STATIC_ASSERT(offsetof(FormatHandlers, probe) == 8 && offsetof(FormatHandlers, decodePage) == 48 && offsetof(FormatHandlers, movePages) == 96, "FormatHandlers slots");
ZORPI_STATIC_ASSERT(sizeof(VectorPageHandlers) == 80, "VectorPageHandlers is 80 bytes");
ZORPI_STATIC_ASSERT(offsetof(VectorPageHandlers, release) == 8 && offsetof(VectorPageHandlers, clone) == 16 && offsetof(VectorPageHandlers, renderBilevel) == 72, "VectorPageHandlers slots");

#endif /* ZORPLUGIN40_H */
