// FormatParameterList: a page's (or a format's) typed values under four-character keys,
// kept sorted by key (ascending u32) so lookups are binary searches.
#pragma once

#include <stdint.h>

#include "zorbase40.h"

namespace zor {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}
constexpr uint32_t kKeyFormat = FourCC('F', 'M', 'T', ' ');  // 0x464D5420
constexpr uint32_t kKeyDpiX = FourCC('D', 'P', 'I', 'X');
constexpr uint32_t kKeyDpiY = FourCC('D', 'P', 'I', 'Y');
constexpr uint32_t kKeyImageType = FourCC('I', 'T', 'Y', 'P');

enum ParamType : uint32_t { kParamString = 2, kParamLong = 4, kParamDouble = 5, kParamUnknown = 11 };

// One entry, 24 bytes: key, type, 16 bytes of value.
struct FormatParameter {
  uint32_t key;
  uint32_t type;
  union {
    int32_t longValue;
    double doubleValue;
    DStringW_* stringValue;  // owned
    struct {
      uint32_t count;
      uint32_t pad;
      uint8_t* bytes;  // owned
    } unknown;
  };
};
static_assert(sizeof(FormatParameter) == 24);

struct FormatParameterList {
  FormatParameter* entries;  // from MKallocI
  uint64_t count;
  uint64_t capacity;
};

ZRESULT ParamsCreate(FormatParameterList** out);  // RC_OUT_OF_MEMORY
void ParamsDestroy(FormatParameterList* list);  // null allowed
void ParamsClear(FormatParameterList* list);
// The target becomes a deep copy of the source; on failure the target is unchanged.
ZRESULT ParamsCopy(FormatParameterList* target, const FormatParameterList* source);
// Null when absent.
const FormatParameter* ParamsFind(const FormatParameterList* list, uint32_t key);
// Insert or replace (an entry of another type is released and retyped). RC_OK or
// RC_OUT_OF_MEMORY; on failure the list is unchanged.
ZRESULT ParamsSetLong(FormatParameterList* list, uint32_t key, int32_t value);
ZRESULT ParamsSetDouble(FormatParameterList* list, uint32_t key, double value);
ZRESULT ParamsSetString(FormatParameterList* list, uint32_t key, const zb_wchar* text);
ZRESULT ParamsSetUnknown(FormatParameterList* list, uint32_t key, const void* bytes, uint32_t count);
// False when absent or of another type.
bool ParamsGetLong(const FormatParameterList* list, uint32_t key, int32_t* value);
bool ParamsGetDouble(const FormatParameterList* list, uint32_t key, double* value);
void ParamsRemove(FormatParameterList* list, uint32_t key);

}  // namespace zor
