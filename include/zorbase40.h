/**
 * \file zorbase40.h
 * \brief The base runtime zorbase40.dll, shared by zorlib40, its format plug-ins and
 *        hosts: memory, text, progress, error texts, pixel stores and streams.
 *
 * Everything here crosses a DLL and possibly a compiler boundary (a host or plug-in
 * built with MSVC talks to DLLs built with mingw g++), so the rules are strict:
 *
 *  - Records are plain structs with fixed sizes and offsets (asserted below).
 *  - The two object interfaces, DFrameBuffer and DSIO, are abstract classes whose
 *    virtual slots are listed in a fixed order with no overloads and no virtual
 *    destructor. Slot 0 is a "scalar deleting destructor": Destroy(1) runs the
 *    object's destructor and frees it with the allocator of the module that made it,
 *    which is exactly what MSVC's `delete p` calls. Use zb_Release(p) from C++.
 *  - No exceptions, RTTI, STL types or structs returned by value cross the boundary.
 *  - Non-virtual helpers are inline in this header and touch only the fixed fields, so
 *    an object implemented by a host behaves the same as one made by the runtime.
 *  - Text is UTF-16 (zb_wchar); narrow text is the process code page on Windows and
 *    UTF-8 elsewhere.
 */
#ifndef ZORBASE40_H
#define ZORBASE40_H

#include <stddef.h>
#include <stdint.h>

/**
 * \defgroup base Base runtime (zorbase40.dll)
 * \brief Memory, text, progress callbacks, error facilities, pixel stores and streams,
 *        as the library, plug-ins and hosts share them.
 *
 * Memory that crosses a module boundary comes from MKallocI() and goes back with
 * MKfree(), whichever module frees it. The runtime's objects (DFrameBuffer, DSIO) are
 * destroyed through their slot 0 (zb_Release()). Unless noted, a function works on the
 * record it is given and takes no locks: one thread at a time per record or object.
 * @{
 */

#ifdef _WIN32
/** \brief A UTF-16 code unit (wchar_t on Windows). */
typedef wchar_t zb_wchar;
/** \cond INTERNAL */
#define ZB_CALL __stdcall
#ifdef ZORBASE_BUILD
#define ZB_API __declspec(dllexport)
#else
#define ZB_API __declspec(dllimport)
#endif
#else
typedef uint16_t zb_wchar;
#define ZB_CALL
#define ZB_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define ZB_EXTERN_C extern "C"
#else
#define ZB_EXTERN_C
#endif
/** \endcond */

/** \brief A result code: 32 bits, a failure has bit 31 set (negative as int32_t). */
typedef uint32_t ZRESULT;
/** \brief Non-zero when the code is a failure. */
#define ZB_FAILED(rc) ((int32_t)(rc) < 0)
/** \brief Non-zero when the code is a success (warnings included). */
#define ZB_SUCCEEDED(rc) ((int32_t)(rc) >= 0)

/** \name Codes the base runtime returns
 *  (facility 3, the library's own; the same values as the RC_ codes of zorlib40.h)
 *  @{ */
#define ZB_RC_OK 0u /**< success */
#define ZB_RC_INVALID_ARG 0x82030001u /**< a null or bad argument */
#define ZB_RC_NOT_FOUND 0x82030002u /**< nothing of that name or code */
#define ZB_RC_FAILED 0x82030011u /**< a general failure */
#define ZB_RC_CANCELLED 0x820301F4u /**< the progress callback asked to stop */
#define ZB_RC_BUFFER_TOO_SMALL 0x820303EBu /**< the caller's buffer cannot hold the result */
#define ZB_RC_NOT_IMPLEMENTED 0x820304B0u /**< the object does not support the call */
#define ZB_RC_OUT_OF_MEMORY 0xC20303E8u /**< an allocation failed */
#define ZB_RC_FRAME_ACCESS 0x82032710u /**< a pixel store cannot lock or map what was asked */
/** \brief An operating-system error: 0x83F40000 | (error number & 0xFFFF). */
#define ZB_RC_OS_ERROR(e) (0x83F40000u | ((uint32_t)(e)&0xFFFFu))
/** @} */

/** \brief A rectangle in pixels, right and bottom exclusive; the layout of a Win32 RECT. */
typedef struct ZB_RECT {
  int32_t left; /**< first column */
  int32_t top; /**< first row */
  int32_t right; /**< column after the last */
  int32_t bottom; /**< row after the last */
} ZB_RECT;

/** \name Memory
 *  The allocator of every block that crosses a module boundary. Any thread.
 *  @{ */
/**
 * \brief Allocates a zeroed block.
 * \param size Bytes wanted.
 * \param tag 255 (reserved for a pool number).
 * \return The block, or null when memory is short.
 * \par Ownership
 * Freed with MKfree(), by any module.
 * \threads_any
 */
ZB_EXTERN_C ZB_API void* ZB_CALL MKallocI(size_t size, uint32_t tag);
/**
 * \brief Resizes a block; bytes added are zeroed.
 * \param block A block from MKallocI() or MKreallocI(); null allocates a new one.
 * \param size The new size.
 * \param tag 255.
 * \return The block (maybe moved), or null when memory is short: the old block then
 *         stays valid and unchanged.
 * \threads_any
 */
ZB_EXTERN_C ZB_API void* ZB_CALL MKreallocI(void* block, size_t size, uint32_t tag);
/**
 * \brief Frees a block of MKallocI() or MKreallocI().
 * \param block The block; null does nothing.
 * \threads_any
 */
ZB_EXTERN_C ZB_API void ZB_CALL MKfree(void* block);
/**
 * \brief Test hook: makes an allocation fail, to test failure paths.
 * \param n The n-th allocation from now fails (1: the next one); 0 turns the hook off.
 * \param sticky Non-zero: every allocation after it fails too.
 * \return How many allocations were made since the hook was last set.
 * \threads_global
 */
ZB_EXTERN_C ZB_API uint64_t ZB_CALL MKSetAllocFailure(uint64_t n, int sticky);
/**
 * \brief The number of blocks currently allocated (for leak checks in tests).
 * \return The count.
 * \threads_any
 */
ZB_EXTERN_C ZB_API int64_t ZB_CALL MKGetLiveBlocks(void);
/** @} */

