// The runtime's DSIO streams over files and memory, built on StreamBase
// (base/stream_base.h), which leaves each kind its reads and writes at a position.
// Clones share one data record (reference counted) and keep their own positions.
//   FileStream    over a platform file (DReadWriteFile_Create)
//   MemoryStream  over caller memory of a fixed size (DFixedMemoryBlock_Create) or an
//                 owned block that grows (DMemoryBlock_Create)
#include "base/stream_base.h"
#include "platform/platform.h"

namespace zb {
namespace {

// ---- files ----

struct SharedFile {
  zp::File* file;
  // Starts at 0; each FileStream constructor adds one and Close takes it away. It is a plain
  // integer, so clones must not be made or closed on several threads at once.
  int32_t references;
};

// Passes every transfer to the platform with an explicit position, so clones on the same file
// handle do not disturb each other's place.
class FileStream final : public StreamBase {
 public:
  FileStream(SharedFile* shared, uint32_t access) : m_shared(shared) {
    m_access = access;
    ++m_shared->references;
  }
  ~FileStream() { Close(); }

  // Bit 0 of flags says whether the object's own memory is freed too. The destructor runs in both
  // cases and gives up the shared reference, so the object must not be used afterwards.
  void* ZB_CALL Destroy(uint32_t flags) override {
    this->~FileStream();
    if (flags & 1) MKfree(this);
    return this;
  }

  int64_t ZB_CALL GetTotalSize() override {
    uint64_t size = 0;
    // A closed stream and a failed query both read as 0, the same as an empty file.
    if (!m_shared || ZB_FAILED(zp::GetFileSize(m_shared->file, &size))) return 0;
    return static_cast<int64_t>(size);
  }
  int64_t ZB_CALL GetDataSize() override { return GetTotalSize(); }

  ZRESULT ZB_CALL SetNewSize(int64_t size) override {
    if (!m_shared) return kClosed;
    if (!(m_access & ZB_IO_WRITE)) return kAccessDenied;
    if (size < 0) return ZB_RC_INVALID_ARG;
    return zp::SetFileSize(m_shared->file, static_cast<uint64_t>(size));
  }

  ZRESULT ZB_CALL Collapse(int64_t position, int64_t size) override { return CollapseByCopying(position, size); }

  ZRESULT ZB_CALL Close() override {
    if (!m_shared) return ZB_RC_OK;
    // Only the last stream closes the handle, so a clone goes on working after the original is
    // closed. Clearing m_shared makes a second Close, such as the destructor's, do nothing.
    if (--m_shared->references == 0) {
      zp::CloseFile(m_shared->file);
      MKfree(m_shared);
    }
    m_shared = nullptr;
    return ZB_RC_OK;
  }

  uint32_t ZB_CALL GetType() override { return ZB_IO_TYPE_FILE; }

  ZRESULT ZB_CALL GetClonedIO(DSIO** clone) override { return Clone<FileStream>(clone, m_shared, m_access); }

 protected:
  bool IsOpen() const override { return m_shared != nullptr; }
  ZRESULT ReadAt(int64_t position, void* buffer, uint32_t size, uint32_t* done) override {
    return zp::ReadAt(m_shared->file, static_cast<uint64_t>(position), buffer, size, done);
  }
  ZRESULT WriteAt(int64_t position, const void* buffer, uint32_t size, uint32_t* done) override {
    return zp::WriteAt(m_shared->file, static_cast<uint64_t>(position), buffer, size, done);
  }

 private:
  SharedFile* m_shared;
};

// ---- memory ----

struct SharedBlock {
  uint8_t* bytes;
  // Never above capacity. It is shared, so a write or resize through one stream shows in its
  // clones.
  uint64_t size;  // valid data
  uint64_t capacity;
  // Bytes at and past this offset are known to be zero (an owned block starts and grows
  // zero-filled), so growing the data over them needs no fill.
  uint64_t touched;
  // Counted as in SharedFile: 0 at creation, one for each open stream.
  int32_t references;
  bool owned;  // growable, freed with the last stream
};

// Zeroes bytes [from, to) of the block that may hold old data.
void ClearStale(SharedBlock* b, uint64_t from, uint64_t to) {
  // Bytes from touched on are zero already, so the fill stops there: with touched at 300, clearing
  // 100 to 1000 writes only 100 to 300.
  const uint64_t end = std::min(to, b->touched);
  if (end > from) memset(b->bytes + from, 0, end - from);
}

// Every access goes through m_shared and looks up the bytes pointer afresh, because Reserve may
// move the block while clones exist. Do not keep that pointer across a call that can grow the
// data.
class MemoryStream final : public StreamBase {
 public:
  MemoryStream(SharedBlock* shared, uint32_t access) : m_shared(shared) {
    m_access = access;
    ++m_shared->references;
  }
  ~MemoryStream() { Close(); }

