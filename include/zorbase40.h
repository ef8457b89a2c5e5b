/*
 * zorbase40.h - the base runtime shared by zorlib40, its format plug-ins and hosts.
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

#ifdef _WIN32
typedef wchar_t zb_wchar;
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

/* Result codes are 32-bit; a failure has bit 31 set (negative as int32). */
typedef uint32_t ZRESULT;
#define ZB_FAILED(rc) ((int32_t)(rc) < 0)
#define ZB_SUCCEEDED(rc) ((int32_t)(rc) >= 0)

/* Codes the base runtime itself returns (facility 3, the library's own facility). */
#define ZB_RC_OK 0u
#define ZB_RC_INVALID_ARG 0x82030001u
#define ZB_RC_NOT_FOUND 0x82030002u
#define ZB_RC_FAILED 0x82030011u
#define ZB_RC_CANCELLED 0x820301F4u
#define ZB_RC_BUFFER_TOO_SMALL 0x820303EBu
#define ZB_RC_NOT_IMPLEMENTED 0x820304B0u
#define ZB_RC_OUT_OF_MEMORY 0xC20303E8u
#define ZB_RC_FRAME_ACCESS 0x82032710u
/* Operating-system errors: 0x83F40000 | (error number & 0xFFFF). */
#define ZB_RC_OS_ERROR(e) (0x83F40000u | ((uint32_t)(e)&0xFFFFu))

/* A rectangle in pixels, right and bottom exclusive; the layout of a Win32 RECT. */
typedef struct ZB_RECT {
  int32_t left, top, right, bottom;
} ZB_RECT;

/* ------------------------------------------------------------------------------------
 * Memory
 * ------------------------------------------------------------------------------------ */
ZB_EXTERN_C ZB_API void* ZB_CALL MKallocI(size_t size, uint32_t tag);
ZB_EXTERN_C ZB_API void* ZB_CALL MKreallocI(void* block, size_t size, uint32_t tag);
ZB_EXTERN_C ZB_API void ZB_CALL MKfree(void* block);
/* Test hook: the n-th allocation from now (1 = the next one) fails, and with
 * `sticky` every later one too; n = 0 turns the hook off. Returns how many
 * allocations were made since the hook was last set. */
ZB_EXTERN_C ZB_API uint64_t ZB_CALL MKSetAllocFailure(uint64_t n, int sticky);
/* Number of blocks currently allocated (for leak checks in tests). */
ZB_EXTERN_C ZB_API int64_t ZB_CALL MKGetLiveBlocks(void);

/* ------------------------------------------------------------------------------------
 * Text: DStringW is an owned UTF-16 string, DString its narrow twin. Both are a
 * pointer, a length and a capacity (24 bytes); a zeroed record is the empty string.
 * ------------------------------------------------------------------------------------ */
typedef struct DStringW_ {
  zb_wchar* text; /* null or a terminated buffer from MKallocI */
  uint64_t length; /* characters, without the terminator */
  uint64_t capacity; /* characters the buffer holds, terminator included */
} DStringW_;
typedef struct DString_ {
  char* text;
  uint64_t length;
  uint64_t capacity;
} DString_;

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_Copy(DStringW_* s, const zb_wchar* text, int64_t count);
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_Append(DStringW_* s, const zb_wchar* text, int64_t count);
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_AppendChar(DStringW_* s, zb_wchar c);
/* Appends narrow text converted to UTF-16 (count < 0: up to the terminator). */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_AppendNarrow(DStringW_* s, const char* text, int64_t count);
/* printf-style, replacing the contents; %s takes narrow text, %ls UTF-16 (zb_wchar)
 * text, %d %u %x %lld %llu (flags, width and precision as in printf). */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_Format(DStringW_* s, const char* format, ...);
