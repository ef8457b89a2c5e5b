/**
 * \file zorplugin40.h
 * \brief The format module interface of zorlib40 (the plug-in SDK): the records a
 *        plug-in fills, the handlers it implements, the page content it reads and
 *        writes, and inline helpers for its parameter and operation lists.
 *
 * \see \ref plugin_guide
 */
#ifndef ZORPLUGIN40_H
#define ZORPLUGIN40_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "zorbase40.h"

/**
 * \defgroup plugin Format plug-ins
 * \brief What a format module gives the library's format registry, and what the
 *        library gives it back.
 *
 * A format module describes one or more file formats. Two modules are built in (the
 * bitmap module and the metafile module); any number of plug-in libraries are found
 * beside zorlib40:
 *
 * - Windows: files matching "zorpi*.dll" in the folder of zorlib40.dll
 * - Linux: files matching "libzorpi*.so" in the folder of libzorlib40 / zorlib40.so
 *
 * The name "zorpixmf" (any letter case; "libzorpixmf.so" on Linux) is reserved for the
 * built-in metafile family and is never loaded. A plug-in is loaded by its full path
 * only and must export, undecorated and with C linkage, fmt_GetDllInfo (FMT_GETDLLINFO_FN).
 *
 * Registration: the library zeroes a FormatModule, sets size = 72 and module = the
 * library handle and calls fmt_GetDllInfo(record, 0). The plug-in fills version (at
 * least ZORPI_INTERFACE_VERSION), formatCount (not 0), describe (required) and
 * optionally moduleData, init and done. A negative result, a lower version, no formats
 * or no describe makes the library unload the plug-in; so does a negative result of
 * init. For each format index the library then allocates a zeroed FormatEntry (size
 * 96), FormatHandlers (size 104) and VectorPageHandlers (size 80) and calls
 * describe(index, entry, handlers, pageHandlers). A format is kept when describe
 * succeeds, fillParams is set, the format is readable or writable (see the FMT_FLAG_
 * values, which the library computes from the handlers), and the VectorPageHandlers'
 * release and clone are both set or both empty. A refused format or module is simply
 * absent from the format list; nothing is reported to the host.
 *
 * When plug-ins are loaded: not while zorlib40 itself is being loaded (the system's
 * loader lock is held then), but once, at the first call that needs the format list
 * (IMG_GetSupportedFormatsCount(), a load or a save, ...), on that call's thread. So
 * fmt_GetDllInfo, init and describe may start and wait for threads, initialise COM or
 * load further libraries; they must not call zorlib40's exports. done runs when
 * zorlib40 is unloaded while the process goes on; when a Windows process ends, done is
 * not called and the system unloads the plug-in (its threads are gone by then).
 *
 * Threads: a handler is called on the thread of the host call that needs it. The
 * library uses an image and its pages on one thread at a time, but different images
 * (and so different open files of a format) may be worked on by different threads at
 * once: keep per-file state in the handle that create returns, not in globals.
 *
 * Everything here crosses a DLL and possibly a compiler boundary (mingw g++ and MSVC,
 * C and C++): plain records with explicit padding and fixed offsets (asserted below),
 * fixed-width types, no exceptions thrown through a handler, no STL types. Memory that
 * a module hands to the library (parameter values, operation lists, handles) comes from
 * the base runtime's MKallocI() and is freed with MKfree(), in whichever module.
 *
 * Streams are zorbase40's DSIO, pixel stores its DFrameBuffer, progress its DCallback_:
 * a handler reports progress with zb_Cb_Start(), zb_Cb_Tick() and zb_Cb_Finish() on the
 * DCallback_ it receives and stops when zb_Cb_Tick() returns 0 (the library sets that
 * callback up over its own cascade of phases).
 *
 * Link a plug-in with zorbase40 and zorcodec40 only (the CMake target zorlib40::plugin).
 * @{
 */

/** \cond INTERNAL */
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

/** \endcond */

/** \brief How a plug-in exports its entry point:
 *  `ZORPI_EXPORT ZRESULT ZB_CALL fmt_GetDllInfo(FormatModule* module, uint32_t reserved)`. */
