// The file-dialog filter strings: label, pattern pairs, each NUL-ended, and one more NUL
// at the end, as the common file dialogs take them. Both builders run a counting pass
// first, so a short buffer is never written past its end.
#include "image/format_registry.h"
#include "zorlib40.h"

namespace zor {
namespace {

const zb_wchar kAllSupported[] = {'A', 'l', 'l', ' ', 's', 'u', 'p', 'p', 'o', 'r', 't', 'e', 'd', ' ', 'f', 'i', 'l', 'e', 's', 0};
const zb_wchar kRasterImages[] = {'R', 'a', 's', 't', 'e', 'r', ' ', 'i', 'm', 'a', 'g', 'e', 's', 0};
const zb_wchar kVectorImages[] = {'V', 'e', 'c', 't', 'o', 'r', ' ', 'i', 'm', 'a', 'g', 'e', 's', 0};
const zb_wchar kAllFiles[] = {'A', 'l', 'l', ' ', 'f', 'i', 'l', 'e', 's', 0};
const zb_wchar kAnyFile[] = {'*', '.', '*', 0};
const zb_wchar kEmpty[] = {0};

// Appends characters while there is room and counts them all.
class FilterWriter {
 public:
  FilterWriter(zb_wchar* buffer, uint64_t size) : m_buffer(buffer), m_size(buffer ? size : 0) {}
  void Put(const zb_wchar* text) {
    for (; text && *text; ++text) PutChar(*text);
  }
  void PutChar(zb_wchar c) {
    if (m_length < m_size) m_buffer[m_length] = c;
    ++m_length;
  }
  void End() { PutChar(0); }
  uint64_t length() const { return m_length; }

 private:
  zb_wchar* m_buffer;
  uint64_t m_size;
  uint64_t m_length = 0;
};

const zb_wchar* Extensions(const FormatEntry* e) { return e->extensions ? e->extensions : kEmpty; }
const zb_wchar* Name(const FormatEntry* e) { return e->name ? e->name : kEmpty; }
bool IsVector(const FormatEntry* e) { return (e->flags & FMT_FLAG_VECTOR) != 0; }

bool PassesPageCount(const FormatEntry* e, uint32_t options) {
  bool multi = (e->flags & FMT_FLAG_MULTIPAGE) != 0;
  if ((options & kFilterMultiPageOnly) && !multi) return false;
  if ((options & kFilterSinglePageOnly) && multi) return false;
  return true;
}

bool ListedForOpen(const FormatEntry* e, uint32_t options) {
  if (!(e->flags & FMT_FLAG_READ)) return false;
  if (IsVector(e) ? (options & kFilterNoVector) : (options & kFilterNoRaster)) return false;
  return PassesPageCount(e, options);
}

bool ListedForSave(const FormatEntry* e, uint32_t options) {
  if (!(e->flags & FMT_FLAG_WRITE)) return false;
  if ((options & kSaveFilterVectorOnly) && !IsVector(e)) return false;
  if ((options & kSaveFilterRasterOnly) && IsVector(e)) return false;
  return PassesPageCount(e, options);
}

// One pair: the label, then the extensions of the listed formats of the kind (0 raster,
// 1 vector, 2 both) joined by ';'. Nothing when no format of that kind is listed (an
// empty pattern would end the dialog's list early).
void PutGroup(FilterWriter& w, const zb_wchar* label, uint32_t options, int kind) {
  bool any = false;
  for (uint32_t i = 0; i < FormatCount(); ++i) {
    const FormatEntry* e = FormatEntryAt(i);
    if (!ListedForOpen(e, options) || (kind != 2 && IsVector(e) != (kind == 1)) || !Extensions(e)[0]) continue;
    if (!any) {
      w.Put(label);
      w.End();
      any = true;
    } else {
      w.PutChar(';');
    }
    w.Put(Extensions(e));
  }
  if (any) w.End();
}

void WriteOpenFilter(FilterWriter& w, uint32_t options) {
  PutGroup(w, kAllSupported, options, 2);
  PutGroup(w, kRasterImages, options, 0);
  PutGroup(w, kVectorImages, options, 1);
  for (uint32_t i = 0; i < FormatCount(); ++i) {
    const FormatEntry* e = FormatEntryAt(i);
    if (!ListedForOpen(e, options)) continue;
    w.Put(Name(e));
    w.End();
    w.Put(Extensions(e));
    w.End();
  }
  if (!(options & kFilterNoAllFiles)) {
    w.Put(kAllFiles);
    w.End();
    w.Put(kAnyFile);
    w.End();
  }
  w.End();
}

uint32_t WriteSaveFilter(FilterWriter& w, uint32_t options, uint32_t* ids) {
  uint32_t listed = 0;
  for (uint32_t i = 0; i < FormatCount(); ++i) {
    const FormatEntry* e = FormatEntryAt(i);
    if (!ListedForSave(e, options)) continue;
    w.Put(Name(e));
    w.End();
    w.Put(Extensions(e));
    w.End();
    if (ids) ids[listed] = e->id;
    ++listed;
  }
  w.End();
  return listed;
}

}  // namespace

int32_t BuildOpenFilter(zb_wchar* buffer, int32_t size, uint32_t options) {
  if ((options & kFilterMultiPageOnly) && (options & kFilterSinglePageOnly)) return static_cast<int32_t>(RC_INVALID_ARG);
  if ((options & kFilterNoRaster) && (options & kFilterNoVector)) return static_cast<int32_t>(RC_INVALID_ARG);
  FilterWriter counter(nullptr, 0);
  WriteOpenFilter(counter, options);
  if (counter.length() > INT32_MAX) return static_cast<int32_t>(RC_FAILED);
  int32_t needed = static_cast<int32_t>(counter.length());
  if (!buffer || size < 2) return needed;
  // A short buffer is refused by what this filter needs, not by a fixed minimum: the
  // shortest filter ("All files" alone) has 15 characters and must fit its own size.
  if (needed > size) return static_cast<int32_t>(RC_BUFFER_TOO_SMALL);
  FilterWriter w(buffer, static_cast<uint64_t>(size));
  WriteOpenFilter(w, options);
  return needed;
}

int32_t BuildSaveFilter(zb_wchar* buffer, int32_t size, uint32_t options, uint32_t* ids) {
  if ((options & kSaveFilterVectorOnly) && (options & kSaveFilterRasterOnly)) return static_cast<int32_t>(RC_INVALID_ARG);
  if ((options & kFilterMultiPageOnly) && (options & kFilterSinglePageOnly)) return static_cast<int32_t>(RC_INVALID_ARG);
  FilterWriter counter(nullptr, 0);
  uint32_t listed = WriteSaveFilter(counter, options, nullptr);
  if (counter.length() > INT32_MAX) return static_cast<int32_t>(RC_FAILED);
  int32_t needed = static_cast<int32_t>(counter.length());
  if (!buffer || size < 2) {
    if (ids) ids[0] = listed;
    return needed;
  }
  if (needed > size) return static_cast<int32_t>(RC_BUFFER_TOO_SMALL);
  FilterWriter w(buffer, static_cast<uint64_t>(size));
  WriteSaveFilter(w, options, ids);
  return needed;
}

}  // namespace zor