/** \name Text
 *  DStringW_ is an owned UTF-16 string, DString_ its narrow twin: a pointer, a length
 *  and a capacity (24 bytes); a zeroed record is the empty string. The buffer comes
 *  from MKallocI(); zb_StrW_Empty() and zb_Str_Empty() free it. A count below 0 means
 *  "up to the terminator". A call that fails leaves the string as it was. C++ code uses
 *  the owners DStringW and DString.
 *  @{ */
/** \brief An owned UTF-16 string (24 bytes; zeroed: empty). */
typedef struct DStringW_ {
  zb_wchar* text; /**< null or a terminated buffer from MKallocI() */
  uint64_t length; /**< characters, without the terminator */
  uint64_t capacity; /**< characters the buffer holds, terminator included */
} DStringW_;
/** \brief An owned narrow string (24 bytes; zeroed: empty). */
typedef struct DString_ {
  char* text; /**< null or a terminated buffer from MKallocI() */
  uint64_t length; /**< characters, without the terminator */
  uint64_t capacity; /**< characters the buffer holds, terminator included */
} DString_;

/**
 * \brief Replaces the string's text.
 * \param s The string.
 * \param text The new text; may be null when \p count is 0 (or below 0).
 * \param count Characters to copy; below 0: up to the terminator.
 * \return ZB_RC_OK, ZB_RC_INVALID_ARG (\p s null, \p text null with a count),
 *         ZB_RC_OUT_OF_MEMORY.
 * \threads_object
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_Copy(DStringW_* s, const zb_wchar* text, int64_t count);
/**
 * \brief Appends text (which may be part of the string itself).
 * \param s The string.
 * \param text The text to append.
 * \param count Characters; below 0: up to the terminator.
 * \return As zb_StrW_Copy().
 * \threads_object
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_Append(DStringW_* s, const zb_wchar* text, int64_t count);
/**
 * \brief Appends one character.
 * \param s The string.
 * \param c The character.
 * \return ZB_RC_OK, ZB_RC_INVALID_ARG, ZB_RC_OUT_OF_MEMORY.
 * \threads_object
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_AppendChar(DStringW_* s, zb_wchar c);
/**
 * \brief Appends narrow text converted to UTF-16 (from the process code page on
 *        Windows, UTF-8 elsewhere).
 * \param s The string.
 * \param text The narrow text.
 * \param count Bytes; below 0: up to the terminator.
 * \return As zb_StrW_Copy(); ZB_RC_INVALID_ARG also for text that does not convert.
 * \threads_object
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_AppendNarrow(DStringW_* s, const char* text, int64_t count);
/**
 * \brief Formats text printf-style into the string, replacing its contents.
 * \param s The string.
 * \param format Narrow format text: %s takes narrow text, %ls UTF-16 (zb_wchar) text,
 *        %d %u %x %lld %llu numbers (flags, width and precision as in printf).
 * \param ... The values.
 * \return ZB_RC_OK, ZB_RC_INVALID_ARG (null string or format, narrow text that does
 *         not convert), ZB_RC_OUT_OF_MEMORY. Unknown conversions are copied as they
 *         stand.
 * \threads_object
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_Format(DStringW_* s, const char* format, ...);
/**
 * \brief Finds text in the string.
 * \param s The string.
 * \param what The text to find.
 * \param from The first index to look at (below 0: 0).
 * \return The index of the first occurrence at or after \p from, or -1 (also for null
 *         arguments). Empty text is found at \p from.
 * \threads_object
 */
ZB_EXTERN_C ZB_API int64_t ZB_CALL zb_StrW_Find(const DStringW_* s, const zb_wchar* what, int64_t from);
/**
 * \brief Frees the string's buffer; the record becomes the empty string.
 * \param s The string; null does nothing.
 * \threads_object
 */
ZB_EXTERN_C ZB_API void ZB_CALL zb_StrW_Empty(DStringW_* s);
/**
 * \brief Replaces the narrow string's text.
 * \param s The string.
 * \param text The new text; may be null when \p count is 0 (or below 0).
 * \param count Characters; below 0: up to the terminator.
 * \return As zb_StrW_Copy().
 * \threads_object
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_Str_Copy(DString_* s, const char* text, int64_t count);
/**
 * \brief Appends narrow text.
 * \param s The string.
 * \param text The text.
 * \param count Characters; below 0: up to the terminator.
 * \return As zb_StrW_Copy().
 * \threads_object
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_Str_Append(DString_* s, const char* text, int64_t count);
/**
 * \brief Appends UTF-16 text converted to narrow text.
 * \param s The string.
 * \param text The UTF-16 text.
 * \param count Characters; below 0: up to the terminator.
 * \return As zb_StrW_AppendNarrow().
 * \threads_object
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_Str_AppendWide(DString_* s, const zb_wchar* text, int64_t count);
/**
 * \brief Frees the narrow string's buffer.
 * \param s The string; null does nothing.
 * \threads_object
 */
ZB_EXTERN_C ZB_API void ZB_CALL zb_Str_Empty(DString_* s);
/**
 * \brief Copies at most \p n - 1 characters and a terminator.
 * \param[out] dest The buffer; null, or \p n below 1, does nothing.
 * \param src The text; null copies an empty text.
 * \param n Size of \p dest in characters.
 * \threads_any
 */
ZB_EXTERN_C ZB_API void ZB_CALL ds_strcpyn(char* dest, const char* src, int64_t n);
/**
 * \brief ds_strcpyn() for UTF-16 text.
 * \param[out] dest The buffer.
 * \param src The text.
 * \param n Size of \p dest in characters.
 * \threads_any
 */
ZB_EXTERN_C ZB_API void ZB_CALL ds_wcscpyn(zb_wchar* dest, const zb_wchar* src, int64_t n);
/**
 * \brief The length of UTF-16 text in characters, without the terminator.
 * \param s The text; null gives 0.
 * \return The length.
 * \threads_any
 */
ZB_EXTERN_C ZB_API int64_t ZB_CALL ds_wcslen(const zb_wchar* s);
/** @} */

/** \name Progress
 *  A DCallback_ holds the host's function and its 64-bit user value and counts ticks;
 *  a DCallbackCascade_ spreads one callback over several phases of work. Format modules
 *  report on the DCallback_ the library hands them with zb_Cb_Start(), zb_Cb_Tick() and
 *  zb_Cb_Finish(), and stop when zb_Cb_Tick() returns 0. Every function accepts a null
 *  record (and then does nothing; zb_Cb_Tick() returns 1).
 *  @{ */