#ifdef _WIN32
#define ZORPI_EXPORT ZB_EXTERN_C __declspec(dllexport)
#else
#define ZORPI_EXPORT ZB_EXTERN_C __attribute__((visibility("default")))
#endif

/** \name Interface version, entry point and record sizes
 *  @{ */
#define ZORPI_INTERFACE_VERSION 0x30001u /**< the version a module writes into FormatModule::version (at least) */
#define ZORPI_ENTRY_POINT "fmt_GetDllInfo" /**< the entry point's exported name */
#define ZORPI_MODULE_SIZE 72u /**< FormatModule::size */
#define ZORPI_ENTRY_SIZE 96u /**< FormatEntry::size */
#define ZORPI_HANDLERS_SIZE 104u /**< FormatHandlers::size */
#define ZORPI_VECTOR_HANDLERS_SIZE 80u /**< VectorPageHandlers::size */
/** @} */

/** \name Capability flags (FormatEntry::flags)
 *  Computed by the library from the handlers; other bits pass through from the module.
 *  Hosts read them with IMG_GetFormatFlags().
 *  @{ */
#define FMT_FLAG_READ 0x10u /**< readable: decodePage or decodeAll is set */
#define FMT_FLAG_WRITE 0x20u /**< writable: prepareSave and (save or insertPages) are set, and saveKind is 1 .. 24 or 0x8000 */
#define FMT_FLAG_VECTOR 0x100u /**< vector pages: VectorPageHandlers release and clone are set */
#define FMT_FLAG_DELETE_PAGES 0x100000u /**< deletePages is set */
#define FMT_FLAG_MOVE_PAGES 0x200000u /**< movePages is set */
#define FMT_FLAG_INSERT_PAGES 0x400000u /**< insertPages is set and the format is writable */
#define FMT_FLAG_MULTIPAGE 0x800000u /**< multi-page: decodeAll, insertPages, deletePages or movePages is set */
/** \brief Every flag the library computes. */
#define FMT_FLAGS_COMPUTED (FMT_FLAG_READ | FMT_FLAG_WRITE | FMT_FLAG_VECTOR | FMT_FLAG_DELETE_PAGES | FMT_FLAG_MOVE_PAGES | FMT_FLAG_INSERT_PAGES | FMT_FLAG_MULTIPAGE)
/** @} */

/** \name FormatHandlers::create modes
 *  @{ */
#define FMT_CREATE_READ 1u /**< the handle will open a file (load, format detection) */
#define FMT_CREATE_WRITE 2u /**< the handle will write or edit a file (save, insertion, in-file edits) */
/** @} */

/** \name FormatHandlers::probe answers
 *  1 .. 3 make the format a candidate; candidates are tried surest first (registry
 *  order within one answer). Anything else: not this format.
 *  @{ */
#define FMT_PROBE_CERTAIN 1 /**< certainly this format (a signature matched) */
#define FMT_PROBE_LIKELY 2 /**< likely */
#define FMT_PROBE_POSSIBLE 3 /**< possibly (tried last) */
#define FMT_PROBE_NO 4 /**< not this format */
/** @} */

/**
 * \brief A prepareSave flag word of this value asks the library to convert the whole
 *        page at once into a pixel store attached to the target content
 *        (target->frameBuffer), instead of handing rows out one after the other; stored
 *        bottom row first when the page's hint list holds FMT_OP_MIRROR_VERTICAL (8).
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
 * target->palette. Rows arrive through the FormatRowSource below, in the target's form.
 */
#define FMT_SAVE_WHOLE_PAGE 0x0203FFFFu

/** \name Format parameters
 *  The list a page carries (PageContent::params). Entries are kept sorted by key
 *  (ascending unsigned), so lookups are binary searches. Owned values (strings, byte
 *  blocks) come from MKallocI(). Use the zorpi_Param helpers below to read and change
 *  a list.
 *  @{ */
#define FMT_PARAM_STRING 2u /**< value: pointer to an owned DStringW_ (an MKallocI'd record) */
#define FMT_PARAM_LONG 4u /**< value: int32 in the first four bytes */
#define FMT_PARAM_DOUBLE 5u /**< value: double in the first eight bytes */
#define FMT_PARAM_UNKNOWN 11u /**< value: u32 byte count, then (at +8) an owned byte block */