/* Index of the first occurrence of `what` at or after `from`, or -1. */
ZB_EXTERN_C ZB_API int64_t ZB_CALL zb_StrW_Find(const DStringW_* s, const zb_wchar* what, int64_t from);
ZB_EXTERN_C ZB_API void ZB_CALL zb_StrW_Empty(DStringW_* s);
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_Str_Copy(DString_* s, const char* text, int64_t count);
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_Str_Append(DString_* s, const char* text, int64_t count);
/* Appends UTF-16 text converted to narrow text. */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_Str_AppendWide(DString_* s, const zb_wchar* text, int64_t count);
ZB_EXTERN_C ZB_API void ZB_CALL zb_Str_Empty(DString_* s);
/* Copies at most n-1 characters and a terminator (n > 0). */
ZB_EXTERN_C ZB_API void ZB_CALL ds_strcpyn(char* dest, const char* src, int64_t n);
ZB_EXTERN_C ZB_API void ZB_CALL ds_wcscpyn(zb_wchar* dest, const zb_wchar* src, int64_t n);
ZB_EXTERN_C ZB_API int64_t ZB_CALL ds_wcslen(const zb_wchar* s);

/* ------------------------------------------------------------------------------------
 * Progress: DCallback holds the host's function and its 64-bit user value.
 * The host function gets (done, total, user) and returns 0 to ask for a stop.
 * ------------------------------------------------------------------------------------ */
typedef int(ZB_CALL* ZB_PROGRESS_FN)(uint32_t done, uint32_t total, uint64_t user);

typedef struct DCallback_ {
  ZB_PROGRESS_FN function; /* null: no host callback */
  uint64_t user;
  uint32_t total; /* from Start */
  uint32_t step; /* report every `step` ticks (at least 1) */
  uint32_t done; /* ticks so far */
  uint32_t sinceReport; /* ticks since the last report */
  uint16_t started; /* 1 between Start and Finish */
  uint16_t stopped; /* 1 once the host asked to stop */
  uint32_t cascadeStep; /* the cascade phase this callback reports into */
  struct DCallbackCascade_* cascade; /* set by DCallbackCascade2DCallback */
} DCallback_;

/* A cascade spreads one host callback over `steps` internal phases, each mapped to
 * `scale` units of the host's range. */
typedef struct DCallbackCascade_ {
  DCallback_* outer;
  uint32_t steps;
  uint32_t scale;
  uint32_t current; /* the phase being reported */
  uint32_t reserved;
} DCallbackCascade_;

ZB_EXTERN_C ZB_API void ZB_CALL zb_Cb_Init(DCallback_* cb);
ZB_EXTERN_C ZB_API void ZB_CALL zb_Cb_SetExtCallBack(DCallback_* cb, ZB_PROGRESS_FN fn, uint64_t user);
ZB_EXTERN_C ZB_API void ZB_CALL zb_Cb_Start(DCallback_* cb, uint32_t total, uint32_t step);
/* Advances by n, reporting to the host every `step` ticks; returns 0 when the host
 * asked to stop (and from then on, until the next Start). Finish reports ticks that
 * the step left unreported. */
ZB_EXTERN_C ZB_API int ZB_CALL zb_Cb_Tick(DCallback_* cb, uint32_t n);
ZB_EXTERN_C ZB_API void ZB_CALL zb_Cb_Finish(DCallback_* cb);
ZB_EXTERN_C ZB_API void ZB_CALL zb_Cascade_InitInternalCallBack(DCallbackCascade_* c, DCallback_* outer, uint32_t steps, uint32_t scale);
/* Enters phase `step`; returns 0 when the host asked to stop. */
ZB_EXTERN_C ZB_API int ZB_CALL zb_Cascade_CheckInternalCallBack(DCallbackCascade_* c, uint32_t step);
ZB_EXTERN_C ZB_API void ZB_CALL zb_Cascade_FinishInternalCallBack(DCallbackCascade_* c);
/* Makes `inner` report into the cascade's current phase. */
ZB_EXTERN_C ZB_API void ZB_CALL DCallbackCascade2DCallback(DCallbackCascade_* c, DCallback_* inner);

/* ------------------------------------------------------------------------------------
 * Error facilities and texts
 * ------------------------------------------------------------------------------------ */