/**
 * \brief The host's progress function: units done, units in all, and the user value
 *        given with it; return 0 to ask the running operation to stop.
 */
typedef int(ZB_CALL* ZB_PROGRESS_FN)(uint32_t done, uint32_t total, uint64_t user);

/** \brief A progress callback: the host's function and the counting state (48 bytes). */
typedef struct DCallback_ {
  ZB_PROGRESS_FN function; /**< null: no host callback */
  uint64_t user; /**< passed to \p function */
  uint32_t total; /**< from zb_Cb_Start() */
  uint32_t step; /**< report every \p step ticks (at least 1) */
  uint32_t done; /**< ticks so far */
  uint32_t sinceReport; /**< ticks since the last report */
  uint16_t started; /**< 1 between zb_Cb_Start() and zb_Cb_Finish() */
  uint16_t stopped; /**< 1 once the host asked to stop */
  uint32_t cascadeStep; /**< the cascade phase this callback reports into */
  struct DCallbackCascade_* cascade; /**< set by DCallbackCascade2DCallback() */
} DCallback_;

/** \brief A cascade: one outer callback spread over \p steps internal phases, each
 *  mapped to \p scale units of the outer range (24 bytes). */
typedef struct DCallbackCascade_ {
  DCallback_* outer; /**< the callback reported to */
  uint32_t steps; /**< number of phases */
  uint32_t scale; /**< units per phase */
  uint32_t current; /**< the phase being reported */
  uint32_t reserved; /**< 1 when the cascade started \p outer itself */
} DCallbackCascade_;

/**
 * \brief Initialises a callback record: no function, step 1, nothing counted.
 * \param cb The record.
 * \threads_object
 */
ZB_EXTERN_C ZB_API void ZB_CALL zb_Cb_Init(DCallback_* cb);
/**
 * \brief Sets the host function and user value.
 * \param cb The record.
 * \param fn The function; null: none (ticks are counted, nobody is told).
 * \param user Passed to \p fn.
 * \threads_object
 */
ZB_EXTERN_C ZB_API void ZB_CALL zb_Cb_SetExtCallBack(DCallback_* cb, ZB_PROGRESS_FN fn, uint64_t user);
/**
 * \brief Starts counting: \p total units, reported every \p step ticks; clears a
 *        stop request of an earlier run.
 * \param cb The record.
 * \param total Units the work has.
 * \param step Ticks between reports; 0 counts as 1.
 * \threads_object
 */
ZB_EXTERN_C ZB_API void ZB_CALL zb_Cb_Start(DCallback_* cb, uint32_t total, uint32_t step);
/**
 * \brief Advances by \p n ticks, reporting to the host every \p step ticks.
 * \param cb The record.
 * \param n Ticks done.
 * \return 1 to go on; 0 when the host asked to stop (and from then on, until the next
 *         zb_Cb_Start()).
 * \par Threads
 * The host's function runs on the calling thread.
 */
ZB_EXTERN_C ZB_API int ZB_CALL zb_Cb_Tick(DCallback_* cb, uint32_t n);
/**
 * \brief Ends counting, reporting ticks that the step left unreported.
 * \param cb The record.
 * \threads_object
 */
ZB_EXTERN_C ZB_API void ZB_CALL zb_Cb_Finish(DCallback_* cb);
/**
 * \brief Sets up a cascade over an outer callback; an outer callback nobody started is
 *        started with the cascade's range (steps * scale) and finished with it.
 * \param c The cascade.
 * \param outer The callback reported to.
 * \param steps Number of phases; 0 counts as 1.
 * \param scale Units per phase; 0 counts as 1.
 * \threads_object
 */
ZB_EXTERN_C ZB_API void ZB_CALL zb_Cascade_InitInternalCallBack(DCallbackCascade_* c, DCallback_* outer, uint32_t steps, uint32_t scale);
/**
 * \brief Enters phase \p step and reports its start.
 * \param c The cascade.
 * \param step The phase, 0 .. steps.
 * \return 1 to go on; 0 when the host asked to stop.
 * \threads_object
 */
ZB_EXTERN_C ZB_API int ZB_CALL zb_Cascade_CheckInternalCallBack(DCallbackCascade_* c, uint32_t step);
/**
 * \brief Ends the cascade: reports the full range (unless stopped) and finishes an
 *        outer callback the cascade started.
 * \param c The cascade.
 * \threads_object
 */
ZB_EXTERN_C ZB_API void ZB_CALL zb_Cascade_FinishInternalCallBack(DCallbackCascade_* c);
/**
 * \brief Makes \p inner report into the cascade's current phase: its own fraction
 *        done becomes the fraction of that phase.
 * \param c The cascade; null unlinks \p inner.
 * \param inner The callback an inner step starts, ticks and finishes.
 * \threads_object
 */
ZB_EXTERN_C ZB_API void ZB_CALL DCallbackCascade2DCallback(DCallbackCascade_* c, DCallback_* inner);
/** @} */

/** \name Error facilities and texts
 *  A facility (bits 24-16 of a code) registers a name and, optionally, a table of
 *  message texts; FormatError() turns a code into text. Codes below 10000 have the
 *  runtime's own texts under every facility. The registry takes no lock: register and
 *  unregister while no other thread formats texts (a library's load, a plug-in's init
 *  and done).
 *  @{ */
#pragma pack(push, 4)
/** \brief One message-table entry: 12 bytes packed (the code, then the text pointer). */
typedef struct ZB_ERROR_ENTRY {
  uint32_t code; /**< a full code or a bare code number (its low 16 bits decide) */
  const char* text; /**< the message, narrow text */
} ZB_ERROR_ENTRY;
#pragma pack(pop)