/** \brief A four-character key: ZORPI_FOURCC('F', 'M', 'T', ' ') is 0x464D5420. */
#define ZORPI_FOURCC(a, b, c, d) (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))
#define FMT_KEY_FORMAT ZORPI_FOURCC('F', 'M', 'T', ' ') /**< long: the format's id (FormatEntry::id); readPageInfo sets it */
#define FMT_KEY_DPIX ZORPI_FOURCC('D', 'P', 'I', 'X') /**< long: horizontal resolution, dots per inch */
#define FMT_KEY_DPIY ZORPI_FOURCC('D', 'P', 'I', 'Y') /**< long: vertical resolution, dots per inch */
#define FMT_KEY_IMAGE_TYPE ZORPI_FOURCC('I', 'T', 'Y', 'P') /**< long: the image type the file stores (see IMG_KEY_IMAGE_TYPE) */

/** \brief One parameter of a list (24 bytes). */
typedef struct FormatParamEntry {
  uint32_t key; /**< 0: four-character key */
  uint32_t type; /**< 4: FMT_PARAM_* */
  /** \brief 8: the value, by type. */
  union {
    int32_t longValue; /**< FMT_PARAM_LONG */
    double doubleValue; /**< FMT_PARAM_DOUBLE */
    DStringW_* stringValue; /**< FMT_PARAM_STRING: an owned record */
    /** \brief FMT_PARAM_UNKNOWN: an owned block of bytes. */
    struct {
      uint32_t count; /**< bytes */
      uint32_t reserved; /**< 0 */
      uint8_t* bytes; /**< an MKallocI() block */
    } unknown;
  } value;
} FormatParamEntry;

/** \brief A page's parameter list (24 bytes). */
typedef struct FormatParamList {
  FormatParamEntry* entries; /**< 0: an MKallocI() block, sorted by key */
  uint64_t count; /**< 8: entries in use */
  uint64_t capacity; /**< 16: entries the block holds */
} FormatParamList;
/** @} */

/** \name Post-decode operations and conversion hints
 *  Lists of 16-byte entries. A decoder may append operations that the library applies
 *  to the page, in order, right after decoding (a code the page's format cannot take
 *  ends the step with RC_INVALID_PAGE_FORMAT); prepareSave may append hints for the
 *  conversion into the target form.
 *  @{ */
#define FMT_OP_SWAP_CHANNELS_0 0u /**< 0 .. 5: the six channel orders of IMG_PageSwapChannels() */
#define FMT_OP_INVERT 6u /**< invert the colours (IMG_PageInvert()) */
#define FMT_OP_MIRROR_HORIZONTAL 7u /**< mirror left to right */
#define FMT_OP_MIRROR_VERTICAL 8u /**< mirror top to bottom (a decoder of bottom-up rows may write them as read and ask for this) */
#define FMT_OP_HALF_TURN 9u /**< a half turn */
#define FMT_OP_QUARTER_TURN_2 10u /**< IMG_PageRotate() direction 2 (clockwise) */
#define FMT_OP_QUARTER_TURN_0 11u /**< IMG_PageRotate() direction 0 (counter-clockwise) */
#define FMT_OP_GAMMA 12u /**< doubleValue: the gamma of all three channels; as a hint, gamma-correct the rows of a 24- or 32-bit target */
#define FMT_HINT_SWAP_RED_BLUE 2u /**< hint: rows of a 24- or 32-bit target with red and blue swapped (value ignored) */
#define FMT_HINT_PALETTE_MODE 13u /**< hint, longValue: 0 map onto the target's palette as it is (a fixed palette), 1 let the library compute one */
#define FMT_HINT_DITHER_MODE 14u /**< hint, longValue: 1 Floyd-Steinberg diffusion into a palette target, 0 none */

/** \brief One operation or hint (16 bytes). */
typedef struct FormatOperation {
  uint32_t code; /**< 0: FMT_OP_* or FMT_HINT_* */
  uint32_t reserved; /**< 4: 0 */
  /** \brief 8: the operation's value. */
  union {
    int32_t longValue; /**< for long values */
    double doubleValue; /**< for FMT_OP_GAMMA */
  } value;
} FormatOperation;

/** \brief A growable list of operations or hints; entries from MKallocI() /
 *  MKreallocI() (zorpi_OperationAppend()). */
