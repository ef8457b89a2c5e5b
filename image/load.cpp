// The load pipeline: probing, opening, reading page headers, decoding at load time and
// on demand, and releasing the source once no page waits for decoding.
//
// Progress: a load spreads the image's callback over one cascade step per page decoded
// at load (scale 10000); each decode spreads the callback it is given over one step of
// scale 1000000 and hands the module a DCallback linked to that cascade, so a module's
// ticks arrive at the host as a fraction of its page's share.
#include "image/load.h"

#include <string.h>

#include <algorithm>

#include "base/zb_util.h"
#include "image/format_registry.h"
#include "page/vector_handlers.h"

namespace zor {

namespace {

// Rank of each readable format's probe answer: 1, 2 or 3; 0 = not a candidate.
constexpr uint32_t kRanks = 3;

// Destroys every page of the image and releases its source: what a failed load leaves.
void AbandonLoad(Image* image) {
  for (uint64_t i = image->pageCount; i-- > 0;) ImageDestroyPageAt(image, i);
  CloseFileData(image);
}

// Frees a decode's pixel store again (the page stays undecoded).
void DropStore(Page* page) {
  zb_Release(page->frameBuffer);
  page->frameBuffer = nullptr;
}

// Makes the pixel store a decoder fills, for the format and size readPageInfo reported.
// Vector pages have none.
ZRESULT MakeDecodeStore(Page* page) {
  if (page->format == PF_VECTOR) return RC_OK;
  if (!IsRasterFormat(page->format)) return RC_INVALID_PAGE_FORMAT;
  if (page->bitmapInfo.biWidth <= 0 || page->bitmapInfo.biHeight <= 0) return RC_BAD_FILE_DATA;
  DFrameBuffer* store = nullptr;
  ZRESULT rc = CreatePixelStore(page, page->Width(), page->Height(), BitsPerPixelOf(page->format), 4, &store);
  if (ZB_FAILED(rc)) return rc;
  zb_Release(page->frameBuffer);
  page->frameBuffer = store;
  page->bitmapInfo.biBitCount = static_cast<uint16_t>(BitsPerPixelOf(page->format));
  return RC_OK;
}

void FreeOperations(FormatOperationList* list) {
  MKfree(list->entries);
  memset(list, 0, sizeof *list);
}

// Applies a decoded page's post-decode operations. When one fails, the page gets back
// its header as the decoder left it (an earlier quarter turn swapped width and height,
// an inversion changed the palette), so that the next decode builds a store of the
// file's shape; the caller drops the store and lets the page wait again.
ZRESULT ApplyOperationsOrRestore(Page* page, const FormatOperationList& operations) {
  if (!operations.entries || operations.count == 0) return RC_OK;
  struct Header {
    BitmapInfoHeader bitmapInfo;
    uint32_t palette[256];
    uint32_t changeFlags;
  };
  Header before;
  memcpy(&before.bitmapInfo, &page->bitmapInfo, sizeof before.bitmapInfo);
  memcpy(before.palette, page->palette, sizeof before.palette);
  before.changeFlags = page->changeFlags;
  ZRESULT rc = ApplyPostDecodeOperations(page, operations);
  if (ZB_FAILED(rc)) {
    memcpy(&page->bitmapInfo, &before.bitmapInfo, sizeof before.bitmapInfo);
    memcpy(page->palette, before.palette, sizeof before.palette);
    page->changeFlags = before.changeFlags;
  }
  return rc;
}

// A module's progress over `callback`: one cascade step of scale 1000000.
class DecodeProgress {
 public:
  explicit DecodeProgress(DCallback_* callback) {
    m_cascade.InitInternalCallBack(callback, 1, 1000000);
    DCallbackCascade2DCallback(&m_cascade, &m_inner);
  }
  ~DecodeProgress() { m_cascade.FinishInternalCallBack(); }
  DecodeProgress(const DecodeProgress&) = delete;
  DecodeProgress& operator=(const DecodeProgress&) = delete;
  DCallback_* Inner() { return &m_inner; }