/* One message-table entry: 12 bytes packed (code, then the text pointer). */
#pragma pack(push, 4)
typedef struct ZB_ERROR_ENTRY {
  uint32_t code;
  const char* text;
} ZB_ERROR_ENTRY;
#pragma pack(pop)

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL RegisterFacilityErrorInfo(uint32_t facility, const ZB_ERROR_ENTRY* table, uint32_t count, const char* name);
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL UnRegisterFacilityErrorInfo(uint32_t facility);
/* kind 2: the code's message, 1: its facility's name, 0: its severity's name.
 * Returns the length written (without terminator), or a negative ResultCode:
 * ZB_RC_INVALID_ARG (null buffer, size <= 0, unknown kind), ZB_RC_NOT_FOUND (no text
 * for the code), ZB_RC_BUFFER_TOO_SMALL (the text was cut to size-1 characters).
 * A facility's message table is kept by reference until it is unregistered; entries
 * may hold full codes or bare code numbers. */
ZB_EXTERN_C ZB_API int32_t ZB_CALL FormatError(ZRESULT code, int32_t kind, char* buffer, int32_t size);

/* ------------------------------------------------------------------------------------
 * Files, modules, paths
 * ------------------------------------------------------------------------------------ */
/* Loads a module by its full path only (never searched on PATH or in the current
 * folder). Returns the handle or null. */
ZB_EXTERN_C ZB_API void* ZB_CALL SecureLoadLibrary(const zb_wchar* fullPath, void* reserved);
/* Checks that `path` names an existing, writable folder. flags -1: full check.
 * Returns 0 or a negative ResultCode (ZB_RC_NOT_FOUND: nothing there;
 * ZB_RC_OS_ERROR(5): not a folder we may write into). */
ZB_EXTERN_C ZB_API int32_t ZB_CALL _CheckPath(const zb_wchar* path, int32_t flags);

/* ------------------------------------------------------------------------------------
 * Pixel stores
 * ------------------------------------------------------------------------------------ */

/* Lock modes. A temporary buffer's number (1..255, from AllocTempBuf) may be ORed in
 * at bit 8: the lock then goes through that buffer. */
#define ZB_LOCK_READ 1u
#define ZB_LOCK_WRITE 2u
#define ZB_LOCK_READWRITE 3u
#define ZB_LOCK_TRANSFER 5u /* read the rectangle into a temporary buffer */
#define ZB_LOCK_TEMPBUF_SHIFT 8
#define ZB_LOCK_MODE_MASK 0xFFu

#define ZB_FB_TYPE_MEMORY 0u
#define ZB_FB_TYPE_MAPPED 1u

/* A locked area. `bits` addresses the byte holding the rectangle's left column in its
 * top row (for 1-bit stores the lock starts at a byte: left is rounded down to a
 * multiple of 8 and rect.left says so). Rows follow at `stride` bytes, top to bottom. */
typedef struct DBitsData {
  uint8_t* bits; /* 0 */
  int64_t stride; /* 8 */
  ZB_RECT rect; /* 16: the rectangle actually locked */
  uint32_t bitsPerPixel; /* 32 */
  uint32_t mode; /* 36: the lock mode */
  void* owner; /* 40: the frame buffer that holds the lock */
  void* internal[2]; /* 48: the frame buffer's own bookkeeping */
} DBitsData;

#ifdef __cplusplus
class DFrameBuffer;
typedef DFrameBuffer DFrameBuffer_;
#else
typedef struct DFrameBuffer DFrameBuffer_;
#endif

/* Temporary block buffer bookkeeping, part of every frame buffer. */
#define ZB_FB_MAX_TEMPBUFS 4
typedef struct ZB_TEMPBUF {
  uint8_t* bytes;
  int64_t stride;
  uint32_t width, height;
} ZB_TEMPBUF;

#ifdef __cplusplus
/*
 * DFrameBuffer: width x height pixels of 1 to 32 bits; rows aligned to GetAlign()
 * bytes; row 0 is the top row. Virtual slots in this order:
 *   0 Destroy (scalar deleting destructor)   7 FreeStore
 *   1 GetMaxRows                             8 LockRect
 *   2 GetMaxColumns                          9 UnlockRect
 *   3 GetMaxSquare                          10 LockRow
 *   4 GetType                               11 AllocTempBuf
 *   5 Copy                                  12 FreeTempBuf
 *   6 InitStore
 */