typedef struct FormatOperationList {
  FormatOperation* entries; /**< 0: the entries */
  uint64_t count; /**< 8: entries in use */
  uint64_t capacity; /**< 16: entries the block holds */
} FormatOperationList;
/** @} */

/** \name Page content
 *  The part of a page record that modules read and write, starting at the page's format
 *  field. Bytes marked reserved belong to the library: leave them alone.
 *  @{ */
/** \brief The layout of a Win32 BITMAPINFOHEADER (40 bytes). */
typedef struct ZORPI_BITMAPINFOHEADER {
  uint32_t biSize; /**< 0: 40 */
  int32_t biWidth; /**< 4: the page's width */
  int32_t biHeight; /**< 8: the page's height, positive */
  uint16_t biPlanes; /**< 12: 1 */
  uint16_t biBitCount; /**< 14: bits per pixel of the page format (1, 8, 8, 16, 24, 32) */
  uint32_t biCompression; /**< 16: 0 */
  uint32_t biSizeImage; /**< 20: 0, or the pixel bytes */
  int32_t biXPelsPerMeter; /**< 24: horizontal resolution */
  int32_t biYPelsPerMeter; /**< 28: vertical resolution */
  uint32_t biClrUsed; /**< 32: the palette count */
  uint32_t biClrImportant; /**< 36: 0 */
} ZORPI_BITMAPINFOHEADER;

struct VectorPageHandlers;

/** \brief What a module sees of a page (1144 bytes from the page's format field). */
typedef struct PageContent {
  uint32_t format; /**< 0: PageFormat (1 .. 6, 0x8000) */
  int32_t sourceIndex; /**< 4: -1 decoded, 0 or more the page's index in its file */
  FormatParamList* params; /**< 8: the page's parameters (never null) */
  ZORPI_BITMAPINFOHEADER bitmapInfo; /**< 16: width at 20, height at 24, bit count at 30, palette count at 48 */
  uint32_t palette[256]; /**< 56: RGBQUAD entries (the gray ramp for gray pages, set by the library) */
  uint32_t bgColor; /**< 1080: background colour, 0xAABBGGRR */
  uint32_t transparentColor; /**< 1084: transparent colour, 0xAABBGGRR (an index in the top byte for palette pages) */
  DFrameBuffer_* frameBuffer; /**< 1088: the pixel store (made by the library before decoding) */
  uint64_t reserved1[2]; /**< 1096: the library's */
  void* emf; /**< 1112: HENHMETAFILE of a vector page */
  uint32_t moduleValue; /**< 1120: the module's own; copied when a page is cloned */
  uint32_t changeFlags; /**< 1124: 1 pixels changed, 2 size or format changed */
  uint64_t reserved2; /**< 1128: the library's */
  const struct VectorPageHandlers* vectorHandlers; /**< 1136: the format's vector handlers */
} PageContent;
/** @} */

/**
 * \brief The rows of a page being saved: the save and insertPages handlers receive one
 *        per page.
 *
 * Each call of nextRow converts the next row of the page (top row first) into the
 * target content's form and points *row at it (target bits per pixel * width, rounded
 * up to bytes); the row stays valid until the next call. A negative result stops the
 * save.
 */
typedef struct FormatRowSource {
  void* context; /**< passed to nextRow */
  /** \brief The next row. \param context The source's context. \param[out] row The
   *  converted row. \return ZB_RC_OK or a failure (RC_CANCELLED among them). */
  ZRESULT(ZB_CALL* nextRow)(void* context, const uint8_t** row);
} FormatRowSource;

/** \name The records
 *  @{ */
struct FormatModule;
struct FormatEntry;
struct FormatHandlers;

/**
 * \brief The plug-in's entry point, exported as "fmt_GetDllInfo" (ZORPI_EXPORT):
 *        fills the module record.
 * \param module A zeroed record with size 72 and module (the library handle) set.
 * \param reserved 0.
 * \return 0 or more to be registered; a negative code refuses the plug-in, which is
 *         then unloaded.
 */
typedef ZRESULT(ZB_CALL* FMT_GETDLLINFO_FN)(struct FormatModule* module, uint32_t reserved);

