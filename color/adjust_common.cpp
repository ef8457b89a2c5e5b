// Helpers the adjustment operations share: format-query answers, rectangle clipping.
#include "color/adjust.h"

namespace zor {

FormatQuery QueryFor(const void* handle, uint32_t accepted, const uint8_t suggestions[7], uint32_t other) {
  FormatQuery q{accepted, other};
  // Only a format query (not a page, at most 0xFFFF) gets a per-format suggestion;
  // EnterPage does the rest of the recognition.
  if (handle) {
    const uint32_t asked = *static_cast<const uint32_t*>(handle);
    if (asked != kPageTag && asked >= 1 && asked <= 6) q.suggestion = suggestions[asked];
  }
  return q;
}

bool ClipToArea(uint32_t width, uint32_t height, const ZB_RECT* rect, ZB_RECT* out) {
  ZB_RECT r{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  if (rect) {
    if (rect->left > r.left) r.left = rect->left;
    if (rect->top > r.top) r.top = rect->top;
    if (rect->right < r.right) r.right = rect->right;
    if (rect->bottom < r.bottom) r.bottom = rect->bottom;
  }
  *out = r;
  return r.left < r.right && r.top < r.bottom;
}

bool ClipToPage(const Page* page, const ZB_RECT* rect, ZB_RECT* out) { return ClipToArea(page->Width(), page->Height(), rect, out); }

bool IsWholePage(const Page* page, const ZB_RECT* rect) {
  if (!rect) return true;
  return rect->left == 0 && rect->top == 0 && rect->right == static_cast<int32_t>(page->Width()) && rect->bottom == static_cast<int32_t>(page->Height());
}

}  // namespace zor
