// DStringW / DString: owned text records (pointer, length, capacity) and the bounded
// copy helpers. Growth allocates a new buffer before releasing the old one, so text
// taken from the string itself may be appended.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "base/zb_util.h"
#include "platform/platform.h"

namespace {

// Builds and edits owned text records in wide and narrow form and offers length-limited copies
// into caller buffers. Growth goes through Reserve; AppendUnits adds characters of the record's
// own width, while AppendNarrowText widens char text first. Copying and formatting assemble the
// new text in a separate record and swap it in only after success, so a failure leaves the
// caller's string as it was. Appending works on the record in place. A record must be zeroed
// before its first use, because its fields are read and its old buffer is freed.
int64_t WideLength(const zb_wchar* s) {
  int64_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// Makes room for `length` characters plus a terminator and copies the old text over.
template <class Ch, class Rec>
bool Reserve(Rec* s, uint64_t length) {
  // Keeps length + 1 and its size in bytes from wrapping around in 64 bits.
  if (length >= UINT64_MAX / sizeof(Ch) - 1) return false;
  // A null buffer falls through even for length 0, which is how an empty string gets a real,
  // terminated buffer.
  if (s->text && length + 1 <= s->capacity) return true;
  // Capacity counts the terminator too. For 40 characters, 41 places are needed, so an empty
  // record goes 16, 32, 64.
  uint64_t capacity = s->capacity ? s->capacity : 16;
  while (capacity < length + 1) capacity = capacity > UINT64_MAX / 4 ? length + 1 : capacity * 2;
  if (capacity > SIZE_MAX / sizeof(Ch)) return false;
  Ch* text = static_cast<Ch*>(MKallocI(static_cast<size_t>(capacity * sizeof(Ch)), 255));
  if (!text) return false;
  if (s->text) memcpy(text, s->text, static_cast<size_t>(s->length * sizeof(Ch)));
  text[s->length] = 0;
  // Every failure has returned before this point, so the old buffer is released only when the new
  // one is complete.
  MKfree(s->text);
  s->text = text;
  s->capacity = capacity;
  return true;
}

// Adds count characters and a terminator. Failures are found before anything is written, so the
// record then stays unchanged. A count of 0 still gives the record a buffer.
template <class Ch, class Rec>
ZRESULT AppendUnits(Rec* s, const Ch* text, int64_t count) {
  if (!s || count < 0 || (count > 0 && !text)) return ZB_RC_INVALID_ARG;
  // The text may lie inside the string's own buffer: remember where.
  const Ch* own = s->text;
  bool inside = own && text >= own && text < own + s->capacity;
  size_t offset = inside ? static_cast<size_t>(text - own) : 0;
  if (!Reserve<Ch>(s, s->length + static_cast<uint64_t>(count))) return ZB_RC_OUT_OF_MEMORY;
  // Reserve may have freed the buffer that text pointed into; the same offset in the new buffer
  // holds the copied characters.
  if (inside) text = s->text + offset;
  // memmove, because a source inside the string can reach into the place written: with length 3,
  // copying 3 characters from offset 1 overlaps at index 3.
  if (count > 0) memmove(s->text + s->length, text, static_cast<size_t>(count) * sizeof(Ch));
  s->length += static_cast<uint64_t>(count);
  s->text[s->length] = 0;
  return ZB_RC_OK;
}

// The narrow text of a printf conversion, widened into the string.
ZRESULT AppendNarrowText(DStringW_* s, const char* text, int64_t count) {
  if (count == 0) return Reserve<zb_wchar>(s, s->length) ? ZB_RC_OK : ZB_RC_OUT_OF_MEMORY;
  // The first call, without a target, only measures; the second one converts into the space
  // reserved for that many characters.
  int64_t needed = zp::NarrowToWide(text, count, nullptr, 0);
  if (needed < 0) return ZB_RC_INVALID_ARG;
  if (!Reserve<zb_wchar>(s, s->length + static_cast<uint64_t>(needed))) return ZB_RC_OUT_OF_MEMORY;
  int64_t n = zp::NarrowToWide(text, count, s->text + s->length, static_cast<int64_t>(s->capacity - s->length));
  if (n < 0) return ZB_RC_INVALID_ARG;
  s->length += static_cast<uint64_t>(n);
  s->text[s->length] = 0;
  return ZB_RC_OK;
}

ZRESULT AppendRepeated(DStringW_* s, zb_wchar c, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    ZRESULT rc = AppendUnits<zb_wchar>(s, &c, 1);
    if (ZB_FAILED(rc)) return rc;
  }
  return ZB_RC_OK;
}

// Appends `body` (count units) padded to `width` as the flags ask.
template <class AppendBody>
ZRESULT Padded(DStringW_* s, int64_t bodyWidth, int64_t width, bool leftAlign, AppendBody body) {
  // An absent width is -1 and gives no padding. Width 8 with a body of 5 gives 3 spaces, before
  // the body or, when left-aligned, after it.
  int64_t pad = width > bodyWidth ? width - bodyWidth : 0;
  ZRESULT rc = ZB_RC_OK;
  if (!leftAlign) rc = AppendRepeated(s, ' ', pad);
  if (ZB_SUCCEEDED(rc)) rc = body();
  if (ZB_SUCCEEDED(rc) && leftAlign) rc = AppendRepeated(s, ' ', pad);
  return rc;
}

// Walks the format once. Plain runs are widened, text and characters are padded here, and numbers
// are handed to snprintf with a rebuilt directive. On failure the output so far stays in s, so the
// caller must discard it.
ZRESULT FormatInto(DStringW_* s, const char* format, va_list args) {
  for (const char* p = format; *p;) {
    if (*p != '%') {
      const char* run = p;
      while (*p && *p != '%') ++p;
      ZRESULT rc = AppendNarrowText(s, run, p - run);
      if (ZB_FAILED(rc)) return rc;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    const char* start = p++;
    char conv[32];
    size_t convLength = 0;
    conv[convLength++] = '%';
    bool leftAlign = false;
    while (*p && strchr("-+ #0", *p)) {
      if (*p == '-') leftAlign = true;
      // At most seven flags are kept, which leaves room in conv for width, precision, ll, the
      // conversion letter and the terminator.
      if (convLength < 8) conv[convLength++] = *p;
      ++p;
    }
    int64_t width = -1, precision = -1;
    if (*p == '*') {
      int w = va_arg(args, int);
      if (w < 0) { leftAlign = true; w = -w; }
      width = w;
      ++p;
    } else if (*p >= '0' && *p <= '9') {
      width = 0;
      while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        int pr = va_arg(args, int);
        precision = pr < 0 ? -1 : pr;
        ++p;
      } else {
        precision = 0;
        while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
      }
    }
    // The caps keep a number's text within out and the digits within conv: %5000d is laid out 4096
    // wide.
    if (width > 4096) width = 4096;
    if (precision > 4096) precision = 4096;
    int longs = 0;
    bool half = false, sizeT = false;
    // I64 counts as two l; the loop's own step then passes its last character, the 4.
    for (;; ++p) {
      if (*p == 'l') ++longs;
      else if (*p == 'h') half = true;
      else if (*p == 'z' || *p == 'j' || *p == 't') sizeT = true;
      else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') { longs = 2; p += 2; }
      else break;
    }
    char conversion = *p;
    // The format ended inside a directive: copy what there is and stop, since stepping on would
    // pass the terminator.
    if (!conversion) return AppendNarrowText(s, start, p - start);
    ++p;
    ZRESULT rc = ZB_RC_OK;
    switch (conversion) {
      case '%': {
        zb_wchar percent = '%';
        rc = AppendUnits<zb_wchar>(s, &percent, 1);
        break;
      }
      case 's': {
        if (longs > 0) {
          const zb_wchar* w = va_arg(args, const zb_wchar*);
          static const zb_wchar kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
          if (!w) w = kNull;
          int64_t n = WideLength(w);
          if (precision >= 0 && precision < n) n = precision;
          rc = Padded(s, n, width, leftAlign, [&] { return AppendUnits<zb_wchar>(s, w, n); });
        } else {
          const char* t = va_arg(args, const char*);
          if (!t) t = "(null)";
          int64_t n = static_cast<int64_t>(strlen(t));
          if (precision >= 0 && precision < n) n = precision;
          // Padding is counted in characters after widening, because their number can differ from
          // the bytes in t.
          int64_t shown = zp::NarrowToWide(t, n, nullptr, 0);
          // A non-empty text that cannot be measured still goes on to AppendNarrowText, which
          // reports the failure.
          if (shown < 0) shown = n;
          rc = Padded(s, shown, width, leftAlign, [&] { return AppendNarrowText(s, t, n); });
        }
        break;
      }
      case 'c': {
        zb_wchar c = static_cast<zb_wchar>(va_arg(args, int));
        if (longs > 0) {
          rc = Padded(s, 1, width, leftAlign, [&] { return AppendUnits<zb_wchar>(s, &c, 1); });
        } else {
          char n = static_cast<char>(c);
          rc = Padded(s, 1, width, leftAlign, [&] { return AppendNarrowText(s, &n, 1); });
        }
        break;
      }
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'p': {
        // Numbers go through the C library's formatter (it allocates nothing).
        if (width >= 0) convLength += static_cast<size_t>(snprintf(conv + convLength, sizeof conv - convLength, "%d", static_cast<int>(width)));
        if (precision >= 0) convLength += static_cast<size_t>(snprintf(conv + convLength, sizeof conv - convLength, ".%d", static_cast<int>(precision)));
        char out[4200];
        bool isSigned = conversion == 'd' || conversion == 'i';
        if (conversion == 'p') {
          conv[convLength++] = 'p';
          conv[convLength] = 0;
          snprintf(out, sizeof out, conv, va_arg(args, void*));
        } else {
          // The value is widened to 64 bits below whatever its size was, so the directive says ll:
          // %5.2hd becomes %5.2lld.
          conv[convLength++] = 'l';
          conv[convLength++] = 'l';
          conv[convLength++] = conversion;
          conv[convLength] = 0;
          if (isSigned) {
            long long v;
            if (longs >= 2) v = va_arg(args, long long);
            else if (longs == 1) v = va_arg(args, long);
            else if (sizeT) v = static_cast<long long>(va_arg(args, ptrdiff_t));
            else v = va_arg(args, int);
            // A short arrives as an int and is cut back here: 70000 under %hd prints 4464.
            if (half && longs == 0 && !sizeT) v = static_cast<short>(v);
            snprintf(out, sizeof out, conv, v);
          } else {
            unsigned long long v;
            if (longs >= 2) v = va_arg(args, unsigned long long);
            else if (longs == 1) v = va_arg(args, unsigned long);
            else if (sizeT) v = va_arg(args, size_t);
            else v = va_arg(args, unsigned int);
            if (half && longs == 0 && !sizeT) v = static_cast<unsigned short>(v);
            snprintf(out, sizeof out, conv, v);
          }
        }
        rc = AppendNarrowText(s, out, static_cast<int64_t>(strlen(out)));
        break;
      }
      default:  // unknown conversions are copied as they stand
        rc = AppendNarrowText(s, start, p - start);
        break;
    }
    if (ZB_FAILED(rc)) return rc;
  }
  return ZB_RC_OK;
}

}  // namespace

