// The plug-in's handle and the handler bodies behind the format records (module.cpp):
// decoding (wic_decode.cpp), saving and the TIFF page edits (wic_encode.cpp).
#pragma once

#include "file_structure.h"
#include "wic_session.h"

namespace zorwic {

// What a GIF decode leaves for the next frame: the composed canvas after frame `frame`
// (its disposal not yet applied) and, for a frame that restores what was there before
// it, that earlier canvas.
struct GifCanvas {
  bool valid = false;
  bool indexed = false;
  uint32_t frame = 0;
  Buffer canvas;
  Buffer previous;
};

constexpr uint32_t kHandleTag = 0x48434957;  // "WICH"

struct Handle {
  uint32_t tag = kHandleTag;
  uint32_t mode = 0;
  Kind kind = Kind::Png;
  bool opened = false;
  FileInfo file{};
  GifCanvas gif;
};

// The checked handle behind a handler's `void*`, or null.
Handle* AsHandle(void* handle);

ZRESULT DecodePage(Handle* h, uint32_t index, DSIO_* stream, PageContent* page, DCallback_* progress);

ZRESULT PrepareSave(Kind kind, uint32_t count, PageContent* const* pages, PageContent* const* targets, FormatOperationList* const* hints, uint32_t* flags);
ZRESULT Save(Kind kind, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t count, DCallback_* progress);
ZRESULT InsertTiffPages(uint32_t position, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t count, DCallback_* progress);
ZRESULT DeleteTiffPages(uint32_t first, uint32_t count, DSIO_* stream, DCallback_* progress);
ZRESULT MoveTiffPages(uint32_t first, uint32_t count, uint32_t target, DSIO_* stream, DCallback_* progress);

// The container format of a kind.
const GUID& ContainerOf(Kind kind);

}  // namespace zorwic
