// The page exports over a page's format parameters, and the correction of a parameter
// list against a format's save parameter descriptions (used by the fill-defaults and
// correct exports and by the save pipeline).
//
// Correction works on a copy of the list that replaces the page's only when every step
// succeeded, so a failure leaves the page's parameters as they were.
#include <string.h>

#include "base/zb_util.h"
#include "image/format_registry.h"
#include "page/format_params.h"
#include "page/page.h"
#include "zorcodec40.h"
#include "zorlib40.h"

namespace zor {
namespace {

// Tag check plus the list every page is meant to have (made when missing).
Page* ParamsPage(HPAGE handle, ZRESULT* rc) {
  // Every export here except the two that name pages by target and source goes through this one
  // call, and even a getter may create the list. On null the caller returns *rc as it stands; on
  // success page->params is non-null and can be used without a further test.
  Page* page = AsPage(handle);
  if (!page) {
    *rc = RC_INVALID_ARG;
    return nullptr;
  }
  if (!page->params && ParamsCreate(&page->params) != RC_OK) {
    // Reset to null so that the next call sees no list and tries again, whatever the failed
    // creation left in the field.
    page->params = nullptr;
    *rc = RC_OUT_OF_MEMORY;
    return nullptr;
  }
  *rc = RC_OK;
  return page;
}

// ---- Correction ------------------------------------------------------------------------

const FormatTypePair* FindPair(const FormatTypePair* table, uint32_t count, uint32_t from) {
  // A null table gives no match even with a nonzero count, and where a source value occurs twice
  // the first pair wins.
  for (uint32_t i = 0; table && i < count; ++i)
    if (table[i].from == from) return &table[i];
  return nullptr;
}

// Whether the list's entry for d is acceptable as it is: the type the kind is stored
// as, and a listed value or one within the bounds (text: any).
bool EntryAcceptable(const FormatParameter* e, const FormatParamDesc& d) {
  // A missing entry and one stored under another type both count as unacceptable, so the
  // union-like value fields are read only after the type has been confirmed.
  uint32_t type = zc::KindEntryType(d.kind);
  if (!e || e->type != type) return false;
  if (type == kParamLong) return zc::AcceptsLong(d, e->longValue);
  if (type == kParamDouble) return zc::AcceptsDouble(d, e->doubleValue);
  return true;
}

// Declared ahead because the two functions call each other: a description's selected value can
// bring a nested range of descriptions, which is applied in the same way.
ZRESULT ApplyDescriptions(FormatParameterList* list, zc::DescRange descriptions);

// Works in two steps: first make the entry for d.key acceptable, then look at the value now in
// place and descend into the options that belong to it. The list is changed directly, so a failure
// halfway leaves the earlier changes in it.
ZRESULT ApplyDescription(FormatParameterList* list, const FormatParamDesc& d) {
  const FormatParameter* e = ParamsFind(list, d.key);
  uint32_t type = zc::KindEntryType(d.kind);
  if (!EntryAcceptable(e, d)) {
    // Takes the unusable entry out before a default goes in; e must not be read after this. A kind
    // that is neither long nor double gets no default below, so such a key simply ends up unset.
    if (e) ParamsRemove(list, d.key);
    ZRESULT rc = RC_OK;
    if (type == kParamLong) rc = ParamsSetLong(list, d.key, d.defaultLong);
    else if (type == kParamDouble) rc = ParamsSetDouble(list, d.key, d.defaultDouble);
    if (rc != RC_OK) return rc;
  }
  // The value now in place may select a list value with options of its own.
  const FormatParamValue* selected = nullptr;
  int32_t l;
  double v;
  // Read back from the list rather than taken from e, because the entry may just have been
  // replaced by the default. A default can therefore select nested options just as a caller's own
  // value does.
  if (type == kParamLong && ParamsGetLong(list, d.key, &l)) selected = zc::FindValue(d, l);
  else if (type == kParamDouble && ParamsGetDouble(list, d.key, &v)) selected = zc::FindDoubleValue(d, v);
  // Only the options under the selected value are corrected. Entries that belong to other values
  // of the same parameter are not looked at and stay in the list.
  if (selected && selected->subCount) return ApplyDescriptions(list, zc::SubDescriptions(*selected));
  return RC_OK;
}

ZRESULT ApplyDescriptions(FormatParameterList* list, zc::DescRange descriptions) {
  // Stops at the first failure, so later descriptions are left unapplied and the caller has to
  // discard the list if it wants all or nothing.
  for (const FormatParamDesc& d : descriptions) {
    ZRESULT rc = ApplyDescription(list, d);
    if (rc != RC_OK) return rc;
  }
  return RC_OK;
}

}  // namespace

// A format without descriptions leaves *block empty: it answers a size of 0, or a block
// whose count is 0 (a plug-in may write just the 4-byte count, without the rest of the
// library's 8-byte header).
ZRESULT FetchParameterDescriptions(const FormatEntry* format, uint32_t forOpening, zb::Buffer* block) {
  // Asks the format twice: once with a null buffer for the size, once to fill a block of that
  // size. On success the caller's buffer owns the block or is empty; on the failures after
  // allocation the block is freed here.
  if (!format || !format->fillParams) return RC_FAILED;
  int32_t needed = format->fillParams(nullptr, 0, forOpening, format);
  if (needed < 0) return static_cast<ZRESULT>(needed);
  if (needed == 0) return RC_OK;
  if (!block->Allocate(static_cast<size_t>(needed))) return RC_OUT_OF_MEMORY;
  int32_t written = format->fillParams(block->data(), static_cast<uint32_t>(needed), forOpening, format);
  if (written < 0) {
    MKfree(block->Release());
    return static_cast<ZRESULT>(written);
  }
  uint32_t count = 0;
  // The count is read only if the format reports at least its four bytes and no more than the
  // block holds. Otherwise the shortcut for an empty block is skipped and the validation below
  // decides.
  if (written >= static_cast<int32_t>(sizeof count) && written <= needed) {
    memcpy(&count, block->data(), sizeof count);
    if (count == 0) {
      MKfree(block->Release());
      return RC_OK;
    }
  }
  // The block may come from a plug-in: check every offset once before walking it.
  if (!zc::ValidateParamBlock(block->data(), static_cast<size_t>(needed))) {
    MKfree(block->Release());
    return RC_FAILED;
  }
  return RC_OK;
}

// Settles the image type first and applies the descriptions afterwards, so that options nested
// under an image type follow the final choice. It edits the list in place and may fail midway,
// which is why the page exports hand it a copy.
ZRESULT CorrectFormatParameters(FormatParameterList* list, uint32_t pageFormat, uint32_t formatIndex) {
  const FormatEntry* format = FormatEntryAt(formatIndex);
  if (!format || !format->fillParams) return RC_FAILED;
  zb::Buffer block;
  ZRESULT rc = FetchParameterDescriptions(format, 0, &block);
  if (rc != RC_OK) return rc;
  // The range points into block, so block has to stay alive until ApplyDescriptions has returned.
  // An empty block gives an empty range, and then only the image type is set.
  zc::DescRange descriptions = block ? zc::Descriptions(block.data()) : zc::DescRange(nullptr, 0);

  // The image type: a usable one stays, one the format cannot write is replaced by its
  // substitute, and without any the page's pixel format (or the format) decides.
  int32_t imageType = 0;
  // A stored image type of 0 is treated like a missing one. A format that has no description for
  // the image type accepts none as it is, so a stored value then goes through the substitute
  // table.
  if (ParamsGetLong(list, kKeyImageType, &imageType) && imageType != 0) {
    const FormatParamDesc* d = zc::FindDescription(descriptions, kKeyImageType);
    if (!d || !zc::AcceptsLong(*d, imageType)) {
      const FormatTypePair* substitute = FindPair(format->writeFormats, format->writeFormatsCount, static_cast<uint32_t>(imageType));
      // No substitute gives 0, which sends the choice on to the page's pixel format below.
      imageType = substitute ? static_cast<int32_t>(substitute->to) : 0;
    }
  } else {
    imageType = 0;
  }
  if (imageType == 0) {
    // readFormats is searched by the page's pixel format; without a pair for it the format's
    // saveKind is taken.
    const FormatTypePair* byFormat = FindPair(format->readFormats, format->readFormatsCount, pageFormat);
    imageType = static_cast<int32_t>(byFormat ? byFormat->to : format->saveKind);
  }
  rc = ParamsSetLong(list, kKeyImageType, imageType);
  if (rc != RC_OK) return rc;
  // This also checks the image type just stored: if the format describes that key and does not
  // accept the value, it is replaced by the described default.
  return ApplyDescriptions(list, descriptions);
}

// The fill-defaults and correct exports: run on a copy, install it on success.
ZRESULT CorrectPageParameters(Page* page, uint32_t formatIndex, bool startEmpty) {
  // Needs page->params to exist, which the exports ensure through ParamsPage. With startEmpty the
  // page's entries are ignored and only the format id, image type and described defaults result;
  // without it, entries the format does not describe are kept.
  const FormatEntry* format = FormatEntryAt(formatIndex);
  if (!format) return RC_INVALID_ARG;
  FormatParameterList* work = nullptr;
  ZRESULT rc = ParamsCreate(&work);
  if (rc != RC_OK) return rc;
  if (!startEmpty) rc = ParamsCopy(work, page->params);
  int32_t id = 0;
  // The format id is written only when it is missing or different. With startEmpty the new list
  // cannot hold one, so the lookup is skipped.
  if (rc == RC_OK && (startEmpty || !ParamsGetLong(work, kKeyFormat, &id) || static_cast<uint32_t>(id) != format->id))
    rc = ParamsSetLong(work, kKeyFormat, static_cast<int32_t>(format->id));
  if (rc == RC_OK) rc = CorrectFormatParameters(work, page->format, formatIndex);
  if (rc != RC_OK) {
    ParamsDestroy(work);
    return rc;
  }
  // The old list goes only after every step succeeded. Pointers into it, such as an entry or
  // string found earlier, are invalid from here on.
  ParamsDestroy(page->params);
  page->params = work;
  return RC_OK;
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatLongParameter(HPAGE handle, uint32_t key, int32_t* value) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  int32_t v;
  // Read into a local first, so *value is untouched when the parameter is not set, and a null
  // value turns the call into a test for presence.
  if (!ParamsGetLong(page->params, key, &v)) return RC_PARAMETER_NOT_SET;
  if (value) *value = v;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatDoubleParameter(HPAGE handle, uint32_t key, double* value) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  double v;
  if (!ParamsGetDouble(page->params, key, &v)) return RC_PARAMETER_NOT_SET;
  if (value) *value = v;
  return RC_OK;
}

// Returns a count of units including the terminator. With 5 units of text, a null buffer gives 6,
// a size of 10 copies all and gives 6, and a size of 4 copies 3 units plus the terminator and
// gives 4, the same result an exact fit would have.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatStringParameterW(HPAGE handle, uint32_t key, zb_wchar* buffer, int32_t size) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  const zor::FormatParameter* e = ParamsFind(page->params, key);
  if (!e || e->type != kParamString) return RC_PARAMETER_NOT_SET;
  uint64_t length = e->stringValue ? e->stringValue->length : 0;
  // The needed size is returned as the result itself, so it has to fit a positive 32-bit value.
  if (length + 1 > INT32_MAX) return RC_FAILED;
  uint64_t needed = length + 1;
  if (!buffer || size < 1) return static_cast<ZRESULT>(needed);
  uint64_t n = length < static_cast<uint64_t>(size) - 1 ? length : static_cast<uint64_t>(size) - 1;
  // Skipped for empty text, where stringValue may be null.
  if (n) memcpy(buffer, e->stringValue->text, n * sizeof(zb_wchar));
  buffer[n] = 0;
  return static_cast<ZRESULT>(needed < static_cast<uint64_t>(size) ? needed : static_cast<uint64_t>(size));
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatUnknownParameter(HPAGE handle, uint32_t key, void* buffer, uint32_t size) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  const zor::FormatParameter* e = ParamsFind(page->params, key);
  if (!e || e->type != kParamUnknown) return RC_PARAMETER_NOT_SET;
  uint32_t count = e->unknown.count;
  // A null buffer asks for the stored byte count; otherwise the result is the number of bytes
  // copied. For 10 stored bytes and a size of 4 that is first 10, then 4.
  if (!buffer) return count;
  uint32_t n = count < size ? count : size;
  if (n) memcpy(buffer, e->unknown.bytes, n);
  return n;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetFormatLongParameter(HPAGE handle, uint32_t key, int32_t value) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  // Whatever code the list gives for a failure, the caller sees RC_INVALID_ARG; the other setters
  // report in the same way.
  return ParamsSetLong(page->params, key, value) == RC_OK ? RC_OK : RC_INVALID_ARG;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetFormatDoubleParameter(HPAGE handle, uint32_t key, double value) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  return ParamsSetDouble(page->params, key, value) == RC_OK ? RC_OK : RC_INVALID_ARG;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetFormatStringParameterW(HPAGE handle, uint32_t key, const zb_wchar* text) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  return ParamsSetString(page->params, key, text) == RC_OK ? RC_OK : RC_INVALID_ARG;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetFormatUnknownParameter(HPAGE handle, uint32_t key, const void* bytes, uint32_t count) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  // Null bytes are allowed only together with a count of 0, which stores an empty value.
  if (!bytes && count) return RC_INVALID_ARG;
  return ParamsSetUnknown(page->params, key, bytes, count) == RC_OK ? RC_OK : RC_INVALID_ARG;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageClearFormatParameterValue(HPAGE handle, uint32_t key) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  // The outcome is not examined: clearing a key that is not set also answers RC_OK.
  ParamsRemove(page->params, key);
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageClearFormatParams(HPAGE handle) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  ParamsClear(page->params);
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCopyFormatParams(HPAGE targetHandle, HPAGE sourceHandle) {
  ZRESULT rc;
  Page* target = ParamsPage(targetHandle, &rc);
  if (!target) return rc;
  Page* source = ParamsPage(sourceHandle, &rc);
  if (!source) return rc;
  // Copying a page onto itself ends here, before the list could be both source and target. A
  // source page without a list was given an empty one above.
  if (target == source) return RC_OK;
  return ParamsCopy(target->params, source->params);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatParamsCount(HPAGE handle, uint32_t* count) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  if (count) *count = static_cast<uint32_t>(page->params->count);
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatParamType(HPAGE handle, uint32_t key, uint32_t* type) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  const zor::FormatParameter* e = ParamsFind(page->params, key);
  if (!e) return RC_PARAMETER_NOT_SET;
  if (type) *type = e->type;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormatParamTypeID(HPAGE handle, uint32_t index, uint32_t* type, uint32_t* key) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  // Lets a caller walk the list by position, from 0 to one less than the count export reports, and
  // learn each key. Either output pointer may be null.
  if (index >= page->params->count) return RC_INVALID_ARG;
  const zor::FormatParameter& e = page->params->entries[index];
  if (type) *type = e.type;
  if (key) *key = e.key;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFillDefaultFormatParams(HPAGE handle, uint32_t formatIndex) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  // The index is checked here for the caller's sake; the page's pixel format still influences the
  // image type although its old parameters do not.
  if (formatIndex >= FormatCount()) return RC_INVALID_ARG;
  return CorrectPageParameters(page, formatIndex, true);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCorrectFormatParams(HPAGE handle, uint32_t formatIndex) {
  ZRESULT rc;
  Page* page = ParamsPage(handle, &rc);
  if (!page) return rc;
  if (formatIndex >= FormatCount()) return RC_INVALID_ARG;
  // Unlike the fill-defaults export, this starts from the page's current list, so acceptable
  // values survive.
  return CorrectPageParameters(page, formatIndex, false);
}
