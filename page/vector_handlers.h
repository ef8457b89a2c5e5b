// The page model's access to a vector format's handler record (release and clone) and
// the check that the Page record lays out pageContent as format modules see it.
#pragma once

#include <stddef.h>

#include "page/page.h"
#include "zorplugin40.h"

namespace zor {

// The record a page points to, as the plug-in interface defines it; null when absent or
// too small to hold release and clone.
inline const ::VectorPageHandlers* AsVectorHandlers(const VectorPageHandlers* h) {
  const ::VectorPageHandlers* record = reinterpret_cast<const ::VectorPageHandlers*>(h);
  return record && record->size >= offsetof(::VectorPageHandlers, clone) + sizeof(record->clone) ? record : nullptr;
}
inline PageContent* ContentOf(Page* page) { return static_cast<PageContent*>(page->Content()); }
inline const PageContent* ContentOf(const Page* page) { return static_cast<const PageContent*>(page->Content()); }

#define ZOR_CONTENT_FIELD(f) static_assert(offsetof(Page, f) - offsetof(Page, format) == offsetof(PageContent, f), "pageContent." #f)
ZOR_CONTENT_FIELD(sourceIndex);
ZOR_CONTENT_FIELD(params);
ZOR_CONTENT_FIELD(bitmapInfo);
ZOR_CONTENT_FIELD(palette);
ZOR_CONTENT_FIELD(bgColor);
ZOR_CONTENT_FIELD(transparentColor);
ZOR_CONTENT_FIELD(frameBuffer);
ZOR_CONTENT_FIELD(emf);
ZOR_CONTENT_FIELD(moduleValue);
ZOR_CONTENT_FIELD(changeFlags);
ZOR_CONTENT_FIELD(vectorHandlers);
#undef ZOR_CONTENT_FIELD

}  // namespace zor