/**
 * \brief Registers (or re-registers) a facility's name and message table.
 * \param facility 0 .. 511.
 * \param table The messages, kept by reference until the facility is unregistered;
 *        null when \p count is 0.
 * \param count Entries in \p table.
 * \param name The facility's name (at most 63 characters are kept); may be null.
 * \return ZB_RC_OK, ZB_RC_INVALID_ARG (a facility above 511, a count without a table),
 *         ZB_RC_OUT_OF_MEMORY (64 facilities are registered already).
 * \par Threads
 * See above: not while other threads format texts.
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL RegisterFacilityErrorInfo(uint32_t facility, const ZB_ERROR_ENTRY* table, uint32_t count, const char* name);
/**
 * \brief Removes a facility's registration.
 * \param facility The facility.
 * \return ZB_RC_OK, ZB_RC_NOT_FOUND (not registered).
 * \par Threads
 * See above.
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL UnRegisterFacilityErrorInfo(uint32_t facility);
/**
 * \brief Writes a text about a code into a narrow buffer.
 * \param code Any result code.
 * \param kind 2: the code's message; 1: its facility's registered name; 0: its
 *        severity's name ("Success", "Warning", "Error", "Severe error").
 * \param[out] buffer Required.
 * \param size Size of \p buffer, at least 1.
 * \return The length written (without terminator), or a negative code:
 *         ZB_RC_INVALID_ARG (null buffer, size below 1, unknown kind), ZB_RC_NOT_FOUND
 *         (no text for the code), ZB_RC_BUFFER_TOO_SMALL (the text was cut to size - 1
 *         characters).
 * \threads_any
 */
ZB_EXTERN_C ZB_API int32_t ZB_CALL FormatError(ZRESULT code, int32_t kind, char* buffer, int32_t size);
/** @} */

/** \name Files, modules, paths
 *  @{ */
/**
 * \brief Loads a module by its full path only (never searched for on PATH or in the
 *        current folder).
 * \param fullPath An absolute path; bare and relative names are refused.
 * \param reserved Null.
 * \return The module handle, or null.
 * \threads_any
 */
ZB_EXTERN_C ZB_API void* ZB_CALL SecureLoadLibrary(const zb_wchar* fullPath, void* reserved);
/**
 * \brief Checks that a path names an existing folder the process may write into.
 * \param path The folder.
 * \param flags -1: the full check.
 * \return 0, or a negative code: ZB_RC_INVALID_ARG (null or empty path), ZB_RC_NOT_FOUND
 *         (nothing there), ZB_RC_OS_ERROR(5) (not a folder we may write into).
 * \threads_any
 */
ZB_EXTERN_C ZB_API int32_t ZB_CALL _CheckPath(const zb_wchar* path, int32_t flags);
/** @} */

/** \name Pixel stores
 *  A DFrameBuffer holds width x height pixels of 1 to 32 bits, rows aligned to
 *  GetAlign() bytes, row 0 the top row, in memory (DMemFrameBuffer_New()), in a
 *  temporary file mapped in views (DMappedFrameBuffer_New()) or over the caller's
 *  memory (DUserMemFrameBuffer_New()). Its pixels are reached by locking a rectangle or
 *  a row. One thread at a time per store.
 *  @{ */

#define ZB_LOCK_READ 1u /**< lock mode: read */
#define ZB_LOCK_WRITE 2u /**< lock mode: write (the locked pixels' old values may not be read) */
#define ZB_LOCK_READWRITE 3u /**< lock mode: read and write */
#define ZB_LOCK_TRANSFER 5u /**< lock mode: read the rectangle into a temporary buffer */
/** \brief Bit of a lock mode where a temporary buffer's number (1 .. 255, from
 *  AllocTempBuf()) may be ORed in: the lock then goes through that buffer. */
#define ZB_LOCK_TEMPBUF_SHIFT 8
#define ZB_LOCK_MODE_MASK 0xFFu /**< the lock mode without a temporary buffer's number */

#define ZB_FB_TYPE_MEMORY 0u /**< DFrameBuffer::GetType(): pixels in memory */
#define ZB_FB_TYPE_MAPPED 1u /**< DFrameBuffer::GetType(): pixels in a mapped file */

/**
 * \brief A locked area of a pixel store (64 bytes).
 *
 * \p bits addresses the byte holding the rectangle's left column in its top row (for
 * 1-bit stores the lock starts at a byte: left is rounded down to a multiple of 8 and
 * \p rect says so). Rows follow at \p stride bytes, top to bottom.
 */
typedef struct DBitsData {
  uint8_t* bits; /**< 0: the first byte */
  int64_t stride; /**< 8: bytes from one row to the next */
  ZB_RECT rect; /**< 16: the rectangle actually locked */
  uint32_t bitsPerPixel; /**< 32: the store's depth */
  uint32_t mode; /**< 36: the lock mode */
  void* owner; /**< 40: the frame buffer that holds the lock */
  void* internal[2]; /**< 48: the frame buffer's own bookkeeping */
} DBitsData;

#ifdef __cplusplus
class DFrameBuffer;
/** \brief DFrameBuffer in the declarations both C and C++ read. */
typedef DFrameBuffer DFrameBuffer_;
#else
typedef struct DFrameBuffer DFrameBuffer_;
#endif

/** \brief Number of temporary block buffers a frame buffer keeps. */
#define ZB_FB_MAX_TEMPBUFS 4
/** \brief A temporary block buffer's bookkeeping, part of every frame buffer (24 bytes). */
typedef struct ZB_TEMPBUF {
  uint8_t* bytes; /**< the buffer, or null when free */
  int64_t stride; /**< its row length in bytes */
  uint32_t width; /**< its width in pixels */
  uint32_t height; /**< its height in rows */
} ZB_TEMPBUF;

#ifdef __cplusplus
/**
 * \brief A pixel store: width x height pixels of 1 to 32 bits; rows aligned to
 *        GetAlign() bytes; row 0 is the top row.
 *
 * Virtual slots in this order (a store implemented by another module or compiler must
 * keep it):
 *
 *   0 Destroy (scalar deleting destructor), 1 GetMaxRows, 2 GetMaxColumns,
 *   3 GetMaxSquare, 4 GetType, 5 Copy, 6 InitStore, 7 FreeStore, 8 LockRect,
 *   9 UnlockRect, 10 LockRow, 11 AllocTempBuf, 12 FreeTempBuf.
 *
 * Destroy it with zb_Release(). The fields after the slot pointer are kept current by
 * every implementation; the non-virtual accessors read them.
 */