 private:
  DCallbackCascade m_cascade;
  DCallback m_inner;
};

// Decodes one page through the format's decodePage handler.
Page* DecodeSinglePage(Image* image, Page* page, DCallback_* callback) {
  const FormatHandlers* handlers = image->sourceHandlers;
  ZRESULT rc = MakeDecodeStore(page);
  if (ZB_FAILED(rc)) {
    image->lastResult = rc;
    return nullptr;
  }
  FormatOperationList operations{};
  {
    DecodeProgress progress(callback ? callback : &page->callback);
    rc = handlers->decodePage(image->sourceHandle, static_cast<uint32_t>(page->sourceIndex), image->sourceStream, ContentOf(page), &operations,
                              progress.Inner());
  }
  if (ZB_FAILED(rc)) {
    FreeOperations(&operations);
    DropStore(page);
    image->lastResult = rc;
    return nullptr;
  }
  image->lastResult = rc;  // RC_OK or a warning
  const int32_t sourceIndex = page->sourceIndex;
  page->sourceIndex = -1;
  // A page whose operations failed half-way is neither what the file holds nor what it
  // means: it goes back to waiting for decoding, with the file's size.
  ZRESULT opRc = ApplyOperationsOrRestore(page, operations);
  FreeOperations(&operations);
  if (ZB_FAILED(opRc)) {
    page->sourceIndex = sourceIndex;
    DropStore(page);
    image->lastResult = opRc;
    return nullptr;
  }
  return page;
}

// Decodes every undecoded page in one decodeAll call. The module receives the pages in
// file order (each content carries its sourceIndex). A failure leaves every page
// undecoded; the caller decides whether the source goes.
Page* DecodeAllPages(Image* image, Page* wanted, DCallback_* callback) {
  const FormatHandlers* handlers = image->sourceHandlers;
  uint64_t count = 0;
  for (uint64_t i = 0; i < image->pageCount; ++i)
    if (image->pages[i]->sourceIndex >= 0) ++count;
  if (count > UINT32_MAX) {
    image->lastResult = RC_IMAGE_TOO_LARGE;
    return nullptr;
  }
  zb::Array<Page*> pages;
  zb::Array<PageContent*> contents;
  zb::Array<FormatOperationList> lists;
  zb::Array<FormatOperationList*> listPointers;
  if (!pages.Reserve(count) || !contents.Reserve(count) || !lists.Reserve(count) || !listPointers.Reserve(count)) {
    image->lastResult = RC_OUT_OF_MEMORY;
    return nullptr;
  }
  for (uint64_t i = 0; i < image->pageCount; ++i)
    if (image->pages[i]->sourceIndex >= 0) pages.Push(image->pages[i]);
  std::sort(pages.data(), pages.data() + count, [](const Page* a, const Page* b) { return a->sourceIndex < b->sourceIndex; });

  ZRESULT rc = RC_OK;
  uint64_t stores = 0;
  for (; stores < count && rc == RC_OK; ++stores) rc = MakeDecodeStore(pages[stores]);
  if (ZB_FAILED(rc)) {
    for (uint64_t i = 0; i < stores; ++i) DropStore(pages[i]);
    image->lastResult = rc;
    return nullptr;
  }
  for (uint64_t i = 0; i < count; ++i) {
    contents.Push(ContentOf(pages[i]));
    lists.Push(FormatOperationList{});
  }
  for (uint64_t i = 0; i < count; ++i) listPointers.Push(&lists[i]);

  {
    DecodeProgress progress(callback ? callback : &wanted->callback);
    rc = handlers->decodeAll(image->sourceHandle, static_cast<uint32_t>(count), image->sourceStream, contents.data(), listPointers.data(), progress.Inner());
  }
  image->lastResult = rc;
  if (ZB_FAILED(rc)) {
    for (uint64_t i = 0; i < count; ++i) DropStore(pages[i]);
  } else {
    // As for single pages, a page whose operations failed (or were not reached after a
    // cancel) waits for decoding again.
    bool cancelled = false;
    for (uint64_t i = 0; i < count; ++i) {
      ZRESULT opRc = cancelled ? RC_CANCELLED : ApplyOperationsOrRestore(pages[i], lists[i]);
      if (ZB_FAILED(opRc)) {
        DropStore(pages[i]);
        if (!cancelled) image->lastResult = opRc;
        cancelled = cancelled || IsCancelCode(opRc);
        continue;
      }
      pages[i]->sourceIndex = -1;
    }
  }
  for (uint64_t i = 0; i < count; ++i) FreeOperations(&lists[i]);
  return ZB_FAILED(rc) || wanted->sourceIndex >= 0 ? nullptr : wanted;
}

// After a decode: the source goes when no page waits any more, else the stream may drop
// what it buffered.
void AfterDecode(Image* image) {
  if (!image->sourceStream) return;
  if (!ImageHasUndecodedPages(image)) CloseFileData(image);
  else image->sourceStream->FreeTempBuffers();
}

// The readable formats' probe answers, in registry order. ranks[i] = 1..3 or 0.
ZRESULT ProbeFormats(DSIO* stream, zb::Buffer& ranks, bool* any) {
  const uint32_t count = FormatCount();
  *any = false;
  if (count == 0) return RC_OK;
  if (!ranks.Allocate(count)) return RC_OUT_OF_MEMORY;
  memset(ranks.data(), 0, count);
  for (uint32_t i = 0; i < count; ++i) {
    const FormatEntry* entry = FormatEntryAt(i);
    const FormatHandlers* handlers = FormatHandlersAt(i);
    if (!entry || !handlers || !(entry->flags & FMT_FLAG_READ) || !handlers->probe) continue;
    ZRESULT rc = stream->Seek(0, ZB_SEEK_SET, nullptr);
    if (ZB_FAILED(rc)) return rc;
    int32_t answer = handlers->probe(stream);
    if (answer >= 1 && answer <= static_cast<int32_t>(kRanks)) {
      ranks.data()[i] = static_cast<uint8_t>(answer);
      *any = true;
    }
  }
  return RC_OK;
}

// Tries one candidate: create, open, one page per file page with its header. On RC_OK
// the image has its pages and source handle; otherwise the image has no pages and the
// handle is closed. *fatal is set when the whole load must end with the result.
ZRESULT TryCandidate(Image* image, uint32_t formatIndex, uint32_t* filePages, bool* fatal) {
  *fatal = false;
  const FormatHandlers* handlers = FormatHandlersAt(formatIndex);
  const VectorPageHandlers* pageHandlers = VectorHandlersAt(formatIndex);
  DSIO* stream = image->sourceStream;
  ZRESULT rc = stream->Seek(0, ZB_SEEK_SET, nullptr);
  if (ZB_FAILED(rc)) {
    *fatal = true;
    return rc;
  }
  if (!handlers->create || !handlers->open || !handlers->readPageInfo) return RC_FAILED;
  void* handle = nullptr;
  rc = handlers->create(FMT_CREATE_READ, &handle);
  if (ZB_FAILED(rc)) return rc;
  auto closeHandle = [&] {
    if (handlers->close && handle) handlers->close(handle);
  };
  uint32_t pageCount = 0;
  rc = handlers->open(handle, stream, &pageCount);
  if (ZB_FAILED(rc)) {
    closeHandle();
    return rc;
  }
  image->sourceHandlers = handlers;
  ZRESULT firstFailure = RC_OK;
  for (uint32_t i = 0; i < pageCount; ++i) {
    Page* page = nullptr;
    rc = AllocatePage(&page);
    if (rc == RC_OK) {
      rc = ImageInsert(image, image->pageCount, page);
      if (rc != RC_OK) FreePage(page);
    }
    if (rc != RC_OK) {
      closeHandle();
      *fatal = true;
      return rc;
    }
    page->sourceIndex = static_cast<int32_t>(i);
    page->vectorHandlers = pageHandlers;
    rc = handlers->readPageInfo(handle, i, stream, ContentOf(page));
    if (ZB_FAILED(rc)) {
      ImageDestroyPageAt(image, image->pageCount - 1);
      if (IsInvalidDataCode(rc)) {
        closeHandle();
        *fatal = true;
        return rc;
      }
      if (firstFailure == RC_OK) firstFailure = rc;
      continue;
    }
    // The module restarts the numbering it was given; whatever it wrote, this page is
    // file page i and its palette count fits the palette.
    page->sourceIndex = static_cast<int32_t>(i);
    page->bitmapInfo.biClrUsed = std::min<uint32_t>(page->bitmapInfo.biClrUsed, 256);
    if (page->format == PF_GRAY8 || page->format == PF_GRAYALPHA16) SetGrayRamp(page);
  }
  if (image->pageCount == 0) {
    closeHandle();
    return firstFailure != RC_OK ? firstFailure : RC_FAILED;
  }
  image->sourceHandle = handle;
  *filePages = pageCount;
  return RC_OK;
}

// Decodes the pages a load decodes at once; returns the first failure, else the first
// warning a decode gave (a page decoded from data that ends early), else RC_OK.
ZRESULT DecodeAtLoad(Image* image, uint32_t filePages) {
  const FormatHandlers* handlers = image->sourceHandlers;
  const bool pageZeroOnly = handlers->decodeAll && (!handlers->decodePage || filePages >= 2);
  const uint64_t toDecode = pageZeroOnly ? 1 : image->pageCount;
  DCallback loadCallback;
  loadCallback.SetExtCallBack(image->callbackFunction, image->callbackUser);
  DCallbackCascade cascade;
  cascade.InitInternalCallBack(&loadCallback, static_cast<uint32_t>(std::min<uint64_t>(toDecode, UINT32_MAX)), 10000);
  ZRESULT kept = RC_OK;
  ZRESULT warning = RC_OK;
  bool cancelled = false;
  uint64_t at = 0;
  for (uint64_t step = 0; step < toDecode && at < image->pageCount; ++step) {
    Page* page = image->pages[at];
    if (page->sourceIndex < 0) {  // decoded along with an earlier page
      ++at;
      continue;
    }
    if (!cascade.CheckInternalCallBack(static_cast<uint32_t>(step))) {
      if (kept == RC_OK) kept = RC_CANCELLED;
      cancelled = true;
      break;
    }
    DCallback pageCallback;
    DCallbackCascade2DCallback(&cascade, &pageCallback);
    if (DecodeImagePage(image, at, &pageCallback)) {
      if (warning == RC_OK) warning = image->lastResult;
      ++at;
      continue;
    }
    ZRESULT rc = image->lastResult;
    if (kept == RC_OK) kept = rc;
    int64_t still = ImageIndexOf(image, page);
    if (still >= 0) ImageDestroyPageAt(image, static_cast<uint64_t>(still));
    // A format that only decodes everything at once cannot try again later.
    if (!handlers->decodePage) CloseFileData(image);
    if (IsCancelCode(rc)) {
      cancelled = true;
      break;
    }
  }
  cascade.FinishInternalCallBack();
  if (cancelled) CloseFileData(image);  // the pages decoded so far stay
  else AfterDecode(image);
  return kept != RC_OK ? kept : warning;
}

}  // namespace

Page* DecodeImagePage(Image* image, uint64_t index, DCallback_* callback) {
  image->lastResult = RC_OK;
  if (index >= image->pageCount) return nullptr;
  Page* page = image->pages[index];
  if (page->sourceIndex < 0) return page;
  const FormatHandlers* handlers = image->sourceHandlers;
  if (!image->sourceStream || !image->sourceHandle || !handlers) {
    image->lastResult = RC_FAILED;
    return nullptr;
  }
  Page* decoded;
  if (handlers->decodePage) {
    decoded = DecodeSinglePage(image, page, callback);
  } else if (handlers->decodeAll) {
    decoded = DecodeAllPages(image, page, callback);
  } else {
    image->lastResult = RC_FAILED;
    return nullptr;
  }
  AfterDecode(image);
  return decoded;
}

ZRESULT DetectStreamFormat(DSIO* stream) {
  zb::Buffer ranks;
  bool any = false;
  ZRESULT rc = ProbeFormats(stream, ranks, &any);
  if (ZB_FAILED(rc)) return rc;
  ZRESULT firstFailure = RC_NOT_FOUND;
  for (uint32_t rank = 1; any && rank <= kRanks; ++rank) {
    for (uint32_t i = 0; i < ranks.size(); ++i) {
      if (ranks.data()[i] != rank) continue;
      const FormatHandlers* handlers = FormatHandlersAt(i);
      rc = stream->Seek(0, ZB_SEEK_SET, nullptr);
      if (ZB_FAILED(rc)) return rc;
      if (!handlers->create || !handlers->open) continue;
      void* handle = nullptr;
      rc = handlers->create(FMT_CREATE_READ, &handle);
      uint32_t pageCount = 0;
      if (ZB_SUCCEEDED(rc)) rc = handlers->open(handle, stream, &pageCount);
      if (handle && handlers->close) handlers->close(handle);
      if (ZB_SUCCEEDED(rc)) {
        stream->Seek(0, ZB_SEEK_SET, nullptr);
        return static_cast<ZRESULT>(i);
      }
      if (firstFailure == RC_NOT_FOUND) firstFailure = rc;
    }
  }
  stream->Seek(0, ZB_SEEK_SET, nullptr);
  return firstFailure;
}

ZRESULT LoadImageFromStream(Image* image, DSIO* stream, uint32_t flags) {
  // An image whose pages the host deleted may still hold an old source.
  CloseFileData(image);
  image->sourceStream = stream;
  image->lastResult = RC_OK;

  zb::Buffer ranks;
  bool any = false;
  ZRESULT rc = ProbeFormats(stream, ranks, &any);
  if (ZB_FAILED(rc) || !any) {
    AbandonLoad(image);
    return ZB_FAILED(rc) ? rc : RC_NOT_FOUND;
  }

  // Candidates by rank, each rank in registry order. The first candidate's failure is
  // what the host hears when none of them reads the file.
  ZRESULT firstFailure = RC_OK;
  int32_t formatIndex = -1;
  uint32_t filePages = 0;
  for (uint32_t rank = 1; rank <= kRanks && formatIndex < 0; ++rank) {
    for (uint32_t i = 0; i < ranks.size() && formatIndex < 0; ++i) {
      if (ranks.data()[i] != rank) continue;
      bool fatal = false;
      rc = TryCandidate(image, i, &filePages, &fatal);
      if (rc == RC_OK) {
        formatIndex = static_cast<int32_t>(i);
        break;
      }
      image->sourceHandlers = nullptr;
      if (fatal) {
        AbandonLoad(image);
        return rc;
      }
      if (firstFailure == RC_OK) firstFailure = rc;
    }
  }
  if (formatIndex < 0) {
    AbandonLoad(image);
    return ZB_FAILED(firstFailure) ? firstFailure : RC_NOT_FOUND;
  }

  ZRESULT kept = RC_OK;
  if (!(flags & IMG_LOAD_NO_DECODE)) kept = DecodeAtLoad(image, filePages);
  if (image->pageCount == 0) {
    AbandonLoad(image);
    return ZB_FAILED(kept) ? kept : RC_FAILED;
  }
  for (uint64_t i = 0; i < image->pageCount; ++i) zb_Cb_SetExtCallBack(&image->pages[i]->callback, image->callbackFunction, image->callbackUser);
  image->lastResult = kept;
  if (image->sourceStream) image->sourceStream->FreeTempBuffers();
  return static_cast<ZRESULT>(formatIndex);
}

}  // namespace zor