class DFrameBuffer {
 public:
  virtual void* ZB_CALL Destroy(uint32_t flags) = 0;
  /* Largest number of rows of `columns` width one lock may cover. */
  virtual uint32_t ZB_CALL GetMaxRows(uint32_t columns) = 0;
  virtual uint32_t ZB_CALL GetMaxColumns(uint32_t rows) = 0;
  /* Side of the largest square block one lock may cover. */
  virtual uint32_t ZB_CALL GetMaxSquare() = 0;
  virtual uint32_t ZB_CALL GetType() = 0;
  /* Copies all pixels of a store of the same size and depth; one tick per row (a
   * callback nobody started is started with the height and finished); a stop gives
   * ZB_RC_CANCELLED. flags: reserved, 0. */
  virtual ZRESULT ZB_CALL Copy(DFrameBuffer* source, DCallback_* callback, uint32_t flags) = 0;
  virtual ZRESULT ZB_CALL InitStore(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t align) = 0;
  virtual ZRESULT ZB_CALL FreeStore() = 0;
  /* rect null: the whole store. The rectangle must lie inside the store. */
  virtual ZRESULT ZB_CALL LockRect(const ZB_RECT* rect, uint32_t mode, DBitsData* bits) = 0;
  virtual ZRESULT ZB_CALL UnlockRect(DBitsData* bits) = 0;
  /* Locks one whole row; returns its first byte (null on failure, *result says why). */
  virtual uint8_t* ZB_CALL LockRow(uint32_t row, uint32_t mode, DBitsData* bits, ZRESULT* result) = 0;
  /* Reserves a temporary block buffer of width x height pixels; returns its number
   * (1..ZB_FB_MAX_TEMPBUFS) or 0, and describes it in *bits. */
  virtual uint32_t ZB_CALL AllocTempBuf(DBitsData* bits, uint32_t width, uint32_t height) = 0;
  virtual ZRESULT ZB_CALL FreeTempBuf(DBitsData* bits, uint32_t number) = 0;

  /* Non-virtual accessors over the fixed fields. */
  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  uint32_t GetBPP() const { return m_bitsPerPixel; }
  uint32_t GetAlign() const { return m_align; }
  uint64_t GetLineByteWidth() const { return m_lineBytes; }
  ZRESULT UnlockRow(DBitsData* bits) { return UnlockRect(bits); }
  int32_t GetLockedBlocksCount() const { return m_lockedBlocks; }

 protected:
  DFrameBuffer() = default;
  ~DFrameBuffer() = default; /* not virtual: slot 0 is Destroy */

 public:
  /* Fields every implementation keeps current (offsets asserted below). */
  uint32_t m_width = 0; /* 8 */
  uint32_t m_height = 0; /* 12 */
  uint32_t m_bitsPerPixel = 0; /* 16 */
  uint32_t m_align = 0; /* 20 */
  uint64_t m_lineBytes = 0; /* 24: stored row length, padding included */
  int32_t m_lockedBlocks = 0; /* 32 */
  uint32_t m_reserved = 0; /* 36 */
  ZB_TEMPBUF m_tempBufs[ZB_FB_MAX_TEMPBUFS] = {}; /* 40 */
};

/* Seek origins */
#define ZB_SEEK_SET 0u
#define ZB_SEEK_CUR 1u
#define ZB_SEEK_END 2u
/* Access flags */
#define ZB_IO_READ 1u
#define ZB_IO_WRITE 2u
/* Stream kinds (GetType) */
#define ZB_IO_TYPE_FILE 1u
#define ZB_IO_TYPE_MEMORY 2u
#define ZB_IO_TYPE_ISTREAM 3u
#define ZB_IO_TYPE_HOST 100u

/*
 * DSIO: a random-access byte stream with 64-bit positions. Virtual slots in order:
 *   0 Destroy   1 GetCurPos   2 GetTotalSize   3 GetDataSize   4 GetAccessFlags
 *   5 Seek      6 Read        7 Write          8 RandomRead    9 CopyFrom
 *  10 SetNewSize  11 Collapse  12 FreeTempBuffers  13 Close  14 GetType
 *  15 GetClonedIO  16 IsIOContentPartsEqual
 * Read and Write report the bytes moved through *done (optional); reading past the
 * end is not an error: it moves fewer bytes. A short read is how callers see EOF.
 */