class DFrameBuffer {
 public:
  /** \brief Slot 0: runs the destructor; with bit 0 of \p flags set also frees the
   *  object with its module's allocator. \param flags 1 to free. \return The object. */
  virtual void* ZB_CALL Destroy(uint32_t flags) = 0;
  /** \brief The largest number of rows of \p columns width one lock may cover.
   *  \param columns Width of the lock. \return Rows (0: none). */
  virtual uint32_t ZB_CALL GetMaxRows(uint32_t columns) = 0;
  /** \brief The largest width a lock of \p rows rows may have.
   *  \param rows Height of the lock. \return Columns. */
  virtual uint32_t ZB_CALL GetMaxColumns(uint32_t rows) = 0;
  /** \brief The side of the largest square block one lock may cover. \return Pixels. */
  virtual uint32_t ZB_CALL GetMaxSquare() = 0;
  /** \brief The kind of store. \return ZB_FB_TYPE_MEMORY or ZB_FB_TYPE_MAPPED. */
  virtual uint32_t ZB_CALL GetType() = 0;
  /** \brief Copies all pixels of a store of the same size and depth.
   *  \param source The store copied from.
   *  \param callback One tick per row (a callback nobody started is started with the
   *         height and finished); may be null.
   *  \param flags Reserved, 0.
   *  \return ZB_RC_OK, ZB_RC_INVALID_ARG (another size or depth), ZB_RC_CANCELLED, a lock
   *         failure. */
  virtual ZRESULT ZB_CALL Copy(DFrameBuffer* source, DCallback_* callback, uint32_t flags) = 0;
  /** \brief Makes the pixel area.
   *  \param width Pixels per row. \param height Rows. \param bitsPerPixel 1 .. 32.
   *  \param align Row alignment in bytes (4 for pages).
   *  \return ZB_RC_OK, ZB_RC_INVALID_ARG, ZB_RC_OUT_OF_MEMORY, a file's failure. */
  virtual ZRESULT ZB_CALL InitStore(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t align) = 0;
  /** \brief Frees the pixel area. \return ZB_RC_OK. */
  virtual ZRESULT ZB_CALL FreeStore() = 0;
  /** \brief Locks a rectangle.
   *  \param rect Inside the store; null: the whole store.
   *  \param mode ZB_LOCK_READ, _WRITE, _READWRITE or _TRANSFER (with a temporary
   *         buffer's number at ZB_LOCK_TEMPBUF_SHIFT).
   *  \param[out] bits The locked area.
   *  \return ZB_RC_OK, ZB_RC_INVALID_ARG, ZB_RC_FRAME_ACCESS (more than one lock may
   *         cover), a mapping failure. */
  virtual ZRESULT ZB_CALL LockRect(const ZB_RECT* rect, uint32_t mode, DBitsData* bits) = 0;
  /** \brief Unlocks an area; written pixels are kept. \param bits The locked area.
   *  \return ZB_RC_OK, ZB_RC_INVALID_ARG (not a lock of this store). */
  virtual ZRESULT ZB_CALL UnlockRect(DBitsData* bits) = 0;
  /** \brief Locks one whole row.
   *  \param row 0 .. height - 1. \param mode As for LockRect().
   *  \param[out] bits The locked row (unlock with UnlockRow()).
   *  \param[out] result Why it failed; may be null.
   *  \return The row's first byte, or null on failure. */
  virtual uint8_t* ZB_CALL LockRow(uint32_t row, uint32_t mode, DBitsData* bits, ZRESULT* result) = 0;
  /** \brief Reserves a temporary block buffer of width x height pixels.
   *  \param[out] bits Describes the buffer. \param width Pixels. \param height Rows.
   *  \return Its number (1 .. ZB_FB_MAX_TEMPBUFS), or 0 when none is free or memory is
   *         short. */
  virtual uint32_t ZB_CALL AllocTempBuf(DBitsData* bits, uint32_t width, uint32_t height) = 0;
  /** \brief Frees a temporary block buffer.
   *  \param bits As AllocTempBuf() described it. \param number Its number.
   *  \return ZB_RC_OK, ZB_RC_INVALID_ARG. */
  virtual ZRESULT ZB_CALL FreeTempBuf(DBitsData* bits, uint32_t number) = 0;

  /** \brief Pixels per row. \return m_width. */
  uint32_t GetWidth() const { return m_width; }
  /** \brief Rows. \return m_height. */
  uint32_t GetHeight() const { return m_height; }
  /** \brief Bits per pixel. \return m_bitsPerPixel. */
  uint32_t GetBPP() const { return m_bitsPerPixel; }
  /** \brief Row alignment in bytes. \return m_align. */
  uint32_t GetAlign() const { return m_align; }
  /** \brief Stored row length in bytes, padding included. \return m_lineBytes. */
  uint64_t GetLineByteWidth() const { return m_lineBytes; }
  /** \brief Unlocks a row of LockRow(). \param bits The locked row. \return As UnlockRect(). */
  ZRESULT UnlockRow(DBitsData* bits) { return UnlockRect(bits); }
  /** \brief Locks outstanding. \return m_lockedBlocks. */
  int32_t GetLockedBlocksCount() const { return m_lockedBlocks; }

 protected:
  DFrameBuffer() = default;
  ~DFrameBuffer() = default; /* not virtual: slot 0 is Destroy */

 public:
  uint32_t m_width = 0; /**< 8: pixels per row */
  uint32_t m_height = 0; /**< 12: rows */
  uint32_t m_bitsPerPixel = 0; /**< 16: bits per pixel */
  uint32_t m_align = 0; /**< 20: row alignment in bytes */
  uint64_t m_lineBytes = 0; /**< 24: stored row length, padding included */
  int32_t m_lockedBlocks = 0; /**< 32: locks outstanding */
  uint32_t m_reserved = 0; /**< 36: reserved */
  ZB_TEMPBUF m_tempBufs[ZB_FB_MAX_TEMPBUFS] = {}; /**< 40: the temporary block buffers */
};

/** \name Seek origins of DSIO::Seek()
 *  @{ */
#define ZB_SEEK_SET 0u /**< from the start */
#define ZB_SEEK_CUR 1u /**< from the current position */
#define ZB_SEEK_END 2u /**< from the end of the data */
/** @} */
/** \name Access flags of streams
 *  @{ */
#define ZB_IO_READ 1u /**< the stream reads */
#define ZB_IO_WRITE 2u /**< the stream writes */
/** @} */
/** \name Stream kinds (DSIO::GetType())
 *  @{ */
#define ZB_IO_TYPE_FILE 1u /**< a file (DReadWriteFile_Create()) */
#define ZB_IO_TYPE_MEMORY 2u /**< a memory block (DFixedMemoryBlock_Create(), DMemoryBlock_Create()) */
#define ZB_IO_TYPE_ISTREAM 3u /**< a COM IStream (DIStreamBlock_Create()) */
#define ZB_IO_TYPE_HOST 100u /**< first value for streams a host implements */
/** @} */