  void* ZB_CALL Destroy(uint32_t flags) override {
    this->~MemoryStream();
    if (flags & 1) MKfree(this);
    return this;
  }

  int64_t ZB_CALL GetTotalSize() override {
    if (!m_shared) return 0;
    // A fixed block reports its full length even after SetNewSize or Collapse has shortened the
    // data; an owned one reports its data, not the spare capacity.
    return static_cast<int64_t>(m_shared->owned ? m_shared->size : m_shared->capacity);
  }
  int64_t ZB_CALL GetDataSize() override { return m_shared ? static_cast<int64_t>(m_shared->size) : 0; }

  ZRESULT ZB_CALL SetNewSize(int64_t size) override {
    if (!m_shared) return kClosed;
    if (!(m_access & ZB_IO_WRITE)) return kAccessDenied;
    if (size < 0) return ZB_RC_INVALID_ARG;
    uint64_t n = static_cast<uint64_t>(size);
    if (n > m_shared->size) {
      ZRESULT rc = Reserve(n);
      if (ZB_FAILED(rc)) return rc;
      // Bytes left over from an earlier, longer state would otherwise reappear when the data grows
      // again. Shrinking does not clear them; it only lowers size.
      ClearStale(m_shared, m_shared->size, n);
    }
    m_shared->size = n;
    return ZB_RC_OK;
  }

  ZRESULT ZB_CALL Collapse(int64_t position, int64_t size) override {
    if (!m_shared) return kClosed;
    if (!(m_access & ZB_IO_WRITE)) return kAccessDenied;
    uint64_t total = m_shared->size;
    if (position < 0 || size < 0 || static_cast<uint64_t>(position) > total) return ZB_RC_INVALID_ARG;
    uint64_t at = static_cast<uint64_t>(position);
    uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), total - at);
    if (n == 0) return ZB_RC_OK;
    // Source and target may overlap, hence memmove. With 10 bytes, position 2 and size 3, the 5
    // bytes from offset 5 move to 2 and the size becomes 7. The old bytes at 7 to 9 stay below
    // touched, so later growth clears them.
    memmove(m_shared->bytes + at, m_shared->bytes + at + n, total - at - n);
    m_shared->size = total - n;
    return ZB_RC_OK;
  }

  ZRESULT ZB_CALL Close() override {
    if (!m_shared) return ZB_RC_OK;
    if (--m_shared->references == 0) {
      // Caller memory is left alone; only the record is freed for a fixed block.
      if (m_shared->owned) MKfree(m_shared->bytes);
      MKfree(m_shared);
    }
    m_shared = nullptr;
    return ZB_RC_OK;
  }

  uint32_t ZB_CALL GetType() override { return ZB_IO_TYPE_MEMORY; }

  ZRESULT ZB_CALL GetClonedIO(DSIO** clone) override { return Clone<MemoryStream>(clone, m_shared, m_access); }

 protected:
  bool IsOpen() const override { return m_shared != nullptr; }

  ZRESULT ReadAt(int64_t position, void* buffer, uint32_t size, uint32_t* done) override {
    uint64_t at = static_cast<uint64_t>(position);
    // A position at or past the end reads 0 bytes and succeeds; checking that first also keeps the
    // subtraction from wrapping.
    uint64_t n = at >= m_shared->size ? 0 : std::min<uint64_t>(size, m_shared->size - at);
    if (n) memcpy(buffer, m_shared->bytes + at, n);
    *done = static_cast<uint32_t>(n);
    return ZB_RC_OK;
  }

  ZRESULT WriteAt(int64_t position, const void* buffer, uint32_t size, uint32_t* done) override {
    uint64_t at = static_cast<uint64_t>(position);
    // Cannot overflow, since StreamBase::Write has checked the sum against INT64_MAX.
    uint64_t end = at + size;
    // A write that does not fit a fixed block is refused whole, not shortened.
    if (!m_shared->owned && end > m_shared->capacity) return ZB_RC_BUFFER_TOO_SMALL;  // never past the block
    ZRESULT rc = Reserve(end);
    if (ZB_FAILED(rc)) return rc;
    // Done after Reserve, as the gap may lie in memory that has only just been added.
    if (at > m_shared->size) ClearStale(m_shared, m_shared->size, at);  // a gap reads as zeros
    if (size) memcpy(m_shared->bytes + at, buffer, size);
    m_shared->size = std::max(m_shared->size, end);
    m_shared->touched = std::max(m_shared->touched, end);
    *done = size;
    return ZB_RC_OK;
  }

