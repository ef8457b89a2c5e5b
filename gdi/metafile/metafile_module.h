// The built-in metafile module (Windows): three read-only formats, 'WMF ' (standard),
// 'AMF ' (placeable) and 'EMF ' (enhanced), each loaded into one vector page that holds
// an enhanced metafile. The registry reaches it through zor::MetafileModuleInfo
// (image/format_registry.h), registered right after the bitmap module.
//
//   metafile_records.*  the module's own header tests and record walk (portable)
//   metafile_module.cpp the module record, probes and the three loaders
//   vector_page.cpp     the VectorPageHandlers of the three formats: release, clone,
//                       scale, copy of the metafile, rendering into raster pages in
//                       bands, playing into a device context
#pragma once

#include "zorplugin40.h"

namespace zor::mf {

// The nine handler slots every vector page of the three formats uses (size word 80).
extern const VectorPageHandlers kVectorPageHandlers;

}  // namespace zor::mf