/** \brief One pair of the image-type tables. readFormats: (PageFormat, image type to
 *  save such a page with); writeFormats: (image type the format cannot write, image
 *  type to use instead). */
typedef struct FormatTypePair {
  uint32_t from; /**< a PageFormat (read table) or an image type (write table) */
  uint32_t to; /**< the image type to use */
} FormatTypePair;

/** \brief The module record (72 bytes), filled by fmt_GetDllInfo. */
typedef struct FormatModule {
  uint32_t size; /**< 0: 72, set by the library; reject a smaller value */
  uint32_t version; /**< 4: at least ZORPI_INTERFACE_VERSION */
  uint32_t reserved0; /**< 8: 0 */
  uint32_t formatCount; /**< 12: formats the module describes, not 0 */
  uint64_t moduleData; /**< 16: the module's own */
  uint64_t reserved1; /**< 24: 0 */
  void* module; /**< 32: library handle, set by the library (null for built-in modules) */
  uint64_t reserved2; /**< 40: 0 */
  /** \brief 48: optional; called once after the checks. \param module This record.
   *  \return 0 or more; a negative code refuses the module. */
  ZRESULT(ZB_CALL* init)(struct FormatModule* module);
  /** \brief 56: optional; called when zorlib40 is unloaded while the process goes on.
   *  \param module This record. \return Ignored. */
  ZRESULT(ZB_CALL* done)(struct FormatModule* module);
  /** \brief 64: required; describes format \p formatIndex in the three zeroed records
   *  (their size words set).
   *  \param formatIndex 0 .. formatCount - 1. \param entry The format's entry.
   *  \param handlers Its handlers. \param pageHandlers Its vector-page handlers.
   *  \return 0 or more to keep the format; a negative code skips it. */
  ZRESULT(ZB_CALL* describe)(uint32_t formatIndex, struct FormatEntry* entry, struct FormatHandlers* handlers, struct VectorPageHandlers* pageHandlers);
} FormatModule;

/**
 * \brief A format's parameter descriptions (FormatEntry::fillParams).
 *
 * Writes the format's open (\p forOpening != 0) or save (0) parameter descriptions
 * into \p buffer as the block that the codec library's Fill_FormatParameters() makes
 * from the format's static table (zorcodec40.h). A format without parameters returns
 * an empty block (Fill_FormatParameters() with a count of 0); a block of just the
 * 4-byte count 0 is accepted as well. The library checks a block
 * (zc::ValidateParamBlock()) before it reads it.
 * \param buffer The block; null asks only for its size.
 * \param size Bytes at \p buffer.
 * \param forOpening Non-zero: the parameters a loaded file reports; 0: the save
 *        parameters.
 * \param entry The format's entry (one function may serve several formats).
 * \return The bytes the block needs (also when \p buffer is null), or a negative code.
 */
typedef int32_t(ZB_CALL* FMT_FILLPARAMS_FN)(void* buffer, uint32_t size, uint32_t forOpening, const struct FormatEntry* entry);

/** \brief One format (96 bytes), filled by describe. Texts must stay valid while the
 *  module is loaded. */
typedef struct FormatEntry {
  uint32_t size; /**< 0: 96 */
  uint32_t id; /**< 4: four-character id, e.g. 0x424D5020 'BMP ' (the pages' 'FMT ') */
  uint32_t flags; /**< 8: FMT_FLAG_*, computed by the library */
  uint32_t reserved0; /**< 12: 0 */
  const zb_wchar* name; /**< 16: "BMP - Windows Bitmap" */
  const zb_wchar* extensions; /**< 24: "*.bmp;*.dib;*.rle" */
  const zb_wchar* description; /**< 32: "Windows Bitmap Files" */
  const zb_wchar* mimeType; /**< 40: "image/bmp" */
  uint32_t readFormatsCount; /**< 48: pairs in readFormats */
  uint32_t reserved1; /**< 52: 0 */
  const FormatTypePair* readFormats; /**< 56: (PageFormat, image type) pairs */
  uint32_t writeFormatsCount; /**< 64: pairs in writeFormats */
  uint32_t reserved2; /**< 68: 0 */
  const FormatTypePair* writeFormats; /**< 72: (image type not written, image type used) pairs */
  uint32_t saveKind; /**< 80: image type used when no other applies; 1 .. 24 or 0x8000 to be writable */
  uint32_t reserved3; /**< 84: 0 */
  FMT_FILLPARAMS_FN fillParams; /**< 88: required */
} FormatEntry;