// ---- DStringW ----

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_Copy(DStringW_* s, const zb_wchar* text, int64_t count) {
  if (!s) return ZB_RC_INVALID_ARG;
  // A negative count means zero-terminated text; null text then counts as empty.
  if (count < 0) count = WideLength(text);
  if (count > 0 && !text) return ZB_RC_INVALID_ARG;
  DStringW_ fresh = {};
  ZRESULT rc = AppendUnits<zb_wchar>(&fresh, text, count);
  if (ZB_SUCCEEDED(rc) && !fresh.text && !Reserve<zb_wchar>(&fresh, 0)) rc = ZB_RC_OUT_OF_MEMORY;
  if (ZB_FAILED(rc)) {
    MKfree(fresh.text);
    return rc;
  }
  // Freed only now, because text may have pointed into this buffer.
  MKfree(s->text);
  *s = fresh;
  return ZB_RC_OK;
}

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_Append(DStringW_* s, const zb_wchar* text, int64_t count) {
  if (!s) return ZB_RC_INVALID_ARG;
  if (count < 0) count = WideLength(text);
  return AppendUnits<zb_wchar>(s, text, count);
}

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_AppendChar(DStringW_* s, zb_wchar c) {
  if (!s) return ZB_RC_INVALID_ARG;
  return AppendUnits<zb_wchar>(s, &c, 1);
}

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_AppendNarrow(DStringW_* s, const char* text, int64_t count) {
  if (!s) return ZB_RC_INVALID_ARG;
  if (count < 0) count = text ? static_cast<int64_t>(strlen(text)) : 0;
  if (count > 0 && !text) return ZB_RC_INVALID_ARG;
  return AppendNarrowText(s, text, count);
}

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_StrW_Format(DStringW_* s, const char* format, ...) {
  if (!s || !format) return ZB_RC_INVALID_ARG;
  // Output is gathered apart from s, so arguments may point to the text s holds.
  DStringW_ fresh = {};
  va_list args;
  va_start(args, format);
  ZRESULT rc = FormatInto(&fresh, format, args);
  va_end(args);
  // An empty format never enters the loop and leaves no buffer, so one is made here for the
  // terminator.
  if (ZB_SUCCEEDED(rc) && !fresh.text && !Reserve<zb_wchar>(&fresh, 0)) rc = ZB_RC_OUT_OF_MEMORY;
  if (ZB_FAILED(rc)) {
    MKfree(fresh.text);
    return rc;
  }
  MKfree(s->text);
  *s = fresh;
  return ZB_RC_OK;
}

