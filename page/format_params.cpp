// FormatParameterList: a sorted array of typed entries. Every change is prepared
// completely (new values allocated, room reserved) before the list is touched, so a
// failure leaves the list as it was.
#include "page/format_params.h"

#include <stddef.h>
#include <string.h>

#include "base/zb_util.h"
#include "zorlib40.h"

namespace zor {

namespace {

// Index of the first entry whose key is >= key.
uint64_t LowerBound(const FormatParameterList* list, uint32_t key) {
  // With keys 10, 20, 30 and key 25, mid 1 (20) moves lo to 2, then mid 2 (30) moves hi to 2, so
  // the result is 2. Key 40 gives 3, which equals count, so callers must test the index against
  // count before they read the entry.
  uint64_t lo = 0, hi = list->count;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (list->entries[mid].key < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Frees what the entry owns and zeroes the 16 value bytes after key and type, so no stale pointer
// stays behind. Long and double entries own nothing and are only zeroed.
void ReleaseValue(FormatParameter* e) {
  if (e->type == kParamString && e->stringValue) {
    zb_StrW_Empty(e->stringValue);
    MKfree(e->stringValue);
  } else if (e->type == kParamUnknown) {
    MKfree(e->unknown.bytes);
  }
  memset(reinterpret_cast<uint8_t*>(e) + offsetof(FormatParameter, longValue), 0, 16);
}

bool Reserve(FormatParameterList* list, uint64_t n) {
  if (n <= list->capacity) return true;
  // Doubling keeps repeated inserts cheap: 8, 16, 32 and so on. A larger request wins, so
  // reserving 20 entries in an empty list gives exactly 20.
  uint64_t capacity = list->capacity ? list->capacity * 2 : 8;
  if (capacity < n) capacity = n;
  uint64_t bytes;
  // The product is checked in 64 bits and then against SIZE_MAX, because the cast to size_t below
  // would cut it short where size_t is narrower.
  if (!zb::MulU64(capacity, sizeof(FormatParameter), &bytes) || bytes > SIZE_MAX) return false;
  void* p = MKreallocI(list->entries, size_t(bytes), 255);
  if (!p) return false;
  // Pointer and capacity change only after the null check, so a failed growth does not lose the
  // old array.
  list->entries = static_cast<FormatParameter*>(p);
  list->capacity = capacity;
  return true;
}

// Puts a fully built entry into the list, replacing one of the same key. The value is
// owned by the list afterwards; on failure it is released and the list is unchanged.
ZRESULT Store(FormatParameterList* list, FormatParameter entry) {
  uint64_t at = LowerBound(list, entry.key);
  if (at < list->count && list->entries[at].key == entry.key) {
    // Replacing needs no room, so this path cannot fail. The old value is released by its old
    // type, before the new entry overwrites that type.
    ReleaseValue(&list->entries[at]);
    list->entries[at] = entry;
    return RC_OK;
  }
  if (!Reserve(list, list->count + 1)) {
    ReleaseValue(&entry);
    return RC_OUT_OF_MEMORY;
  }
  // Opens a gap at the sorted position: with 5 entries and at = 2, three entries (72 bytes) move
  // up. Reserve may have moved the array, so the address is taken from list->entries again here.
  memmove(list->entries + at + 1, list->entries + at, size_t(list->count - at) * sizeof(FormatParameter));
  // The slot still holds the bytes of the entry that moved up, whose value now belongs to the next
  // slot. It is overwritten without a release.
  list->entries[at] = entry;
  ++list->count;
  return RC_OK;
}

// A deep copy of one entry's value into `out` (same key and type).
bool CopyEntry(const FormatParameter& from, FormatParameter* out) {
  *out = from;
  if (from.type == kParamString) {
    // The struct assignment above also copied the source's pointer. It is cleared before any
    // return, so two entries never own the same string.
    out->stringValue = nullptr;
    if (!from.stringValue) return true;
    DStringW_* s = static_cast<DStringW_*>(MKallocI(sizeof(DStringW_), 255));
    if (!s) return false;
    memset(s, 0, sizeof *s);
    // An empty source string skips the copy and becomes a zeroed record, not a null pointer.
    if (from.stringValue->length && zb_StrW_Copy(s, from.stringValue->text, int64_t(from.stringValue->length)) != RC_OK) {
      MKfree(s);
      return false;
    }
    out->stringValue = s;
  } else if (from.type == kParamUnknown) {
    out->unknown.bytes = nullptr;
    if (from.unknown.count) {
      out->unknown.bytes = static_cast<uint8_t*>(MKallocI(from.unknown.count, 255));
      if (!out->unknown.bytes) return false;
      memcpy(out->unknown.bytes, from.unknown.bytes, from.unknown.count);
    }
  }
  return true;
}

}  // namespace

ZRESULT ParamsCreate(FormatParameterList** out) {
  *out = static_cast<FormatParameterList*>(MKallocI(sizeof(FormatParameterList), 255));
  if (!*out) return RC_OUT_OF_MEMORY;
  memset(*out, 0, sizeof(FormatParameterList));
  return RC_OK;
}

void ParamsDestroy(FormatParameterList* list) {
  if (!list) return;
  // The values must go first, since they are reached through the entries array freed next.
  ParamsClear(list);
  MKfree(list->entries);
  MKfree(list);
}

void ParamsClear(FormatParameterList* list) {
  if (!list) return;
  for (uint64_t i = 0; i < list->count; ++i) ReleaseValue(&list->entries[i]);
  // The array and its capacity are kept, so the list can be refilled without a new allocation.
  list->count = 0;
}

ZRESULT ParamsCopy(FormatParameterList* target, const FormatParameterList* source) {
  if (target == source) return RC_OK;
  // The copy is built in a local list and swapped in at the end. An empty source leaves it all
  // zero, so the target then gives up its array too.
  FormatParameterList copy = {};
  if (source->count) {
    if (!Reserve(&copy, source->count)) return RC_OUT_OF_MEMORY;
    for (uint64_t i = 0; i < source->count; ++i) {
      if (!CopyEntry(source->entries[i], &copy.entries[i])) {
        ParamsClear(&copy);
        MKfree(copy.entries);
        return RC_OUT_OF_MEMORY;
      }
      // The count rises only after an entry is complete, so the failure path above releases
      // finished entries and never the one that failed.
      copy.count = i + 1;
    }
  }
  ParamsClear(target);
  MKfree(target->entries);
  *target = copy;
  return RC_OK;
}

// The result points into the array, so it holds only until the list is next changed: an insert or
// removal can shift entries or move the whole array.
const FormatParameter* ParamsFind(const FormatParameterList* list, uint32_t key) {
  if (!list) return nullptr;
  uint64_t at = LowerBound(list, key);
  return at < list->count && list->entries[at].key == key ? &list->entries[at] : nullptr;
}

ZRESULT ParamsSetLong(FormatParameterList* list, uint32_t key, int32_t value) {
  FormatParameter e = {};
  e.key = key;
  e.type = kParamLong;
  e.longValue = value;
  return Store(list, e);
}

ZRESULT ParamsSetDouble(FormatParameterList* list, uint32_t key, double value) {
  FormatParameter e = {};
  e.key = key;
  e.type = kParamDouble;
  e.doubleValue = value;
  return Store(list, e);
}

ZRESULT ParamsSetString(FormatParameterList* list, uint32_t key, const zb_wchar* text) {
  DStringW_* s = static_cast<DStringW_*>(MKallocI(sizeof(DStringW_), 255));
  if (!s) return RC_OUT_OF_MEMORY;
  memset(s, 0, sizeof *s);
  // Null or empty text still stores an entry, with a zeroed string record.
  if (text && text[0] && zb_StrW_Copy(s, text, -1) != RC_OK) {
    MKfree(s);
    return RC_OUT_OF_MEMORY;
  }
  FormatParameter e = {};
  e.key = key;
  e.type = kParamString;
  e.stringValue = s;
  return Store(list, e);
}

ZRESULT ParamsSetUnknown(FormatParameterList* list, uint32_t key, const void* bytes, uint32_t count) {
  FormatParameter e = {};
  e.key = key;
  e.type = kParamUnknown;
  if (count) {
    if (!bytes) return RC_INVALID_ARG;
    e.unknown.bytes = static_cast<uint8_t*>(MKallocI(count, 255));
    if (!e.unknown.bytes) return RC_OUT_OF_MEMORY;
    // The bytes are copied before Store releases an old value, so they may come from the very
    // entry being replaced.
    memcpy(e.unknown.bytes, bytes, count);
  }
  e.unknown.count = count;
  return Store(list, e);
}

bool ParamsGetLong(const FormatParameterList* list, uint32_t key, int32_t* value) {
  const FormatParameter* e = ParamsFind(list, key);
  // There is no conversion between types: a key stored as a double is reported as missing here. A
  // null value pointer turns the call into a test for presence and type.
  if (!e || e->type != kParamLong) return false;
  if (value) *value = e->longValue;
  return true;
}

bool ParamsGetDouble(const FormatParameterList* list, uint32_t key, double* value) {
  const FormatParameter* e = ParamsFind(list, key);
  if (!e || e->type != kParamDouble) return false;
  if (value) *value = e->doubleValue;
  return true;
}

void ParamsRemove(FormatParameterList* list, uint32_t key) {
  if (!list) return;
  uint64_t at = LowerBound(list, key);
  if (at >= list->count || list->entries[at].key != key) return;
  ReleaseValue(&list->entries[at]);
  // Removing index 1 of 4 moves two entries down. The last slot keeps a stale duplicate, which is
  // harmless because ParamsClear stops at count and so does not free its value twice.
  memmove(list->entries + at, list->entries + at + 1, size_t(list->count - at - 1) * sizeof(FormatParameter));
  --list->count;
}

}  // namespace zor
