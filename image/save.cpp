// The save pipeline. A save never touches the image's pages: each page to write gets a
// target content (a copy with its own parameter list) that the format's prepareSave
// fills, and a row source that converts the page's rows into that form on request, so
// no converted copy of a page is made unless the format asks for the whole page at once.
//
// Progress: the first page's callback, spread over a cascade of two steps of scale
// 10000 (conversion, then writing). The conversion step has two units per page (plan,
// then prepare); the writing step is the module's.
#include "image/save.h"

#include <string.h>

#include "base/zb_util.h"
#include "color/convert.h"
#include "image/format_registry.h"
#include "image/load.h"
#include "page/format_params.h"
#include "page/vector_handlers.h"

namespace zor {

namespace {

constexpr uint32_t kFormatKey = ZORPI_FOURCC('F', 'M', 'T', ' ');
// The hint entry that asks for a whole-page conversion stored bottom row first.
constexpr uint32_t kHintReverseRows = FMT_OP_MIRROR_VERTICAL;

FormatParameterList* ParamsOf(PageContent* content) { return reinterpret_cast<FormatParameterList*>(content->params); }

// The 'FMT ' id of a page; false when absent or not a long.
bool PageFormatId(const Page* page, uint32_t* id) {
  int32_t value = 0;
  if (!ParamsGetLong(page->params, kFormatKey, &value)) return false;
  *id = static_cast<uint32_t>(value);
  return true;
}

// A target content: the page's content with its own parameter list and no pixel store
// or picture of its own.
ZRESULT MakeTargetContent(const Page* page, PageContent** out) {
  *out = nullptr;
  PageContent* target = static_cast<PageContent*>(MKallocI(sizeof(PageContent), 255));
  if (!target) return RC_OUT_OF_MEMORY;
  memcpy(target, ContentOf(page), sizeof(PageContent));
  target->params = nullptr;
  target->frameBuffer = nullptr;
  target->emf = nullptr;
  memset(target->reserved1, 0, sizeof target->reserved1);
  target->reserved2 = 0;
  FormatParameterList* params = nullptr;
  ZRESULT rc = ParamsCreate(&params);
  if (rc == RC_OK) rc = ParamsCopy(params, page->params);
  if (rc != RC_OK) {
    ParamsDestroy(params);
    MKfree(target);
    return rc;
  }
  target->params = reinterpret_cast<FormatParamList*>(params);
  *out = target;
  return RC_OK;
}

// Allocates the four work arrays for `count` pages, zeroed.
ZRESULT AllocateSaveWork(SaveWork* work, uint64_t count) {
  uint64_t bytes;
  if (!zb::MulU64(count, sizeof(void*), &bytes) || bytes > SIZE_MAX) return RC_OUT_OF_MEMORY;
  work->count = 0;
  work->pages = static_cast<PageContent**>(MKallocI(size_t(bytes), 255));
  work->targets = static_cast<PageContent**>(MKallocI(size_t(bytes), 255));
  work->hints = static_cast<FormatOperationList**>(MKallocI(size_t(bytes), 255));
  work->flags = static_cast<uint32_t*>(MKallocI(size_t(count * sizeof(uint32_t)), 255));
  if (!work->pages || !work->targets || !work->hints || !work->flags) return RC_OUT_OF_MEMORY;
  memset(work->pages, 0, size_t(bytes));
  memset(work->targets, 0, size_t(bytes));
  memset(work->hints, 0, size_t(bytes));
  memset(work->flags, 0, size_t(count * sizeof(uint32_t)));
  work->count = count;
  return RC_OK;
}

ZRESULT PrepareSteps(Image* image, const SaveRequest& request, int32_t fileFormat) {
  if (image->pageCount == 0) return RC_INVALID_ARG;
  uint32_t targetId = 0;
  int32_t formatIndex = fileFormat;
  if (fileFormat >= 0) {
    const FormatEntry* entry = FormatEntryAt(uint32_t(fileFormat));
    if (!entry) return RC_UNKNOWN_FORMAT;
    targetId = entry->id;
  } else {
    if (!PageFormatId(image->pages[0], &targetId)) return RC_UNKNOWN_FORMAT;
    formatIndex = FindFormatById(targetId);
  }
  const FormatEntry* entry = formatIndex >= 0 ? FormatEntryAt(uint32_t(formatIndex)) : nullptr;
  const FormatHandlers* handlers = formatIndex >= 0 ? FormatHandlersAt(uint32_t(formatIndex)) : nullptr;
  if (!entry || !handlers || !(entry->flags & FMT_FLAG_WRITE)) return RC_UNKNOWN_FORMAT;
  const bool insertion = request.insert && fileFormat >= 0;
  if (insertion ? !handlers->insertPages : !handlers->save) return RC_NOT_SUPPORTED_BY_FORMAT;
  if (!handlers->prepareSave || !handlers->create) return RC_NOT_SUPPORTED_BY_FORMAT;

  const uint64_t count = (entry->flags & FMT_FLAG_MULTIPAGE) ? image->pageCount : 1;
  if (count > UINT32_MAX) return RC_IMAGE_TOO_LARGE;
  for (uint64_t i = 0; i < count; ++i) {
    const Page* page = image->pages[i];
    if (page->sourceIndex >= 0) return RC_PAGE_NOT_DECODED;
    uint32_t id = 0;
    if (!PageFormatId(page, &id)) return RC_UNKNOWN_FORMAT;
    if (id != targetId) return RC_PAGES_DIFFERENT_FORMATS;
  }

  SaveWork& work = image->saveWork;
  ZRESULT rc = AllocateSaveWork(&work, count);
  if (rc != RC_OK) return rc;
  image->formatIndex = uint32_t(formatIndex);
  for (uint64_t i = 0; i < count; ++i) {
    Page* page = image->pages[i];
    work.pages[i] = ContentOf(page);
    rc = MakeTargetContent(page, &work.targets[i]);
    if (rc != RC_OK) return rc;
    work.hints[i] = static_cast<FormatOperationList*>(MKallocI(sizeof(FormatOperationList), 255));
    if (!work.hints[i]) return RC_OUT_OF_MEMORY;
    memset(work.hints[i], 0, sizeof(FormatOperationList));
    rc = CorrectFormatParameters(ParamsOf(work.targets[i]), page->format, uint32_t(formatIndex));
    if (ZB_FAILED(rc)) return rc;
  }
  return handlers->prepareSave(uint32_t(count), work.pages, work.targets, work.hints, work.flags);
}

// ---- Writing -------------------------------------------------------------------------

// One page's way to the module: the converter over the page (or over its rendering, for
// a vector page), and the row source the module reads.
struct PageWriter {
  FormatRowSource rowSource{};
  FormatConverter converter;
  ConvertSource source{};
  ConvertTarget target{};
  Page* rendered = nullptr;  // raster made from a vector page, owned
  DFrameBuffer* wholePage = nullptr;  // the target's store when the module reads it (not owned)
  zb::Buffer row;
  uint32_t rowsGiven = 0;
  // Same-format pages hand out their own rows: the row given last stays locked until
  // the next call.
  bool passThrough = false;
  DBitsData heldRow{};
  bool holdsRow = false;