/**
 * \brief A format's handlers (104 bytes), filled by describe. Every slot but create is
 *        optional; which are set decides the capability flags (FMT_FLAG_*).
 *
 * \p handle is what create returned. A handler reports failures as negative codes
 * (preferably under a facility of the module's own, registered in init); the library
 * passes them on to the host.
 * \threads_plugin
 */
typedef struct FormatHandlers {
  uint32_t size; /**< 0: 104 */
  uint32_t reserved0; /**< 4: 0 */
  /** \brief 8: whether the stream holds this format. \param stream At position 0.
   *  \return FMT_PROBE_CERTAIN, _LIKELY or _POSSIBLE for a candidate, anything else for
   *  no. Read as little as it takes; never trust the data. */
  int32_t(ZB_CALL* probe)(DSIO_* stream);
  /** \brief 16: required; makes a handle for one file.
   *  \param mode FMT_CREATE_READ or FMT_CREATE_WRITE. \param[out] handle The handle.
   *  \return 0 or more, or a failure. */
  ZRESULT(ZB_CALL* create)(uint32_t mode, void** handle);
  /** \brief 24: frees a handle of create. \param handle The handle. \return Ignored. */
  ZRESULT(ZB_CALL* close)(void* handle);
  /** \brief 32: reads the file's structure. \param handle From create (read mode).
   *  \param stream At position 0. \param[out] pageCount The pages the file holds.
   *  \return 0 or more, or a failure (the next candidate format is tried). */
  ZRESULT(ZB_CALL* open)(void* handle, DSIO_* stream, uint32_t* pageCount);
  /** \brief 40: fills a page's format, size (bitmapInfo), palette and parameters ('FMT '
   *  and what the file says), no pixels.
   *  \param handle The handle. \param pageIndex 0 .. pageCount - 1. \param stream The
   *  file. \param page The page's content.
   *  \return 0 or more; a failure drops the page (an error with code 13 ends the load). */
  ZRESULT(ZB_CALL* readPageInfo)(void* handle, uint32_t pageIndex, DSIO_* stream, PageContent* page);
  /** \brief 48: decodes one page's pixels into page->frameBuffer, made by the library
   *  for the page's format and size; may append post-decode operations.
   *  \param handle The handle. \param pageIndex The page in the file. \param stream
   *  The file. \param page The page's content. \param operations Operations to apply
   *  afterwards (FMT_OP_*). \param progress Start, tick, finish; stop on 0.
   *  \return 0 or more (a warning keeps the page), or a failure. */
  ZRESULT(ZB_CALL* decodePage)(void* handle, uint32_t pageIndex, DSIO_* stream, PageContent* page, FormatOperationList* operations, DCallback_* progress);
  /** \brief 56: decodes every page in one call (formats whose pages build on each
   *  other). \param handle The handle. \param pageCount Pages. \param stream The file.
   *  \param pages Their contents (each with its store and sourceIndex). \param operations
   *  One list per page. \param progress Progress. \return 0 or more, or a failure. */
  ZRESULT(ZB_CALL* decodeAll)(void* handle, uint32_t pageCount, DSIO_* stream, PageContent* const* pages, FormatOperationList* const* operations, DCallback_* progress);
  /** \brief 64: describes the target form of each page to save: the target's format,
   *  bitmapInfo (the page's size, the bit count) and, for palette targets, palette and
   *  count, and hints (FMT_HINT_*); \p flags[i] may be set to FMT_SAVE_WHOLE_PAGE.
   *  \param pageCount Pages. \param pages The pages (read only). \param targets Copies
   *  with their own parameter lists, corrected against the save parameters.
   *  \param hints One empty list per page. \param flags One zeroed word per page.
   *  \return 0 or more, or a failure (nothing is written). */
  ZRESULT(ZB_CALL* prepareSave)(uint32_t pageCount, PageContent* const* pages, PageContent* const* targets, FormatOperationList* const* hints, uint32_t* flags);
  /** \brief 72: writes a new file from the current position.
   *  \param handle From create (write mode). \param stream The file. \param targets The
   *  targets (with the palette the library settled on). \param rows One row source per
   *  page. \param pageCount Pages (1 for a single-page format). \param progress Progress.
   *  \return 0 or more, or a failure. */
  ZRESULT(ZB_CALL* save)(void* handle, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t pageCount, DCallback_* progress);
  /** \brief 80: inserts pages before page \p position of an existing file (an empty
   *  stream: a new file).
   *  \param handle From create (write mode). \param position The page they go before.
   *  \param stream The file. \param targets The targets. \param rows Row sources.
   *  \param pageCount Pages. \param progress Progress. \return 0 or more, or a failure. */
  ZRESULT(ZB_CALL* insertPages)(void* handle, uint32_t position, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t pageCount, DCallback_* progress);
  /** \brief 88: deletes \p count pages from \p first in the file.
   *  \param handle From create (write mode). \param first First page. \param count
   *  Pages. \param stream The file, read and write. \param progress Progress.
   *  \return 0 or more, or a failure. */
  ZRESULT(ZB_CALL* deletePages)(void* handle, uint32_t first, uint32_t count, DSIO_* stream, DCallback_* progress);
  /** \brief 96: moves \p count pages starting at \p first before page \p target.
   *  \param handle From create (write mode). \param first First page. \param count
   *  Pages. \param target The page they go before. \param stream The file.
   *  \param progress Progress. \return 0 or more, or a failure. */
  ZRESULT(ZB_CALL* movePages)(void* handle, uint32_t first, uint32_t count, uint32_t target, DSIO_* stream, DCallback_* progress);
} FormatHandlers;

