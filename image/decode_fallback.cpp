// Stand-in for the load pipeline's on-demand decoder, so the container links before the
// pipeline exists: it answers decoded pages and fails undecoded ones. The load pipeline's
// DecodeImagePage replaces this file.
#include "image/image.h"

namespace zor {

Page* DecodeImagePage(Image* image, uint64_t index, DCallback_* callback) {
  image->lastResult = RC_OK;
  if (index >= image->pageCount) return nullptr;
  Page* page = image->pages[index];
  if (page->sourceIndex < 0) return page;
  image->lastResult = RC_FAILED;
  return nullptr;
}

}  // namespace zor