class DSIO {
 public:
  virtual void* ZB_CALL Destroy(uint32_t flags) = 0;
  virtual int64_t ZB_CALL GetCurPos() = 0;
  /* Size of the underlying storage (for a fixed block: its capacity). */
  virtual int64_t ZB_CALL GetTotalSize() = 0;
  /* Bytes of valid data. */
  virtual int64_t ZB_CALL GetDataSize() = 0;
  virtual uint32_t ZB_CALL GetAccessFlags() = 0;
  virtual ZRESULT ZB_CALL Seek(int64_t offset, uint32_t origin, int64_t* newPos) = 0;
  virtual ZRESULT ZB_CALL Read(void* buffer, uint32_t size, uint32_t* done) = 0;
  virtual ZRESULT ZB_CALL Write(const void* buffer, uint32_t size, uint32_t* done) = 0;
  /* Reads at a position without moving the current one. */
  virtual ZRESULT ZB_CALL RandomRead(int64_t position, void* buffer, uint32_t size, uint32_t* done) = 0;
  /* Writes `size` bytes read from `source`'s current position at the current position. */
  virtual ZRESULT ZB_CALL CopyFrom(DSIO* source, int64_t size, DCallback_* callback) = 0;
  virtual ZRESULT ZB_CALL SetNewSize(int64_t size) = 0;
  /* Removes `size` bytes at `position`, moving the rest down. */
  virtual ZRESULT ZB_CALL Collapse(int64_t position, int64_t size) = 0;
  virtual ZRESULT ZB_CALL FreeTempBuffers() = 0;
  virtual ZRESULT ZB_CALL Close() = 0;
  virtual uint32_t ZB_CALL GetType() = 0;
  /* A second stream over the same data with its own position. */
  virtual ZRESULT ZB_CALL GetClonedIO(DSIO** clone) = 0;
  /* *equal = 1 when `size` bytes at `position` equal `other`'s at `otherPosition`. */
  virtual ZRESULT ZB_CALL IsIOContentPartsEqual(int64_t position, DSIO* other, int64_t otherPosition, int64_t size, int32_t* equal) = 0;

 protected:
  DSIO() = default;
  ~DSIO() = default;
};

/* Destroys an object made by any module: slot 0 with the "free memory" flag. */
inline void zb_Release(DFrameBuffer* p) {
  if (p) p->Destroy(1);
}
inline void zb_Release(DSIO* p) {
  if (p) p->Destroy(1);
}
#else
/* C view of the same objects: a pointer to the table of slots. */
typedef struct DFrameBuffer DFrameBuffer;
typedef struct DSIO DSIO;
#endif

/* Factories. Each returns a new object or null when memory is short. */
ZB_EXTERN_C ZB_API DFrameBuffer_* ZB_CALL DMemFrameBuffer_New(void);
/* The file-mapped store: call DMappedFrameBuffer_Init(path, viewSize) before
 * InitStore. The file is created at `path` (replacing an empty temporary file) and
 * removed when the store is destroyed, or by the system when the process dies (on
 * POSIX systems the name is removed as soon as the file is open). A null path makes
 * a "zorXXXX.tmp" name in the temporary folder; viewSize 0 means 4 MiB. */
ZB_EXTERN_C ZB_API DFrameBuffer_* ZB_CALL DMappedFrameBuffer_New(void);
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DMappedFrameBuffer_Init(DFrameBuffer_* fb, const zb_wchar* path, uint32_t viewSize);
/* Path of the mapped store's file, or null. */
ZB_EXTERN_C ZB_API const zb_wchar* ZB_CALL DMappedFrameBuffer_GetPath(DFrameBuffer_* fb);
/* A store over caller memory: `bytes` is the first stored row, rows follow at
 * `stride` (negative: upwards in memory; locks then hand out that negative stride).
 * The caller keeps the memory alive. */
ZB_EXTERN_C ZB_API DFrameBuffer_* ZB_CALL DUserMemFrameBuffer_New(void);
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DUserMemFrameBuffer_Init(DFrameBuffer_* fb, uint32_t width, uint32_t height, uint32_t bitsPerPixel, int64_t stride, void* bytes);

