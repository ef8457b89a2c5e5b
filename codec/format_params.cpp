// Fill_FormatParameters: turns a module's static FormatParameter table (UTF-8 texts)
// into the self-describing block of descriptions laid out in zorcodec40.h (UTF-16
// texts). Two passes over the table: the first checks it and measures every record,
// the second writes them; nothing is written unless the whole block fits.
#include <string.h>

#include "zorcodec40.h"

namespace {

constexpr uint32_t kMaxBlockBytes = 0x7FFFFFF8u;  // the result is a signed 32-bit count

inline uint64_t Align8(uint64_t n) { return (n + 7) & ~uint64_t(7); }

// Number of UTF-16 units of a UTF-8 text, or -1 when it is not well-formed UTF-8
// (stray continuation bytes, truncated or overlong sequences, surrogates, > U+10FFFF).
int64_t Utf16Length(const char* text) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  int64_t units = 0;
  while (*s) {
    uint32_t c = *s;
    int extra;
    uint32_t minimum;
    if (c < 0x80) { extra = 0; minimum = 0; }
    else if ((c & 0xE0) == 0xC0) { extra = 1; c &= 0x1F; minimum = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; c &= 0x0F; minimum = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; c &= 0x07; minimum = 0x10000; }
    else return -1;
    ++s;
    for (int i = 0; i < extra; ++i, ++s) {
      if ((*s & 0xC0) != 0x80) return -1;  // also stops at the terminator
      c = (c << 6) | (*s & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    units += c >= 0x10000 ? 2 : 1;
    if (units > int64_t(kMaxBlockBytes)) return -1;
  }
  return units;
}

// Writes a checked UTF-8 text as UTF-16 with a terminator.
void WriteUtf16(const char* text, uint8_t* out) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  auto put = [&out](uint16_t u) {
    memcpy(out, &u, 2);
    out += 2;
  };
  while (*s) {
    uint32_t c = *s++;
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
    if (extra) c &= 0x3F >> extra;
    for (int i = 0; i < extra; ++i) c = (c << 6) | (*s++ & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      put(uint16_t(0xD800 | (c >> 10)));
      put(uint16_t(0xDC00 | (c & 0x3FF)));
    } else {
      put(uint16_t(c));
    }
  }
  put(0);
}

// Bytes a text takes in the block (terminator and padding included), or false.
bool TextBytes(const char* text, uint32_t* units, uint64_t* bytes) {
  int64_t n = Utf16Length(text);
  if (n < 0) return false;
  *units = uint32_t(n);
  *bytes = Align8((uint64_t(n) + 1) * 2);
  return true;
}

bool KindNeedsList(uint32_t kind) { return kind >= ZC_KIND_TEXT_LIST && kind <= ZC_KIND_TEXT_LIST_SUB; }
bool KindForbidsList(uint32_t kind) { return kind == ZC_KIND_STRING || kind == ZC_KIND_LONG_RANGE || kind == ZC_KIND_DOUBLE_RANGE; }
bool KindValuesNeedText(uint32_t kind) { return kind == ZC_KIND_TEXT_LIST || kind == ZC_KIND_TEXT_LIST_SUB; }

bool MeasureDescs(const FormatParameter* table, uint32_t count, int depth, uint64_t* total);

bool MeasureValue(const FormatParameterValue& v, uint32_t kind, int depth, uint64_t* size) {
  uint64_t s = sizeof(FormatParamValue);
  if (v.text) {
    uint32_t units;
    uint64_t bytes;
    if (!TextBytes(v.text, &units, &bytes)) return false;
    s += bytes;
  } else if (KindValuesNeedText(kind)) {
    return false;
  }
  if (v.subCount) {
    if (!v.subParams || depth >= ZC_PARAM_MAX_DEPTH) return false;
    uint64_t subs = 0;
    if (!MeasureDescs(v.subParams, v.subCount, depth + 1, &subs)) return false;
    s += subs;
  }
  if (s > kMaxBlockBytes) return false;
  *size = s;
  return true;
}

bool MeasureDesc(const FormatParameter& p, int depth, uint64_t* size) {
  if (zc::KindEntryType(p.kind) == 0 || !p.name) return false;
  if (p.valueCount && !p.values) return false;
  if (KindNeedsList(p.kind) && p.valueCount == 0) return false;
  if (KindForbidsList(p.kind) && p.valueCount != 0) return false;
  if (p.kind == ZC_KIND_LONG_RANGE && p.minLong > p.maxLong) return false;
  if (p.kind == ZC_KIND_DOUBLE_RANGE && !(p.minDouble <= p.maxDouble)) return false;  // NaN too
  uint64_t s = sizeof(FormatParamDesc);
  uint32_t units;
  uint64_t bytes;
  if (!TextBytes(p.name, &units, &bytes)) return false;
  s += bytes;
  if (p.defaultText) {
    if (!TextBytes(p.defaultText, &units, &bytes)) return false;
    s += bytes;
  }
  for (uint32_t i = 0; i < p.valueCount; ++i) {
    uint64_t v = 0;
    if (!MeasureValue(p.values[i], p.kind, depth, &v)) return false;
    s += v;
    if (s > kMaxBlockBytes) return false;
  }
  *size = s;
  return true;
}

bool MeasureDescs(const FormatParameter* table, uint32_t count, int depth, uint64_t* total) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t s = 0;
    if (!MeasureDesc(table[i], depth, &s)) return false;
    sum += s;
    if (sum > kMaxBlockBytes) return false;
  }
  *total = sum;
  return true;
}

