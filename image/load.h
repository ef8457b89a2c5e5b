// The load and decode pipeline: finding the format that reads a stream, filling an empty
// image with one undecoded page per file page, decoding pages at load or on demand and
// applying the decoder's post-decode operations. The exports (image/load_exports.cpp)
// only wrap their source in a DSIO and call LoadImageFromStream.
#pragma once

#include <stdint.h>

#include "image/image.h"
#include "zorplugin40.h"

namespace zor {

// Loads `stream` into the empty image, which owns the stream from now on (it becomes the
// image's source, or is destroyed when the load fails). flags: IMG_LOAD_NO_DECODE.
// Returns the registry index of the format that read it, or a failure with the image
// left empty.
ZRESULT LoadImageFromStream(Image* image, DSIO* stream, uint32_t flags);

// Finds the format of the data in `stream` the way a load does (probe, then the
// candidates by rank: create, open, close) without reading any page. Returns the
// registry index, RC_NOT_FOUND when no format probes it, or the first candidate's
// failure. The stream is left at position 0.
ZRESULT DetectStreamFormat(DSIO* stream);

// Applies a decoder's post-decode operations to a freshly decoded page, in order; the
// first failure ends the list (a code the page's format cannot take is
// RC_INVALID_PAGE_FORMAT).
ZRESULT ApplyPostDecodeOperations(Page* page, const FormatOperationList& operations);

// True for a failure of severity 2 with code 13 (invalid data), which ends a load
// instead of dropping the page whose header it came from.
inline bool IsInvalidDataCode(ZRESULT rc) { return (rc >> 30) == 2 && (rc & 0xFFFF) == 13; }

}  // namespace zor