#ifdef __cplusplus
class DSIO;
typedef DSIO DSIO_;
#else
typedef struct DSIO DSIO_;
#endif
/* creation: 1 create new (fail if it exists), 2 create always, 3 open existing,
 * 4 open always. access: ZB_IO_READ | ZB_IO_WRITE. share, attributes: Win32 values,
 * accepted as given but not applied: the runtime shares its files itself (a reader
 * lets others read, write and delete; a writer lets others read), so a file an image
 * still reads from can be saved over. */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DReadWriteFile_Create(const zb_wchar* path, uint32_t creation, uint32_t access, uint32_t share, uint32_t attributes, DSIO_** out);
/* A stream over `size` caller bytes. flags: ZB_IO_READ, ZB_IO_WRITE (in place,
 * never past `size`). */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DFixedMemoryBlock_Create(void* bytes, int64_t size, uint32_t flags, DSIO_** out);
/* A growable stream in memory owned by the stream. */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DMemoryBlock_Create(DSIO_** out);
#ifdef _WIN32
/* A stream over a COM IStream (`istream` is an IStream*; the stream holds a reference
 * until it is destroyed). flags: ZB_IO_READ, ZB_IO_WRITE. Windows only. */
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DIStreamBlock_Create(void* istream, uint32_t flags, DSIO_** out);
#endif

#ifdef __cplusplus
/* C++ owners over the plain records (same layout; usable inside any module). */
class DStringW : public DStringW_ {
 public:
  DStringW() : DStringW_{} {}
  ~DStringW() { zb_StrW_Empty(this); }
  DStringW(const DStringW&) = delete;
  DStringW& operator=(const DStringW&) = delete;
  ZRESULT Copy(const zb_wchar* t, int64_t n = -1) { return zb_StrW_Copy(this, t, n); }
  ZRESULT Append(const zb_wchar* t, int64_t n = -1) { return zb_StrW_Append(this, t, n); }
  ZRESULT Append(zb_wchar c) { return zb_StrW_AppendChar(this, c); }
  ZRESULT AppendNarrow(const char* t, int64_t n = -1) { return zb_StrW_AppendNarrow(this, t, n); }
  int64_t Find(const zb_wchar* w, int64_t from = 0) const { return zb_StrW_Find(this, w, from); }
  void Empty() { zb_StrW_Empty(this); }
  bool IsEmpty() const { return length == 0; }
  const zb_wchar* c_str() const {
    static const zb_wchar kEmpty[1] = {0};
    return text ? text : kEmpty;
  }
};
class DString : public DString_ {
 public:
  DString() : DString_{} {}
  ~DString() { zb_Str_Empty(this); }
  DString(const DString&) = delete;
  DString& operator=(const DString&) = delete;
  ZRESULT Copy(const char* t, int64_t n = -1) { return zb_Str_Copy(this, t, n); }
  ZRESULT Append(const char* t, int64_t n = -1) { return zb_Str_Append(this, t, n); }
  ZRESULT AppendWide(const zb_wchar* t, int64_t n = -1) { return zb_Str_AppendWide(this, t, n); }
  void Empty() { zb_Str_Empty(this); }
  const char* c_str() const { return text ? text : ""; }
};
class DCallback : public DCallback_ {
 public:
  DCallback() : DCallback_{} { zb_Cb_Init(this); }
  void SetExtCallBack(ZB_PROGRESS_FN fn, uint64_t u) { zb_Cb_SetExtCallBack(this, fn, u); }
  void Start(uint32_t total, uint32_t stepSize = 1) { zb_Cb_Start(this, total, stepSize); }
  int Tick(uint32_t n = 1) { return zb_Cb_Tick(this, n); }
  void Finish() { zb_Cb_Finish(this); }
};
class DCallbackCascade : public DCallbackCascade_ {
 public:
  DCallbackCascade() : DCallbackCascade_{} {}
  void InitInternalCallBack(DCallback_* o, uint32_t s, uint32_t sc) { zb_Cascade_InitInternalCallBack(this, o, s, sc); }
  int CheckInternalCallBack(uint32_t s) { return zb_Cascade_CheckInternalCallBack(this, s); }
  void FinishInternalCallBack() { zb_Cascade_FinishInternalCallBack(this); }
};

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
#endif

#endif /* ZORBASE40_H */