 private:
  // Grows by doubling so that many small writes do not reallocate each time: from empty, n = 1000
  // goes 256, 512, 1024. It changes capacity only; size stays with the caller. On failure the old
  // block and its data remain in place.
  ZRESULT Reserve(uint64_t n) {
    if (n <= m_shared->capacity) return ZB_RC_OK;
    if (!m_shared->owned) return ZB_RC_BUFFER_TOO_SMALL;
    uint64_t capacity = std::max<uint64_t>(m_shared->capacity, 256);
    while (capacity < n) capacity = capacity > (UINT64_MAX >> 1) ? n : capacity * 2;
    // Near the limits doubling may overshoot what can be addressed although n itself would fit, so
    // the exact size is tried.
    if (capacity > SIZE_MAX || capacity > static_cast<uint64_t>(INT64_MAX)) capacity = n;
    if (capacity > SIZE_MAX) return ZB_RC_OUT_OF_MEMORY;
    uint8_t* bytes = static_cast<uint8_t*>(MKreallocI(m_shared->bytes, static_cast<size_t>(capacity), 255));
    if (!bytes) return ZB_RC_OUT_OF_MEMORY;
    m_shared->bytes = bytes;
    m_shared->capacity = capacity;
    return ZB_RC_OK;
  }

  SharedBlock* m_shared;
};

ZRESULT MakeMemoryStream(uint8_t* bytes, uint64_t size, bool owned, uint32_t access, DSIO** out) {
  // The data fills the whole block at the start. Caller memory has unknown content, so touched is
  // set to the maximum and ClearStale then skips nothing; MKreallocI supplies the zeros an owned
  // block relies on.
  SharedBlock* shared = New<SharedBlock>(SharedBlock{bytes, size, size, owned ? size : UINT64_MAX, 0, owned});
  if (!shared) return ZB_RC_OUT_OF_MEMORY;
  MemoryStream* stream = New<MemoryStream>(shared, access);
  if (!stream) {
    // Frees the record only; bytes in a fixed block still belong to the caller.
    MKfree(shared);
    return ZB_RC_OUT_OF_MEMORY;
  }
  *out = stream;
  return ZB_RC_OK;
}

}  // namespace
}  // namespace zb

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DReadWriteFile_Create(const zb_wchar* path, uint32_t creation, uint32_t access, uint32_t share, uint32_t attributes,
                                                        DSIO_** out) {
  (void)share;
  (void)attributes;
  if (!out) return ZB_RC_INVALID_ARG;
  *out = nullptr;
  if (!path || !path[0]) return ZB_RC_INVALID_ARG;
  access &= ZB_IO_READ | ZB_IO_WRITE;
  // A call that names neither right gets read access.
  if (!access) access = ZB_IO_READ;
  // Every block is taken before the file is opened: once a new file exists, nothing may
  // fail that would leave it behind.
  zb::SharedFile* shared = zb::New<zb::SharedFile>(zb::SharedFile{nullptr, 0});
  void* streamBlock = MKallocI(sizeof(zb::FileStream), 255);
  // Either block may be the one that is missing; MKfree ignores null.
  if (!shared || !streamBlock) {
    MKfree(shared);
    MKfree(streamBlock);
    return ZB_RC_OUT_OF_MEMORY;
  }
  // The handle goes straight into the shared record. After this only the constructor on ready
  // memory remains, which sets the reference count to 1.
  ZRESULT rc = zp::OpenFile(path, creation, access, false, &shared->file);
  if (ZB_FAILED(rc)) {
    MKfree(shared);
    MKfree(streamBlock);
    return rc;
  }
  *out = new (streamBlock) zb::FileStream(shared, access);
  return ZB_RC_OK;
}

// The stream works directly on the caller's memory, which must stay valid until the stream and all
// its clones are closed. A null pointer is accepted only with a size of 0, and writing needs
// ZB_IO_WRITE in flags.
ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DFixedMemoryBlock_Create(void* bytes, int64_t size, uint32_t flags, DSIO_** out) {
  if (!out) return ZB_RC_INVALID_ARG;
  *out = nullptr;
  if (size < 0 || (size > 0 && !bytes)) return ZB_RC_INVALID_ARG;
  uint32_t access = flags & (ZB_IO_READ | ZB_IO_WRITE);
  if (!access) access = ZB_IO_READ;
  return zb::MakeMemoryStream(static_cast<uint8_t*>(bytes), static_cast<uint64_t>(size), false, access, out);
}

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DMemoryBlock_Create(DSIO_** out) {
  if (!out) return ZB_RC_INVALID_ARG;
  *out = nullptr;
  // Starts with no block at all; the first write that needs room makes Reserve allocate one, as
  // MKreallocI accepts null.
  return zb::MakeMemoryStream(nullptr, 0, true, ZB_IO_READ | ZB_IO_WRITE, out);
}