ZB_EXTERN_C ZB_API int64_t ZB_CALL zb_StrW_Find(const DStringW_* s, const zb_wchar* what, int64_t from) {
  if (!s || !what) return -1;
  int64_t length = static_cast<int64_t>(s->length);
  if (from < 0) from = 0;
  int64_t n = WideLength(what);
  // Subtracting cannot overflow as from + n could, and a record without a buffer, whose length is
  // 0, never reaches the comparison below.
  if (from > length || n > length - from) return -1;
  if (n == 0) return from;
  for (int64_t i = from; i + n <= length; ++i)
    if (s->text[i] == what[0] && memcmp(s->text + i, what, static_cast<size_t>(n) * sizeof(zb_wchar)) == 0) return i;
  return -1;
}

ZB_EXTERN_C ZB_API void ZB_CALL zb_StrW_Empty(DStringW_* s) {
  if (!s) return;
  MKfree(s->text);
  *s = DStringW_{};
}

// ---- DString ----

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_Str_Copy(DString_* s, const char* text, int64_t count) {
  if (!s) return ZB_RC_INVALID_ARG;
  if (count < 0) count = text ? static_cast<int64_t>(strlen(text)) : 0;
  if (count > 0 && !text) return ZB_RC_INVALID_ARG;
  DString_ fresh = {};
  ZRESULT rc = AppendUnits<char>(&fresh, text, count);
  if (ZB_SUCCEEDED(rc) && !fresh.text && !Reserve<char>(&fresh, 0)) rc = ZB_RC_OUT_OF_MEMORY;
  if (ZB_FAILED(rc)) {
    MKfree(fresh.text);
    return rc;
  }
  MKfree(s->text);
  *s = fresh;
  return ZB_RC_OK;
}

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_Str_Append(DString_* s, const char* text, int64_t count) {
  if (!s) return ZB_RC_INVALID_ARG;
  if (count < 0) count = text ? static_cast<int64_t>(strlen(text)) : 0;
  return AppendUnits<char>(s, text, count);
}

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL zb_Str_AppendWide(DString_* s, const zb_wchar* text, int64_t count) {
  if (!s) return ZB_RC_INVALID_ARG;
  if (count < 0) count = WideLength(text);
  if (count > 0 && !text) return ZB_RC_INVALID_ARG;
  if (count == 0) return Reserve<char>(s, s->length) ? ZB_RC_OK : ZB_RC_OUT_OF_MEMORY;
  // Measured first, since one wide character may need several chars.
  int64_t needed = zp::WideToNarrow(text, count, nullptr, 0);
  if (needed < 0) return ZB_RC_INVALID_ARG;
  if (!Reserve<char>(s, s->length + static_cast<uint64_t>(needed))) return ZB_RC_OUT_OF_MEMORY;
  int64_t n = zp::WideToNarrow(text, count, s->text + s->length, static_cast<int64_t>(s->capacity - s->length));
  if (n < 0) return ZB_RC_INVALID_ARG;
  s->length += static_cast<uint64_t>(n);
  s->text[s->length] = 0;
  return ZB_RC_OK;
}

ZB_EXTERN_C ZB_API void ZB_CALL zb_Str_Empty(DString_* s) {
  if (!s) return;
  MKfree(s->text);
  *s = DString_{};
}

// ---- bounded copies ----

ZB_EXTERN_C ZB_API void ZB_CALL ds_strcpyn(char* dest, const char* src, int64_t n) {
  if (!dest || n <= 0) return;
  int64_t i = 0;
  // n is the full size of dest with the terminator: n = 4 and "hello" give "hel". A null src gives
  // an empty string.
  if (src)
    for (; i < n - 1 && src[i]; ++i) dest[i] = src[i];
  dest[i] = 0;
}

ZB_EXTERN_C ZB_API void ZB_CALL ds_wcscpyn(zb_wchar* dest, const zb_wchar* src, int64_t n) {
  if (!dest || n <= 0) return;
  int64_t i = 0;
  // Here n counts wide characters, not bytes.
  if (src)
    for (; i < n - 1 && src[i]; ++i) dest[i] = src[i];
  dest[i] = 0;
}

ZB_EXTERN_C ZB_API int64_t ZB_CALL ds_wcslen(const zb_wchar* s) { return WideLength(s); }