/**
 * \brief A random-access byte stream with 64-bit positions.
 *
 * Virtual slots in this order: 0 Destroy, 1 GetCurPos, 2 GetTotalSize, 3 GetDataSize,
 * 4 GetAccessFlags, 5 Seek, 6 Read, 7 Write, 8 RandomRead, 9 CopyFrom, 10 SetNewSize,
 * 11 Collapse, 12 FreeTempBuffers, 13 Close, 14 GetType, 15 GetClonedIO,
 * 16 IsIOContentPartsEqual. A host may implement its own stream (deriving from DSIO)
 * and hand it to IMG_ImageLoadFromDSIO() or IMG_ImageSaveToDSIO().
 *
 * Read and Write report the bytes moved through \p done (optional); reading past the
 * end is not an error: it moves fewer bytes. A short read is how callers see the end.
 * Destroy a stream with zb_Release(). One thread at a time per stream.
 */
class DSIO {
 public:
  /** \brief Slot 0: runs the destructor; with bit 0 of \p flags set also frees the
   *  object. \param flags 1 to free. \return The object. */
  virtual void* ZB_CALL Destroy(uint32_t flags) = 0;
  /** \brief The current position. \return Bytes from the start. */
  virtual int64_t ZB_CALL GetCurPos() = 0;
  /** \brief Size of the underlying storage (for a fixed block: its capacity). \return Bytes. */
  virtual int64_t ZB_CALL GetTotalSize() = 0;
  /** \brief Bytes of valid data. \return Bytes. */
  virtual int64_t ZB_CALL GetDataSize() = 0;
  /** \brief What the stream may do. \return ZB_IO_READ | ZB_IO_WRITE bits. */
  virtual uint32_t ZB_CALL GetAccessFlags() = 0;
  /** \brief Moves the position.
   *  \param offset Bytes. \param origin ZB_SEEK_SET, _CUR or _END.
   *  \param[out] newPos The new position; may be null.
   *  \return ZB_RC_OK, ZB_RC_INVALID_ARG (before the start, a bad origin). */
  virtual ZRESULT ZB_CALL Seek(int64_t offset, uint32_t origin, int64_t* newPos) = 0;
  /** \brief Reads at the position and advances it.
   *  \param[out] buffer The bytes. \param size Bytes wanted.
   *  \param[out] done Bytes read (fewer at the end); may be null.
   *  \return ZB_RC_OK, or the medium's failure. */
  virtual ZRESULT ZB_CALL Read(void* buffer, uint32_t size, uint32_t* done) = 0;
  /** \brief Writes at the position and advances it (a write past the end extends the
   *  data).
   *  \param buffer The bytes. \param size Their number.
   *  \param[out] done Bytes written; may be null.
   *  \return ZB_RC_OK, ZB_RC_NOT_IMPLEMENTED (a read-only stream), the medium's failure. */
  virtual ZRESULT ZB_CALL Write(const void* buffer, uint32_t size, uint32_t* done) = 0;
  /** \brief Reads at a position without moving the current one.
   *  \param position Where. \param[out] buffer The bytes. \param size Bytes wanted.
   *  \param[out] done Bytes read; may be null.
   *  \return As Read(). */
  virtual ZRESULT ZB_CALL RandomRead(int64_t position, void* buffer, uint32_t size, uint32_t* done) = 0;
  /** \brief Writes \p size bytes read from \p source's current position at the
   *  current position.
   *  \param source The stream read. \param size Bytes. \param callback Progress; may
   *  be null.
   *  \return ZB_RC_OK, ZB_RC_CANCELLED, a read or write failure. */
  virtual ZRESULT ZB_CALL CopyFrom(DSIO* source, int64_t size, DCallback_* callback) = 0;
  /** \brief Sets the size of the data (cuts or extends it). \param size Bytes.
   *  \return ZB_RC_OK, ZB_RC_NOT_IMPLEMENTED, the medium's failure. */
  virtual ZRESULT ZB_CALL SetNewSize(int64_t size) = 0;
  /** \brief Removes \p size bytes at \p position, moving the rest down.
   *  \param position Where. \param size Bytes. \return As SetNewSize(). */
  virtual ZRESULT ZB_CALL Collapse(int64_t position, int64_t size) = 0;
  /** \brief Releases buffers the stream keeps for speed. \return ZB_RC_OK. */
  virtual ZRESULT ZB_CALL FreeTempBuffers() = 0;
  /** \brief Closes the medium (a file); later reads and writes fail. \return ZB_RC_OK. */
  virtual ZRESULT ZB_CALL Close() = 0;
  /** \brief The kind of stream. \return ZB_IO_TYPE_FILE, _MEMORY, _ISTREAM, or a host's
   *  value from ZB_IO_TYPE_HOST on. */
  virtual uint32_t ZB_CALL GetType() = 0;
  /** \brief A second stream over the same data with its own position.
   *  \param[out] clone The new stream (zb_Release() it).
   *  \return ZB_RC_OK, ZB_RC_NOT_IMPLEMENTED, ZB_RC_OUT_OF_MEMORY. */
  virtual ZRESULT ZB_CALL GetClonedIO(DSIO** clone) = 0;
  /** \brief Compares \p size bytes at \p position with \p other's at
   *  \p otherPosition.
   *  \param position Where in this stream. \param other The other stream.
   *  \param otherPosition Where in it. \param size Bytes.
   *  \param[out] equal 1 when equal, else 0.
   *  \return ZB_RC_OK, a read failure. */
  virtual ZRESULT ZB_CALL IsIOContentPartsEqual(int64_t position, DSIO* other, int64_t otherPosition, int64_t size, int32_t* equal) = 0;

 protected:
  DSIO() = default;
  ~DSIO() = default;
};

/** \brief Destroys a pixel store made by any module: slot 0 with the "free memory"
 *  flag. \param p The store; null does nothing. */
inline void zb_Release(DFrameBuffer* p) {
  if (p) p->Destroy(1);
}
/** \brief Destroys a stream made by any module. \param p The stream; null does nothing. */
inline void zb_Release(DSIO* p) {
  if (p) p->Destroy(1);
}
#else
/* C view of the same objects: a pointer to the table of slots. */
typedef struct DFrameBuffer DFrameBuffer;
typedef struct DSIO DSIO;
#endif

/**
 * \brief Makes an empty memory store (InitStore() gives it its pixels).
 * \return The store, or null when memory is short.
 * \par Ownership
 * The caller destroys it (zb_Release(), slot 0), unless it hands it on.
 * \threads_any
 */
