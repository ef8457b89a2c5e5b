// The metafile module's own look at the bytes of a metafile, before any of them reaches
// the platform's metafile player: the probes' header tests, and the walk that checks a
// whole standard or enhanced metafile record by record.
//
// The walk works on the module's private copy of the file. It refuses what has no usable
// structure (a header that does not fit, a record that runs past the data, no end
// record, a picture frame without extent) and makes the rest safe to play:
//  - every record whose parameters would make a player read past the record (point
//    counts, string lengths, bitmap headers and bits, region scans) or use an object
//    slot outside the file's object table is turned into a record that draws nothing
//    (an enhanced metafile comment; a standard metafile's SetRelAbs), so the rest of the
//    picture still plays;
//  - the header's size fields are set to what the walk found, so that a player stops at
//    the end record and never reads past the checked bytes.
//
// Portable (no platform headers): the Windows module and the native fuzz target both
// build it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zorbase40.h"

namespace zor::mf {

// Result codes of the metafile facility (103).
constexpr ZRESULT kRcRecordTooSmall = 0x82670001u;
constexpr ZRESULT kRcNotMetafile = 0x82670002u;  // not a usable metafile, or its size is empty
constexpr ZRESULT kRcBadPageIndex = 0x82670004u;
constexpr ZRESULT kRcBadFormatIndex = 0x82670008u;
constexpr ZRESULT kRcOutOfMemory = 0x826703E8u;

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr size_t kPlaceableHeaderSize = 22;
constexpr size_t kStandardHeaderSize = 18;
constexpr uint32_t kEnhancedSignature = 0x464D4520u;  // " EMF"
constexpr size_t kEnhancedProbeSize = 108;
// The smallest enhanced metafile header record (up to szlMillimeters).
constexpr size_t kEnhancedHeaderMinSize = 88;

// Probe answers (FMT_PROBE_CERTAIN 1, FMT_PROBE_POSSIBLE 3, FMT_PROBE_NO 4) over the
// first `size` bytes of a file; too few bytes answer 4.
int32_t ProbePlaceable(const uint8_t* head, size_t size);  // reads 22 bytes
int32_t ProbeEnhanced(const uint8_t* head, size_t size);  // reads 108 bytes
int32_t ProbeStandard(const uint8_t* head, size_t size);  // reads 18 bytes

// The 22-byte header of a placeable metafile: the picture's box in metafile units.
struct PlaceableHeader {
  int16_t left, top, right, bottom;
  uint16_t unitsPerInch;
};
bool ReadPlaceableHeader(const uint8_t* data, size_t size, PlaceableHeader* out);

// A placeable file's body as a standard metafile whose first records set the window
// to the header's box (SetWindowOrg(left, top), SetWindowExt(right - left,
// bottom - top)), so that a body which never sets its window still lands in the
// picture; a body that sets its own window overrides them.
constexpr size_t kWindowRecordsSize = 20;
// Bytes BuildPlaceableBody writes for a file of `size` bytes (0 when too small).
// The buffer may be larger (room for the walk's tail record).
size_t PlaceableBodySize(size_t size);
// Writes the body (header, the two window records, the file's records) into `out`,
// which holds PlaceableBodySize(size) bytes. False when the file is too small.
bool BuildPlaceableBody(const uint8_t* file, size_t size, const PlaceableHeader& box, uint8_t* out);

struct WalkReport {
  size_t length = 0;  // bytes up to and including the end record
  uint32_t records = 0;  // records walked, the end record included
  uint32_t neutralised = 0;  // records turned into no-ops
};

// Checks and makes safe a standard metafile of `size` bytes in place (see above).
// kRcNotMetafile when it has no usable structure; then `data` may be partly changed.
// When the buffer holds `capacity` >= size + kStandardTailSize bytes, a record that draws
// nothing is put before the end record: players that copy a record's fixed fields
// whole (a font's 32-byte face name after a shorter name) then read inside the
// metafile even for the last record.
constexpr size_t kStandardTailSize = 64;
ZRESULT SanitizeStandardMetafile(uint8_t* data, size_t size, size_t capacity, WalkReport* report);
// The same for an enhanced metafile. Also refuses a header whose frame, device size or
// millimetre size has no extent; a description or pixel format outside the header
// record is dropped (its count set to 0).
ZRESULT SanitizeEnhancedMetafile(uint8_t* data, size_t size, WalkReport* report);

// What the loaders read from an enhanced metafile's header (after the walk).
struct EnhancedHeader {
  int32_t bounds[4];  // rclBounds: left, top, right, bottom (inclusive device units)
  int32_t frame[4];  // rclFrame (0.01 mm)
  uint32_t descriptionLength;  // UTF-16 units
  uint32_t descriptionOffset;
};
bool ReadEnhancedHeader(const uint8_t* data, size_t size, EnhancedHeader* out);

}  // namespace zor::mf
