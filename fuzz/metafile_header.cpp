// The metafile module's own look at a file before GDI sees it: the three probes, the
// placeable body with its window records, and the walks over standard and enhanced
// metafiles. Besides not crashing, a walked metafile must pass a second walk unchanged
// (nothing left to neutralise, no field left to correct) and never grow past its
// buffer.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gdi/metafile/metafile_records.h"

namespace mf = zor::mf;

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

// A walk that succeeded leaves a metafile the walk accepts as it is.
template <class Walk>
void WalkTwice(const uint8_t* data, size_t size, size_t room, Walk walk) {
  std::vector<uint8_t> buffer(data, data + size);
  buffer.resize(size + room);
  mf::WalkReport first;
  if (walk(buffer.data(), size, buffer.size(), &first) != 0) return;
  Check(first.length <= buffer.size() && first.neutralised <= first.records);
  std::vector<uint8_t> again(buffer.begin(), buffer.begin() + first.length);
  const std::vector<uint8_t> walked = again;
  mf::WalkReport second;
  Check(walk(again.data(), again.size(), again.size(), &second) == 0);
  Check(second.neutralised == 0 && second.length == first.length && again == walked);
}

ZRESULT Standard(uint8_t* d, size_t size, size_t capacity, mf::WalkReport* r) { return mf::SanitizeStandardMetafile(d, size, capacity, r); }
ZRESULT Enhanced(uint8_t* d, size_t size, size_t, mf::WalkReport* r) {
  const ZRESULT rc = mf::SanitizeEnhancedMetafile(d, size, r);
  if (rc == 0) {
    mf::EnhancedHeader header;
    Check(mf::ReadEnhancedHeader(d, r->length, &header));
    if (header.descriptionLength) Check(uint64_t(header.descriptionOffset) + 2ull * header.descriptionLength <= r->length);
  }
  return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mf::ProbeStandard(data, size);
  mf::ProbeEnhanced(data, size);
  mf::ProbePlaceable(data, size);

  WalkTwice(data, size, 0, Standard);
  WalkTwice(data, size, mf::kStandardTailSize, Standard);
  WalkTwice(data, size, 0, Enhanced);

  mf::PlaceableHeader box;
  if (mf::ReadPlaceableHeader(data, size, &box)) {
    const size_t bodySize = mf::PlaceableBodySize(size);
    if (bodySize) {
      std::vector<uint8_t> body(bodySize);
      Check(mf::BuildPlaceableBody(data, size, box, body.data()));
      WalkTwice(body.data(), body.size(), mf::kStandardTailSize, Standard);
    }
  }
  return 0;
}