/**
 * \brief Handlers of vector pages (80 bytes; metafile formats). The registry only
 *        checks that release and clone are both set or both empty. \p dc is an HDC,
 *        \p metafile an HENHMETAFILE.
 */
typedef struct VectorPageHandlers {
  uint32_t size; /**< 0: 80 */
  uint32_t reserved0; /**< 4: 0 */
  /** \brief 8: frees the page's vector data. \param page The page. \return Ignored. */
  ZRESULT(ZB_CALL* release)(PageContent* page);
  /** \brief 16: copies the vector data into a clone. \param source The page.
   *  \param target The clone. \return 0 or more, or a failure. */
  ZRESULT(ZB_CALL* clone)(const PageContent* source, PageContent* target);
  /** \brief 24: sets the nominal size. \param page The page. \param width Pixels.
   *  \param height Pixels. \param method A resampling method. \return 0 or more, or a
   *  failure. */
  ZRESULT(ZB_CALL* scale)(PageContent* page, uint32_t width, uint32_t height, uint32_t method);
  /** \brief 32: the page's enhanced metafile. \param page The page.
   *  \param[out] metafile The HENHMETAFILE. \return 0 or more, or a failure. */
  ZRESULT(ZB_CALL* getMetafile)(PageContent* page, void** metafile);
  /** \brief 40: reserved. \param page The page. \param a Reserved. \param b Reserved.
   *  \param c Reserved. \param d Reserved. \return Unused. */
  ZRESULT(ZB_CALL* reserved5)(PageContent* page, void* a, void* b, void* c, void* d);
  /** \brief 48: renders into a colour raster (target has its store).
   *  \param page The page. \param target The raster. \param background Its colour.
   *  \param progress Progress. \return 0 or more, or a failure. */
  ZRESULT(ZB_CALL* renderColor)(PageContent* page, PageContent* target, uint32_t background, DCallback_* progress);
  /** \brief 56: renders into a raster with alpha. \param page The page. \param target
   *  The raster. \param background Its colour. \param progress Progress.
   *  \return 0 or more, or a failure. */
  ZRESULT(ZB_CALL* renderAlpha)(PageContent* page, PageContent* target, uint32_t background, DCallback_* progress);
  /** \brief 64: plays the page into a device context. \param page The page. \param dc
   *  The HDC. \param dst The destination rectangle. \param left Source left, in page
   *  pixels. \param top Source top. \param right Source right. \param bottom Source
   *  bottom. \return 0 or more, or a failure. */
  ZRESULT(ZB_CALL* playToDC)(PageContent* page, void* dc, const ZB_RECT* dst, double left, double top, double right, double bottom);
  /** \brief 72: renders into a 1-bit raster with a palette. \param page The page.
   *  \param target The raster. \param background Its colour. \param progress
   *  Progress. \return 0 or more, or a failure. */
  ZRESULT(ZB_CALL* renderBilevel)(PageContent* page, PageContent* target, uint32_t background, DCallback_* progress);
} VectorPageHandlers;
/** @} */

