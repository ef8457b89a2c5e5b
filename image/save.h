// The save pipeline: choosing the pages to write, letting the target format describe
// each page's target form, feeding it converted rows, and the in-file page edits. The
// exports (image/save_exports.cpp) only open their stream and call these.
#pragma once

#include <stdint.h>

#include "image/image.h"
#include "zorplugin40.h"

namespace zor {

// What a call writes: a new file or stream, or pages inserted before `position` of
// the file already in the stream.
struct SaveRequest {
  bool insert;
  uint32_t position;
};

// Picks the target format and builds the save work lists (image->saveWork) with each
// page's target form filled by the format's prepareSave. For an insertion into a stream
// holding data, fileFormat is the registry index of the file's format; otherwise -1.
// Failures free the work lists and are kept in image->lastResult.
ZRESULT PrepareImageSave(Image* image, const SaveRequest& request, int32_t fileFormat);

// Converts and writes the prepared pages to `stream`, then frees the work lists. The
// result (the module's, or the conversion's failure) is kept in image->lastResult.
ZRESULT WritePreparedSave(Image* image, DSIO* stream, const SaveRequest& request);

// The file edits without loading: deletes `count` pages from `first`, or with
// `moveTarget` >= 0 moves them before page moveTarget. RC_NOT_FOUND for an empty
// stream, RC_NOT_SUPPORTED_BY_FORMAT when the file's format lacks the operation.
ZRESULT EditPagesInStream(DSIO* stream, uint32_t first, uint32_t count, int64_t moveTarget, IMG_PROGRESS_FN callback, uint64_t user);

}  // namespace zor