ZB_EXTERN_C ZB_API DFrameBuffer_* ZB_CALL DMemFrameBuffer_New(void);
/**
 * \brief Makes an empty file-mapped store: call DMappedFrameBuffer_Init(), then
 *        InitStore().
 * \return The store, or null when memory is short.
 * \par Ownership
 * As DMemFrameBuffer_New().
 * \threads_any
 */
ZB_EXTERN_C ZB_API DFrameBuffer_* ZB_CALL DMappedFrameBuffer_New(void);
/**
 * \brief Names the file of a file-mapped store.
 *
 * The file is created at \p path (replacing an empty temporary file) and removed when
 * the store is destroyed, or by the system when the process dies (on POSIX systems the
 * name is removed as soon as the file is open).
 * \param fb A store of DMappedFrameBuffer_New().
 * \param path The file; null makes a "zorXXXX.tmp" name in the temporary folder.
 * \param viewSize Bytes mapped at once; 0 means 4 MiB.
 * \return ZB_RC_OK, ZB_RC_INVALID_ARG (not such a store), a file's failure.
 * \threads_object
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DMappedFrameBuffer_Init(DFrameBuffer_* fb, const zb_wchar* path, uint32_t viewSize);
/**
 * \brief The path of a file-mapped store's file.
 * \param fb A store.
 * \return The path (owned by the store), or null (not such a store, no file yet).
 * \threads_object
 */
ZB_EXTERN_C ZB_API const zb_wchar* ZB_CALL DMappedFrameBuffer_GetPath(DFrameBuffer_* fb);
/**
 * \brief Makes a store over caller memory: call DUserMemFrameBuffer_Init() next.
 * \return The store, or null when memory is short.
 * \threads_any
 */
ZB_EXTERN_C ZB_API DFrameBuffer_* ZB_CALL DUserMemFrameBuffer_New(void);
/**
 * \brief Places a store over the caller's pixels.
 * \param fb A store of DUserMemFrameBuffer_New().
 * \param width Pixels per row.
 * \param height Rows.
 * \param bitsPerPixel 1 .. 32.
 * \param stride Bytes from one row to the next; negative: the rows run upwards in
 *        memory (locks then hand out that negative stride).
 * \param bytes The first stored row (row 0).
 * \return ZB_RC_OK, ZB_RC_INVALID_ARG.
 * \par Ownership
 * The caller keeps the memory alive while the store lives; the store never frees it.
 * \threads_object
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DUserMemFrameBuffer_Init(DFrameBuffer_* fb, uint32_t width, uint32_t height, uint32_t bitsPerPixel, int64_t stride, void* bytes);
/** @} */

/** \name Streams
 *  Every factory writes the new stream through \p out (null on failure). The caller
 *  destroys it with zb_Release() unless it hands it on (IMG_ImageLoadFromDSIO() takes
 *  it over).
 *  @{ */
#ifdef __cplusplus
class DSIO;
/** \brief DSIO in the declarations both C and C++ read. */
typedef DSIO DSIO_;
#else
typedef struct DSIO DSIO_;
#endif
/**
 * \brief A stream over a file.
 *
 * \p share and \p attributes are Win32 values, accepted as given but not applied: the
 * runtime shares its files itself (a reader lets others read, write and delete; a
 * writer lets others read), so a file an image still reads from can be saved over.
 * \param path The file, UTF-16.
 * \param creation 1 create new (fail if it exists), 2 create always, 3 open existing,
 *        4 open always.
 * \param access ZB_IO_READ | ZB_IO_WRITE.
 * \param share See above.
 * \param attributes See above.
 * \param[out] out The stream.
 * \return ZB_RC_OK, ZB_RC_INVALID_ARG (null or empty path, null \p out), an
 *         operating-system code (ZB_RC_OS_ERROR(): the file cannot be opened),
 *         ZB_RC_OUT_OF_MEMORY.
 * \threads_any
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DReadWriteFile_Create(const zb_wchar* path, uint32_t creation, uint32_t access, uint32_t share, uint32_t attributes, DSIO_** out);
/**
 * \brief A stream over \p size bytes of the caller.
 * \param bytes The memory; may be null when \p size is 0.
 * \param size Bytes.
 * \param flags ZB_IO_READ, ZB_IO_WRITE (written in place, never past \p size).
 * \param[out] out The stream.
 * \return ZB_RC_OK, ZB_RC_INVALID_ARG, ZB_RC_OUT_OF_MEMORY.
 * \par Ownership
 * The caller keeps the memory valid while the stream lives.
 * \threads_any
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DFixedMemoryBlock_Create(void* bytes, int64_t size, uint32_t flags, DSIO_** out);
/**
 * \brief A growable stream in memory owned by the stream, read and write.
 * \param[out] out The stream.
 * \return ZB_RC_OK, ZB_RC_INVALID_ARG, ZB_RC_OUT_OF_MEMORY.
 * \threads_any
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DMemoryBlock_Create(DSIO_** out);
#ifdef _WIN32
/**
 * \brief A stream over a COM IStream. Windows only.
 * \param istream An IStream*; the stream holds a reference until it is destroyed.
 * \param flags ZB_IO_READ, ZB_IO_WRITE.
 * \param[out] out The stream.
 * \return ZB_RC_OK, ZB_RC_INVALID_ARG, ZB_RC_OUT_OF_MEMORY.
 * \threads_object
 */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DIStreamBlock_Create(void* istream, uint32_t flags, DSIO_** out);
#endif
/** @} */

#ifdef __cplusplus
/** \name C++ owners
 *  Owners over the plain records (same layout; usable inside any module): they free
 *  their buffers when they go out of scope.
 *  @{ */