// Writers: the table has been measured, so every size fits in 32 bits and the output
// has room. Records are built locally and copied, since the caller's buffer need not
// be aligned.
uint32_t WriteDescs(const FormatParameter* table, uint32_t count, uint8_t* out);

uint32_t WriteText(const char* text, uint8_t* recordStart, uint32_t at, uint32_t* offset, uint32_t* length) {
  uint32_t units = 0;
  uint64_t bytes = 0;  // the text was checked when the table was measured
  TextBytes(text, &units, &bytes);
  WriteUtf16(text, recordStart + at);
  *offset = at;
  *length = units;
  return at + uint32_t(bytes);
}

uint32_t WriteValue(const FormatParameterValue& v, uint8_t* out) {
  FormatParamValue rec = {};
  rec.longValue = v.longValue;
  rec.doubleValue = v.doubleValue;
  uint32_t at = sizeof(FormatParamValue);
  if (v.text) at = WriteText(v.text, out, at, &rec.textOffset, &rec.textLength);
  if (v.subCount) {
    rec.subCount = v.subCount;
    rec.subOffset = at;
    at += WriteDescs(v.subParams, v.subCount, out + at);
  }
  rec.size = at;
  memcpy(out, &rec, sizeof rec);
  return at;
}

uint32_t WriteDesc(const FormatParameter& p, uint8_t* out) {
  FormatParamDesc rec = {};
  rec.key = p.key;
  rec.kind = p.kind;
  rec.valueCount = p.valueCount;
  rec.defaultLong = p.defaultLong;
  rec.defaultDouble = p.defaultDouble;
  if (p.valueCount == 0) {
    // Kinds without a list carry their bounds, implicit ones included.
    switch (p.kind) {
      case ZC_KIND_BYTE: rec.minLong = 0; rec.maxLong = 255; break;
      case ZC_KIND_SHORT: rec.minLong = -32768; rec.maxLong = 32767; break;
      case ZC_KIND_LONG: rec.minLong = INT32_MIN; rec.maxLong = INT32_MAX; break;
      case ZC_KIND_DOUBLE: rec.minDouble = -10000.0; rec.maxDouble = 10000.0; break;
      case ZC_KIND_LONG_RANGE: rec.minLong = p.minLong; rec.maxLong = p.maxLong; break;
      case ZC_KIND_DOUBLE_RANGE: rec.minDouble = p.minDouble; rec.maxDouble = p.maxDouble; break;
      default: break;
    }
  }
  uint32_t at = sizeof(FormatParamDesc);
  at = WriteText(p.name, out, at, &rec.nameOffset, &rec.nameLength);
  if (p.defaultText) at = WriteText(p.defaultText, out, at, &rec.defaultTextOffset, &rec.defaultTextLength);
  if (p.valueCount) {
    rec.valuesOffset = at;
    for (uint32_t i = 0; i < p.valueCount; ++i) at += WriteValue(p.values[i], out + at);
  }
  rec.size = at;
  memcpy(out, &rec, sizeof rec);
  return at;
}

uint32_t WriteDescs(const FormatParameter* table, uint32_t count, uint8_t* out) {
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) at += WriteDesc(table[i], out + at);
  return at;
}

}  // namespace

ZB_EXTERN_C ZC_API int32_t ZB_CALL Fill_FormatParameters(void* buffer, const FormatParameter* descriptions, uint32_t count, uint32_t size) {
  if (count && !descriptions) return int32_t(ZB_RC_INVALID_ARG);
  uint64_t body = 0;
  if (!MeasureDescs(descriptions, count, 0, &body)) return int32_t(ZB_RC_INVALID_ARG);
  uint64_t total = sizeof(FormatParamBlock) + body;
  if (total > kMaxBlockBytes) return int32_t(ZB_RC_INVALID_ARG);
  if (!buffer) return int32_t(total);
  if (size < total) return int32_t(ZB_RC_BUFFER_TOO_SMALL);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  memset(out, 0, size_t(total));  // padding bytes are defined
  FormatParamBlock header = {count, uint32_t(total)};
  memcpy(out, &header, sizeof header);
  WriteDescs(descriptions, count, out + sizeof header);
  return int32_t(total);
}