/** \name Helpers for modules
 *  Inline: they use only zorbase40, so C and C++ modules of any compiler share them.
 *  Lists are required (not null).
 *  @{ */

/** \brief The index of a key in a list.
 *  \param list The list. \param key The key.
 *  \return The index, or -(insertion point) - 1 when the key is absent. */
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

/** \brief The entry of a key. \param list The list. \param key The key.
 *  \return The entry, or null. */
ZORPI_INLINE const FormatParamEntry* zorpi_ParamFind(const FormatParamList* list, uint32_t key) {
  int64_t i = zorpi_ParamIndex(list, key);
  return i >= 0 ? &list->entries[i] : (const FormatParamEntry*)0;
}

/** \brief Reads a long parameter. \param list The list. \param key The key.
 *  \param[out] value The value; may be null.
 *  \return 1 when the entry exists with type FMT_PARAM_LONG, else 0 (\p value untouched). */
ZORPI_INLINE int zorpi_ParamGetLong(const FormatParamList* list, uint32_t key, int32_t* value) {
  const FormatParamEntry* e = zorpi_ParamFind(list, key);
  if (!e || e->type != FMT_PARAM_LONG) return 0;
  if (value) *value = e->value.longValue;
  return 1;
}

/** \brief Frees what an entry owns (strings, byte blocks) and zeroes its value; the
 *  entry stays in the list. \param e The entry. */
ZORPI_INLINE void zorpi_ParamReleaseValue(FormatParamEntry* e) {
  if (e->type == FMT_PARAM_STRING && e->value.stringValue) {
    zb_StrW_Empty(e->value.stringValue);
    MKfree(e->value.stringValue);
  } else if (e->type == FMT_PARAM_UNKNOWN) {
    MKfree(e->value.unknown.bytes);
  }
  memset(&e->value, 0, sizeof e->value);
}

/** \brief The entry of a key, inserted empty (type 0) in key order when absent.
 *  \param list The list. \param key The key.
 *  \return The entry, or null when memory is short (the list is as it was). */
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

/** \brief Inserts or replaces a long value (an entry of another type is retyped).
 *  \param list The list. \param key The key. \param value The value.
 *  \return ZB_RC_OK or ZB_RC_OUT_OF_MEMORY. */
ZORPI_INLINE ZRESULT zorpi_ParamSetLong(FormatParamList* list, uint32_t key, int32_t value) {
  FormatParamEntry* e = zorpi_ParamSlot(list, key);
  if (!e) return ZB_RC_OUT_OF_MEMORY;
  zorpi_ParamReleaseValue(e);
  e->type = FMT_PARAM_LONG;
  e->value.longValue = value;
  return ZB_RC_OK;
}

/** \brief Inserts or replaces a double value.
 *  \param list The list. \param key The key. \param value The value.
 *  \return ZB_RC_OK or ZB_RC_OUT_OF_MEMORY. */
ZORPI_INLINE ZRESULT zorpi_ParamSetDouble(FormatParamList* list, uint32_t key, double value) {
  FormatParamEntry* e = zorpi_ParamSlot(list, key);
  if (!e) return ZB_RC_OUT_OF_MEMORY;
  zorpi_ParamReleaseValue(e);
  e->type = FMT_PARAM_DOUBLE;
  e->value.doubleValue = value;
  return ZB_RC_OK;
}

/** \brief Appends an operation or hint.
 *  \param list The list. \param code FMT_OP_* or FMT_HINT_*. \param longValue The
 *  value when \p isDouble is 0. \param doubleValue The value when \p isDouble is not
 *  0. \param isDouble Which value to store.
 *  \return ZB_RC_OK or ZB_RC_OUT_OF_MEMORY (the list is as it was). */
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

/** @} */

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

/** @} */

#endif /* ZORPLUGIN40_H */