  void ReleaseHeldRow() {
    if (holdsRow) source.frameBuffer->UnlockRow(&heldRow);
    holdsRow = false;
  }
  ~PageWriter() {
    ReleaseHeldRow();
    FreePage(rendered);
  }
};

ZRESULT ZB_CALL NextConvertedRow(void* context, const uint8_t** row) {
  PageWriter* w = static_cast<PageWriter*>(context);
  if (!row) return RC_INVALID_ARG;
  *row = nullptr;
  if (w->rowsGiven >= w->target.height) return RC_INDEX_OUT_OF_RANGE;
  ZRESULT rc;
  if (w->passThrough) {
    w->ReleaseHeldRow();
    rc = RC_OK;
    const uint8_t* stored = w->source.frameBuffer->LockRow(w->rowsGiven, ZB_LOCK_READ, &w->heldRow, &rc);
    if (!stored) return ZB_FAILED(rc) ? rc : RC_FRAME_ACCESS;
    w->holdsRow = true;
    ++w->rowsGiven;
    *row = stored;
    return RC_OK;
  }
  if (w->wholePage) {
    DBitsData bits{};
    rc = RC_OK;
    const uint8_t* stored = w->wholePage->LockRow(w->rowsGiven, ZB_LOCK_READ, &bits, &rc);
    if (!stored) return ZB_FAILED(rc) ? rc : RC_FRAME_ACCESS;
    memcpy(w->row.data(), stored, w->row.size());
    rc = w->wholePage->UnlockRow(&bits);
  } else {
    rc = w->converter.ConvertRow(w->row.data());
  }
  if (ZB_FAILED(rc)) return rc;
  ++w->rowsGiven;
  *row = w->row.data();
  return RC_OK;
}

ZRESULT ZB_CALL NoRows(void*, const uint8_t** row) {
  if (row) *row = nullptr;
  return RC_INVALID_PAGE_FORMAT;
}

// The raster format a vector page is rendered into for a target format, and the
// handler that renders it.
struct RenderChoice {
  uint32_t format;
  decltype(::VectorPageHandlers::renderColor) render;
};
RenderChoice ChooseRendering(const ::VectorPageHandlers* h, const PageContent* target) {
  switch (target->format) {
    case PF_BILEVEL:
      if (target->bitmapInfo.biClrUsed != 0) return {PF_BILEVEL, h->renderBilevel};
      return {PF_RGB24, h->renderColor};
    case PF_INDEXED8:
    case PF_RGB24: return {PF_RGB24, h->renderColor};
    case PF_GRAY8: return {PF_GRAY8, h->renderColor};
    case PF_GRAYALPHA16: return {PF_GRAYALPHA16, h->renderAlpha};
    case PF_RGBA32: return {PF_RGBA32, h->renderAlpha};
    default: return {0, nullptr};
  }
}

// Renders a vector page at the target's size into a new raster page.
ZRESULT RenderVectorPage(Page* page, const PageContent* target, DCallback_* progress, Page** out) {
  *out = nullptr;
  const ::VectorPageHandlers* h = reinterpret_cast<const ::VectorPageHandlers*>(page->vectorHandlers);
  if (!h || h->size < sizeof(::VectorPageHandlers)) return RC_FAILED;
  const RenderChoice choice = ChooseRendering(h, target);
  if (!choice.render) return RC_FAILED;
  if (target->bitmapInfo.biWidth <= 0 || target->bitmapInfo.biHeight <= 0) return RC_INVALID_ARG;
  Page* raster = nullptr;
  ZRESULT rc = CreateFilledPage(uint32_t(target->bitmapInfo.biWidth), uint32_t(target->bitmapInfo.biHeight), choice.format, page->bgColor, &raster);
  if (rc != RC_OK) return rc;
  rc = choice.render(ContentOf(page), ContentOf(raster), page->bgColor, progress);
  if (ZB_FAILED(rc)) {
    FreePage(raster);
    return rc;
  }
  if (raster->format == PF_GRAY8 || raster->format == PF_GRAYALPHA16) SetGrayRamp(raster);
  *out = raster;
  return RC_OK;
}

// The converter's view of the target content: format and size, and the palette the
// module fixed (or the count the optimal palette may use).
void DescribeSaveTarget(const PageContent* content, uint32_t width, uint32_t height, ConvertTarget* target) {
  DescribeTarget(target, content->format, width, height);
  if (content->format == PF_BILEVEL || content->format == PF_INDEXED8) {
    const uint32_t count = content->bitmapInfo.biClrUsed;
    if (count >= 1 && count <= target->paletteCount) target->paletteCount = count;
    memcpy(target->palette, content->palette, sizeof target->palette);
  } else if (content->format == PF_GRAY8 || content->format == PF_GRAYALPHA16) {
    memcpy(target->palette, kGrayRampPalette, sizeof target->palette);
  }
}

// The hint list as the planner reads it; the planner's removals are carried back.
struct HintView {
  zb::Array<ConversionHint> entries;
  ConversionHintList list{};
  bool reverseRows = false;