/** \brief An owned UTF-16 string over DStringW_; freed when it goes out of scope. */
class DStringW : public DStringW_ {
 public:
  /** \brief The empty string. */
  DStringW() : DStringW_{} {}
  ~DStringW() { zb_StrW_Empty(this); }
  DStringW(const DStringW&) = delete;
  DStringW& operator=(const DStringW&) = delete;
  /** \brief zb_StrW_Copy(). \param t Text. \param n Characters, -1: to the terminator. \return As zb_StrW_Copy(). */
  ZRESULT Copy(const zb_wchar* t, int64_t n = -1) { return zb_StrW_Copy(this, t, n); }
  /** \brief zb_StrW_Append(). \param t Text. \param n Characters, -1: to the terminator. \return As zb_StrW_Append(). */
  ZRESULT Append(const zb_wchar* t, int64_t n = -1) { return zb_StrW_Append(this, t, n); }
  /** \brief zb_StrW_AppendChar(). \param c The character. \return As zb_StrW_AppendChar(). */
  ZRESULT Append(zb_wchar c) { return zb_StrW_AppendChar(this, c); }
  /** \brief zb_StrW_AppendNarrow(). \param t Narrow text. \param n Bytes, -1: to the terminator. \return As zb_StrW_AppendNarrow(). */
  ZRESULT AppendNarrow(const char* t, int64_t n = -1) { return zb_StrW_AppendNarrow(this, t, n); }
  /** \brief zb_StrW_Find(). \param w Text to find. \param from First index. \return The index, or -1. */
  int64_t Find(const zb_wchar* w, int64_t from = 0) const { return zb_StrW_Find(this, w, from); }
  /** \brief zb_StrW_Empty(). */
  void Empty() { zb_StrW_Empty(this); }
  /** \brief Whether the string is empty. \return True for no characters. */
  bool IsEmpty() const { return length == 0; }
  /** \brief The text, never null. \return A terminated text. */
  const zb_wchar* c_str() const {
    static const zb_wchar kEmpty[1] = {0};
    return text ? text : kEmpty;
  }
};
/** \brief An owned narrow string over DString_. */
class DString : public DString_ {
 public:
  /** \brief The empty string. */
  DString() : DString_{} {}
  ~DString() { zb_Str_Empty(this); }
  DString(const DString&) = delete;
  DString& operator=(const DString&) = delete;
  /** \brief zb_Str_Copy(). \param t Text. \param n Characters, -1: to the terminator. \return As zb_Str_Copy(). */
  ZRESULT Copy(const char* t, int64_t n = -1) { return zb_Str_Copy(this, t, n); }
  /** \brief zb_Str_Append(). \param t Text. \param n Characters, -1: to the terminator. \return As zb_Str_Append(). */
  ZRESULT Append(const char* t, int64_t n = -1) { return zb_Str_Append(this, t, n); }
  /** \brief zb_Str_AppendWide(). \param t UTF-16 text. \param n Characters, -1: to the terminator. \return As zb_Str_AppendWide(). */
  ZRESULT AppendWide(const zb_wchar* t, int64_t n = -1) { return zb_Str_AppendWide(this, t, n); }
  /** \brief zb_Str_Empty(). */
  void Empty() { zb_Str_Empty(this); }
  /** \brief The text, never null. \return A terminated text. */
  const char* c_str() const { return text ? text : ""; }
};
/** \brief A progress callback record over DCallback_, initialised by zb_Cb_Init(). */
class DCallback : public DCallback_ {
 public:
  /** \brief No function, nothing counted. */
  DCallback() : DCallback_{} { zb_Cb_Init(this); }
  /** \brief zb_Cb_SetExtCallBack(). \param fn The host function. \param u Its user value. */
  void SetExtCallBack(ZB_PROGRESS_FN fn, uint64_t u) { zb_Cb_SetExtCallBack(this, fn, u); }
  /** \brief zb_Cb_Start(). \param total Units. \param stepSize Ticks between reports. */
  void Start(uint32_t total, uint32_t stepSize = 1) { zb_Cb_Start(this, total, stepSize); }
  /** \brief zb_Cb_Tick(). \param n Ticks. \return 0 when the host asked to stop. */
  int Tick(uint32_t n = 1) { return zb_Cb_Tick(this, n); }
  /** \brief zb_Cb_Finish(). */
  void Finish() { zb_Cb_Finish(this); }
};
/** \brief A cascade record over DCallbackCascade_. */
class DCallbackCascade : public DCallbackCascade_ {
 public:
  /** \brief A cascade over nothing; call InitInternalCallBack(). */
  DCallbackCascade() : DCallbackCascade_{} {}
  /** \brief zb_Cascade_InitInternalCallBack(). \param o The outer callback. \param s Phases. \param sc Units per phase. */
  void InitInternalCallBack(DCallback_* o, uint32_t s, uint32_t sc) { zb_Cascade_InitInternalCallBack(this, o, s, sc); }
  /** \brief zb_Cascade_CheckInternalCallBack(). \param s The phase. \return 0 when the host asked to stop. */
  int CheckInternalCallBack(uint32_t s) { return zb_Cascade_CheckInternalCallBack(this, s); }
  /** \brief zb_Cascade_FinishInternalCallBack(). */
  void FinishInternalCallBack() { zb_Cascade_FinishInternalCallBack(this); }
};
/** @} */

/** \cond INTERNAL */
/* Layout checks: these offsets are what a plug-in or host of another compiler sees. */
static_assert(sizeof(ZB_RECT) == 16, "ZB_RECT");
static_assert(sizeof(DBitsData) == 64, "DBitsData size");
static_assert(offsetof(DBitsData, stride) == 8 && offsetof(DBitsData, rect) == 16 && offsetof(DBitsData, bitsPerPixel) == 32 && offsetof(DBitsData, owner) == 40, "DBitsData layout");
static_assert(sizeof(ZB_ERROR_ENTRY) == 12, "error table entries are packed at 12 bytes");
static_assert(sizeof(DStringW_) == 24 && sizeof(DString_) == 24, "strings");
static_assert(sizeof(DCallback_) == 48, "DCallback size");
static_assert(offsetof(DCallback_, user) == 8 && offsetof(DCallback_, cascade) == 40, "DCallback layout");
static_assert(sizeof(DCallbackCascade_) == 24, "DCallbackCascade size");
static_assert(sizeof(ZB_TEMPBUF) == 24, "temp buffer");
#if !defined(_MSC_VER) || defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(DFrameBuffer, m_width) == 8 && offsetof(DFrameBuffer, m_lineBytes) == 24 && offsetof(DFrameBuffer, m_lockedBlocks) == 32 && offsetof(DFrameBuffer, m_tempBufs) == 40, "DFrameBuffer fields");
#if !defined(_MSC_VER) || defined(__clang__)
#pragma GCC diagnostic pop
#endif
static_assert(sizeof(DFrameBuffer) == 136, "DFrameBuffer size");
static_assert(sizeof(DSIO) == 8, "DSIO is an interface pointer");
/** \endcond */
#endif

/** @} */

#endif /* ZORBASE40_H */
