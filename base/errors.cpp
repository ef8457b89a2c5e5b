// The error-facility registry and FormatError. Facilities register a name and
// optionally a message table (kept by reference: the caller keeps it alive until it
// unregisters). Codes without a registered text fall back to the runtime's own texts
// for the common code numbers, which every facility shares.
#include <string.h>

#include "zorbase40.h"

namespace {

constexpr uint32_t kMaxFacilities = 64;
constexpr uint32_t kOsFacility = 500;

struct Facility {
  uint32_t id;
  bool used;
  const ZB_ERROR_ENTRY* table;
  uint32_t count;
  char name[64];
};

Facility g_facilities[kMaxFacilities];

Facility* Find(uint32_t id) {
  for (Facility& f : g_facilities)
    if (f.used && f.id == id) return &f;
  return nullptr;
}

struct CodeText {
  uint32_t code;
  const char* text;
};

// Texts of the code numbers below 10000 (the same numbers under every facility).
const CodeText kCommonTexts[] = {
    {0x0001, "Invalid argument"},
    {0x0002, "Not found"},
    {0x0004, "Index out of range"},
    {0x0005, "Not a readable file of this format"},
    {0x0008, "Format index out of range"},
    {0x0009, "Operation not supported by the format"},
    {0x0011, "Operation failed"},
    {0x0014, "Unknown or unsupported format"},
    {0x01F4, "Operation cancelled"},
    {0x02BC, "Record too small"},
    {0x03E8, "Out of memory"},
    {0x03EB, "Buffer too small"},
    {0x04B0, "Not implemented"},
    {0x04B1, "Not implemented"},
};

uint32_t FacilityOf(ZRESULT code) { return (code >> 16) & 0x1FF; }

// Copies text into the caller's buffer: at most size-1 characters and a terminator.
int32_t Emit(const char* text, char* buffer, int32_t size) {
  size_t length = strlen(text);
  if (length + 1 > static_cast<size_t>(size)) {
    memcpy(buffer, text, static_cast<size_t>(size) - 1);
    buffer[size - 1] = 0;
    return static_cast<int32_t>(ZB_RC_BUFFER_TOO_SMALL);
  }
  memcpy(buffer, text, length + 1);
  return static_cast<int32_t>(length);
}

const char* MessageOf(ZRESULT code, char* scratch, size_t scratchSize) {
  uint32_t facility = FacilityOf(code);
  uint32_t number = code & 0xFFFF;
  if (const Facility* f = Find(facility)) {
    // Tables may list full codes or bare code numbers; a table belongs to one facility,
    // so the number decides, and a warning form finds its error's text.
    for (uint32_t i = 0; f->table && i < f->count; ++i)
      if ((f->table[i].code & 0xFFFF) == number && f->table[i].text) return f->table[i].text;
  }
  if (code == 0) return "Success";
  if (facility == kOsFacility) {
    static const char kPrefix[] = "System error ";
    size_t at = sizeof kPrefix - 1;
    memcpy(scratch, kPrefix, at);
    char digits[8];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number && n < 8);
    while (n && at + 1 < scratchSize) scratch[at++] = digits[--n];
    scratch[at] = 0;
    return scratch;
  }
  for (const CodeText& t : kCommonTexts)
    if (t.code == number) return t.text;
  return nullptr;
}

}  // namespace

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL RegisterFacilityErrorInfo(uint32_t facility, const ZB_ERROR_ENTRY* table, uint32_t count, const char* name) {
  if (facility > 0x1FF || (count && !table)) return ZB_RC_INVALID_ARG;
  Facility* f = Find(facility);
  if (!f) {
    for (Facility& slot : g_facilities)
      if (!slot.used) {
        f = &slot;
        break;
      }
  }
  if (!f) return ZB_RC_OUT_OF_MEMORY;
  f->id = facility;
  f->used = true;
  f->table = count ? table : nullptr;
  f->count = count;
  size_t i = 0;
  if (name)
    for (; i < sizeof f->name - 1 && name[i]; ++i) f->name[i] = name[i];
  f->name[i] = 0;
  return ZB_RC_OK;
}

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL UnRegisterFacilityErrorInfo(uint32_t facility) {
  Facility* f = Find(facility);
  if (!f) return ZB_RC_NOT_FOUND;
  *f = Facility{};
  return ZB_RC_OK;
}

ZB_EXTERN_C ZB_API int32_t ZB_CALL FormatError(ZRESULT code, int32_t kind, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return static_cast<int32_t>(ZB_RC_INVALID_ARG);
  buffer[0] = 0;
  switch (kind) {
    case 0: {
      static const char* const kSeverities[4] = {"Success", "Warning", "Error", "Severe error"};
      return Emit(kSeverities[code >> 30], buffer, size);
    }
    case 1: {
      uint32_t facility = FacilityOf(code);
      if (const Facility* f = Find(facility)) return Emit(f->name, buffer, size);
      return Emit(facility == kOsFacility ? "System" : "Unknown facility", buffer, size);
    }
    case 2: {
      char scratch[32];
      const char* text = MessageOf(code, scratch, sizeof scratch);
      if (!text) return static_cast<int32_t>(ZB_RC_NOT_FOUND);
      return Emit(text, buffer, size);
    }
    default:
      return static_cast<int32_t>(ZB_RC_INVALID_ARG);
  }
}