  ZRESULT From(const FormatOperationList* operations) {
    const uint64_t count = operations ? operations->count : 0;
    if (count > UINT32_MAX || !entries.Reserve(size_t(count ? count : 1))) return RC_OUT_OF_MEMORY;
    for (uint64_t i = 0; i < count; ++i) {
      const FormatOperation& op = operations->entries[i];
      ConversionHint hint{};
      hint.id = op.code;
      memcpy(&hint.value, &op.value, sizeof hint.value);
      entries.Push(hint);
      if (op.code == kHintReverseRows) reverseRows = true;
    }
    list.entries = entries.data();
    list.count = uint32_t(entries.size());
    return RC_OK;
  }
};

// Plans and prepares one page's conversion (and converts the whole page when the module
// asked for it). progress: the page's share of the conversion step, two units.
ZRESULT SetUpPageWriter(Page* page, PageContent* target, FormatOperationList* hints, uint32_t flags, DCallbackCascade* units, uint32_t firstUnit, PageWriter* w) {
  if (!units->CheckInternalCallBack(firstUnit)) return RC_CANCELLED;
  DCallback unitCallback;
  DCallbackCascade2DCallback(units, &unitCallback);

  Page* source = page;
  if (target->format == PF_VECTOR) {
    // A vector format writes the page's picture itself; there are no rows to give.
    if (page->format != PF_VECTOR) return RC_INVALID_PAGE_FORMAT;
    w->rowSource.context = w;
    w->rowSource.nextRow = NoRows;
    return units->CheckInternalCallBack(firstUnit + 1) ? RC_OK : RC_CANCELLED;
  }
  if (page->format == PF_VECTOR) {
    if (!IsRasterFormat(target->format)) return RC_INVALID_PAGE_FORMAT;
    ZRESULT rc = RenderVectorPage(page, target, &unitCallback, &w->rendered);
    if (rc != RC_OK) return rc;
    source = w->rendered;
  }
  if (!IsRasterFormat(source->format) || !source->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  if (!IsRasterFormat(target->format)) return RC_INVALID_PAGE_FORMAT;
  // The conversion keeps the size: what the module writes is the page's size.
  target->bitmapInfo.biWidth = int32_t(source->Width());
  target->bitmapInfo.biHeight = int32_t(source->Height());

  w->source = SourceOfPage(source);
  DescribeSaveTarget(target, source->Width(), source->Height(), &w->target);
  HintView view;
  ZRESULT rc = view.From(hints);
  if (rc != RC_OK) return rc;
  // Without hints a save keeps an optimal palette and does not diffuse errors.
  const ZRESULT plan = w->converter.Plan(&w->source, &w->target, &view.list, kPaletteOptimal, 0);
  if (ZB_FAILED(plan)) return plan;
  const uint32_t phases = (plan & 0xFFFF) + 1;

  if (!units->CheckInternalCallBack(firstUnit + 1)) return RC_CANCELLED;
  DCallback prepareCallback;
  DCallbackCascade2DCallback(units, &prepareCallback);
  DCallbackCascade phaseCascade;
  DCallback phaseCallback;
  DCallback_* callback = &prepareCallback;
  if (phases > 1) {
    phaseCascade.InitInternalCallBack(&prepareCallback, phases, 10000);
    DCallbackCascade2DCallback(&phaseCascade, &phaseCallback);
    callback = &phaseCallback;
    phaseCascade.CheckInternalCallBack(0);
  }
  rc = w->converter.Prepare(callback);
  if (phases > 1) phaseCascade.FinishInternalCallBack();
  if (rc != RC_OK) return rc;

  // The module writes the palette the conversion settled on.
  if (target->format <= PF_GRAYALPHA16) {
    target->bitmapInfo.biClrUsed = w->target.paletteCount;
    memset(target->palette, 0, sizeof target->palette);
    memcpy(target->palette, w->target.palette, size_t(w->target.paletteCount > 256 ? 256 : w->target.paletteCount) * 4);
  }
  target->bitmapInfo.biBitCount = uint16_t(w->target.bitsPerPixel);
  if (!w->row.Allocate(w->converter.TargetRowBytes() ? w->converter.TargetRowBytes() : 1)) return RC_OUT_OF_MEMORY;
  w->rowSource.context = w;
  w->rowSource.nextRow = NextConvertedRow;

  if (flags != FMT_SAVE_WHOLE_PAGE) {
    w->passThrough = w->converter.RowsAreCopies();
    return RC_OK;
  }
  // The whole page into a store of the target's form, rows reversed when asked.
  DFrameBuffer* store = nullptr;
  rc = CreatePixelStore(source, w->target.width, w->target.height, w->target.bitsPerPixel, 4, &store);
  if (rc != RC_OK) return rc;
  target->frameBuffer = store;  // freed with the work lists
  for (uint32_t y = 0; y < w->target.height && rc == RC_OK; ++y) {
    const uint32_t at = view.reverseRows ? w->target.height - 1 - y : y;
    DBitsData bits{};
    uint8_t* out = store->LockRow(at, ZB_LOCK_WRITE, &bits, &rc);
    if (!out) return ZB_FAILED(rc) ? rc : RC_FRAME_ACCESS;
    rc = w->converter.ConvertRow(out);
    const ZRESULT unlock = store->UnlockRow(&bits);
    if (rc == RC_OK) rc = unlock;
  }
  if (rc != RC_OK) return rc;
  w->wholePage = store;
  return RC_OK;
}

// Frees the writers of a save.
void FreeWriters(PageWriter** writers, uint64_t count) {
  if (!writers) return;
  for (uint64_t i = 0; i < count; ++i) zb::Delete(writers[i]);
  MKfree(writers);
}

ZRESULT WriteSteps(Image* image, DSIO* stream, const SaveRequest& request) {
  SaveWork& work = image->saveWork;
  const FormatHandlers* handlers = FormatHandlersAt(image->formatIndex);
  if (!handlers || work.count == 0) return RC_FAILED;
  const uint64_t count = work.count;

  DCallbackCascade steps;
  steps.InitInternalCallBack(&image->pages[0]->callback, 2, 10000);
  ZRESULT rc = RC_OK;
  PageWriter** writers = static_cast<PageWriter**>(MKallocI(size_t(count * sizeof(PageWriter*)), 255));
  FormatRowSource** rows = static_cast<FormatRowSource**>(MKallocI(size_t(count * sizeof(FormatRowSource*)), 255));
  if (!writers || !rows) rc = RC_OUT_OF_MEMORY;
  else memset(writers, 0, size_t(count * sizeof(PageWriter*)));

  if (rc == RC_OK) {
    if (!steps.CheckInternalCallBack(0)) rc = RC_CANCELLED;
    DCallback conversion;
    DCallbackCascade2DCallback(&steps, &conversion);
    DCallbackCascade units;
    units.InitInternalCallBack(&conversion, uint32_t(count * 2), 10000);
    for (uint64_t i = 0; i < count && rc == RC_OK; ++i) {
      writers[i] = zb::New<PageWriter>();
      if (!writers[i]) {
        rc = RC_OUT_OF_MEMORY;
        break;
      }
      rc = SetUpPageWriter(image->pages[i], work.targets[i], work.hints[i], work.flags[i], &units, uint32_t(i * 2), writers[i]);
      rows[i] = &writers[i]->rowSource;
    }
    units.FinishInternalCallBack();
  }

  if (rc == RC_OK) {
    if (!steps.CheckInternalCallBack(1)) rc = RC_CANCELLED;
  }
  if (rc == RC_OK) {
    DCallback writing;
    DCallbackCascade2DCallback(&steps, &writing);
    void* handle = nullptr;
    rc = handlers->create(FMT_CREATE_WRITE, &handle);
    if (ZB_SUCCEEDED(rc)) {
      if (request.insert) rc = handlers->insertPages(handle, request.position, stream, work.targets, rows, uint32_t(count), &writing);
      else rc = handlers->save(handle, stream, work.targets, rows, uint32_t(count), &writing);
    }
    if (handle && handlers->close) handlers->close(handle);
  }
  steps.FinishInternalCallBack();
  FreeWriters(writers, count);
  MKfree(rows);
  return rc;
}

}  // namespace

ZRESULT PrepareImageSave(Image* image, const SaveRequest& request, int32_t fileFormat) {
  FreeSaveWork(image);
  ZRESULT rc = PrepareSteps(image, request, fileFormat);
  if (ZB_FAILED(rc)) FreeSaveWork(image);
  image->lastResult = rc;
  return rc;
}

ZRESULT WritePreparedSave(Image* image, DSIO* stream, const SaveRequest& request) {
  ZRESULT rc = WriteSteps(image, stream, request);
  FreeSaveWork(image);
  if (stream) stream->FreeTempBuffers();
  image->lastResult = rc;
  return rc;
}

ZRESULT EditPagesInStream(DSIO* stream, uint32_t first, uint32_t count, int64_t moveTarget, IMG_PROGRESS_FN callback, uint64_t user) {
  if (stream->GetDataSize() <= 0) return RC_NOT_FOUND;
  const ZRESULT detected = DetectStreamFormat(stream);
  if (ZB_FAILED(detected)) return detected;
  const FormatHandlers* handlers = FormatHandlersAt(uint32_t(detected));
  const bool moving = moveTarget >= 0;
  if (!handlers || (moving ? !handlers->movePages : !handlers->deletePages) || !handlers->create) return RC_NOT_SUPPORTED_BY_FORMAT;
  DCallback progress;
  progress.SetExtCallBack(callback, user);
  void* handle = nullptr;
  ZRESULT rc = handlers->create(FMT_CREATE_WRITE, &handle);
  if (ZB_SUCCEEDED(rc)) {
    if (moving) rc = handlers->movePages(handle, first, count, uint32_t(moveTarget), stream, &progress);
    else rc = handlers->deletePages(handle, first, count, stream, &progress);
  }
  if (handle && handlers->close) handlers->close(handle);
  return rc;
}

}  // namespace zor
