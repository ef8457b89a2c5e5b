/**
 * \file zorcodec40.h
 * \brief The codec library zorcodec40.dll: bitmap pixel decoding (BMPDecodeEx()) and
 *        format parameter descriptions (Fill_FormatParameters()), with the reader
 *        helpers of the description blocks (namespace zc).
 */
#ifndef ZORCODEC40_H
#define ZORCODEC40_H

#include <stddef.h>
#include <stdint.h>

#include "zorbase40.h"

/**
 * \defgroup codec Codec library (zorcodec40.dll)
 * \brief Bitmap pixel decoding and format parameter descriptions.
 *
 * Everything here crosses a DLL and possibly a compiler boundary (format plug-ins may
 * be built with MSVC or mingw), so records are plain C structs with fixed sizes and
 * offsets (asserted below, 64-bit targets). Both functions work on what they are given
 * and keep no state: any thread.
 *
 * \par Parameter descriptions
 * A format module keeps a static table of FormatParameter records (texts as UTF-8) and
 * hands it to Fill_FormatParameters(), which writes a self-contained block of
 * descriptions (texts as UTF-16) into the caller's buffer. Every record of the block
 * starts at an offset that is a multiple of 8 and carries its own byte size, so a
 * reader can step over records it does not want. All offsets inside a record count
 * from that record's first byte.
 *
 * | record | bytes | holds |
 * |---|---|---|
 * | FormatParamBlock | 8 | count (u32, number of top-level descriptions), size (u32, bytes of the whole block) |
 * | FormatParamDesc | 72 | one description, followed by its name, its default text and its value records; `size` covers all of it |
 * | FormatParamValue | 32 | one list value, followed by its text and its nested sub-descriptions (FormatParamDesc records) |
 *
 * Kinds (the entry type the value is stored as in a page's parameter list):
 *
 * | kind | type | value list | without a value list |
 * |---|---|---|---|
 * | 1 | long | optional | bounds 0 .. 255 |
 * | 2 | string | none | any text; the default text is informational |
 * | 3 | long | optional | bounds -32768 .. 32767 |
 * | 4 | long | optional | bounds -2147483648 .. 2147483647 |
 * | 5 | double | optional | bounds -10000 .. 10000 |
 * | 6 | long | none | bounds from the description (minLong .. maxLong) |
 * | 7 | double | none | bounds from the description (minDouble .. maxDouble) |
 * | 8 | long | required | - (values shown by their own text) |
 * | 9 | long | required | - (values shown as numbers; may carry sub-descriptions) |
 * | 10 | long | required | - (values shown by their own text; may carry sub-descriptions) |
 *
 * A value is acceptable when it equals one of the listed values (long kinds compare
 * longValue, double kinds doubleValue) or, without a list, lies within the bounds
 * (inclusive). Fill_FormatParameters() writes the implicit bounds of kinds 1, 3, 4 and
 * 5 into minLong/maxLong (minDouble/maxDouble for 5), so readers simply read the
 * bounds; descriptions with a value list have bounds 0. Any list value may carry
 * sub-descriptions; the options list shows them for kinds 9 and 10. Nesting is at most
 * ZC_PARAM_MAX_DEPTH levels deep.
 *
 * Readers must not trust a block that came from a plug-in: zc::ValidateParamBlock()
 * checks every size, offset, count and text of a block once; the other helpers then
 * walk it without further checks.
 * @{
 */

/** \cond INTERNAL */
#ifdef _WIN32
#ifdef ZORCODEC_BUILD
#define ZC_API __declspec(dllexport)
#else
#define ZC_API __declspec(dllimport)
#endif
#else
#define ZC_API __attribute__((visibility("default")))
#endif
/** \endcond */

/** \name Codes of the decoder besides the ZB_RC_ ones
 *  @{ */
#define ZC_RC_BAD_FILE_DATA 0x82032714u /**< the data ends early or is inconsistent */
#define ZC_RC_WARN_DATA_ENDS_EARLY 0x42032714u /**< warning (a success): run-length data ends early, the rest is 0 */
/** @} */

/** \name Bitmap compressions understood by BMPDecodeEx()
 *  @{ */
#define ZC_BMP_RGB 0u /**< none */
#define ZC_BMP_RLE8 1u /**< 8-bit run-length */
#define ZC_BMP_RLE4 2u /**< 4-bit run-length */
#define ZC_BMP_BITFIELDS 3u /**< 16- or 32-bit data by three colour masks */
/** @} */

/** \name Description kinds (see the table above)
 *  @{ */
#define ZC_KIND_BYTE 1u /**< long, 0 .. 255 */
#define ZC_KIND_STRING 2u /**< text */
#define ZC_KIND_SHORT 3u /**< long, -32768 .. 32767 */
#define ZC_KIND_LONG 4u /**< long, the full 32-bit range */
#define ZC_KIND_DOUBLE 5u /**< double, -10000 .. 10000 */
#define ZC_KIND_LONG_RANGE 6u /**< long within minLong .. maxLong */
#define ZC_KIND_DOUBLE_RANGE 7u /**< double within minDouble .. maxDouble */
#define ZC_KIND_TEXT_LIST 8u /**< long from a list shown by text */
#define ZC_KIND_NUMBER_LIST_SUB 9u /**< long from a list shown as numbers, with sub-descriptions */
#define ZC_KIND_TEXT_LIST_SUB 10u /**< long from a list shown by text, with sub-descriptions */
/** @} */

/** \brief How deep sub-descriptions may nest. */
#define ZC_PARAM_MAX_DEPTH 8

/** \name Static tables (what a module writes in its source)
 *  @{ */
struct FormatParameter;

/** \brief One value of a description's list (32 bytes). */
typedef struct FormatParameterValue {
  int32_t longValue; /**< 0: the value for long kinds */
  uint32_t subCount; /**< 4: number of sub-descriptions */
  double doubleValue; /**< 8: the value for double kinds */
  const char* text; /**< 16: UTF-8; null = no text */
  const struct FormatParameter* subParams; /**< 24: subCount records, or null */
} FormatParameterValue;

/** \brief One parameter description of a module's static table (72 bytes). */
typedef struct FormatParameter {
  uint32_t key; /**< 0: four-character code, e.g. 0x49545950 'ITYP' */
  uint32_t kind; /**< 4: ZC_KIND_* */
  const char* name; /**< 8: UTF-8, required */
  int32_t defaultLong; /**< 16: default of long kinds */
  uint32_t valueCount; /**< 20: entries in values */
  double defaultDouble; /**< 24: default of double kinds */
  const char* defaultText; /**< 32: UTF-8 or null (kind 2) */
  const FormatParameterValue* values; /**< 40: the list, or null */
  int32_t minLong; /**< 48: lower bound of kind 6 */
  int32_t maxLong; /**< 52: upper bound of kind 6 */
  double minDouble; /**< 56: lower bound of kind 7 */
  double maxDouble; /**< 64: upper bound of kind 7 */
} FormatParameter;
/** @} */

/** \name The block written into a caller's buffer
 *  @{ */
/** \brief The block's header (8 bytes); the top-level descriptions follow at offset 8. */
typedef struct FormatParamBlock {
  uint32_t count; /**< 0: top-level descriptions */
  uint32_t size; /**< 4: bytes of the whole block */
} FormatParamBlock;

/** \brief One description in a block (72 bytes and what follows it). */
typedef struct FormatParamDesc {
  uint32_t size; /**< 0: bytes of this record and all it holds, a multiple of 8 */
  uint32_t key; /**< 4: the parameter's key */
  uint32_t kind; /**< 8: ZC_KIND_* */
  uint32_t valueCount; /**< 12: entries of the list */
  uint32_t nameOffset; /**< 16: the name, UTF-16, terminated */
  uint32_t nameLength; /**< 20: characters without the terminator */
  uint32_t defaultTextOffset; /**< 24: 0 = no default text */
  uint32_t defaultTextLength; /**< 28: characters without the terminator */
  int32_t defaultLong; /**< 32: default of long kinds */
  int32_t minLong; /**< 36: lower bound (long kinds without a list) */
  int32_t maxLong; /**< 40: upper bound */
  uint32_t valuesOffset; /**< 44: first FormatParamValue; 0 when valueCount is 0 */
  double defaultDouble; /**< 48: default of double kinds */
  double minDouble; /**< 56: lower bound (double kinds without a list) */
  double maxDouble; /**< 64: upper bound */
} FormatParamDesc;

/** \brief One list value in a block (32 bytes and what follows it). */
typedef struct FormatParamValue {
  uint32_t size; /**< 0: bytes of this record, its text and its sub-descriptions */
  int32_t longValue; /**< 4: the value for long kinds */
  double doubleValue; /**< 8: the value for double kinds */
  uint32_t textOffset; /**< 16: UTF-16, terminated; 0 = no text */
  uint32_t textLength; /**< 20: characters without the terminator */
  uint32_t subCount; /**< 24: sub-descriptions */
  uint32_t subOffset; /**< 28: first sub-description; 0 when subCount is 0 */
} FormatParamValue;
/** @} */

/**
 * \brief Decodes bitmap pixel data from a stream into a frame buffer.
 *
 * - \p bitCount / \p compression: 1, 4, 8, 24 with ZC_BMP_RGB; 16 and 32 with
 *   ZC_BMP_RGB or ZC_BMP_BITFIELDS (masks = red, green, blue); 8 with ZC_BMP_RLE8; 4
 *   with ZC_BMP_RLE4. Other pairs give ZB_RC_NOT_IMPLEMENTED.
 * - The frame buffer must be width x height and of the depth for the data: 1-bit data
 *   to 1 bit per pixel, 4- and 8-bit data to 8 (one index byte per pixel), 16- and
 *   24-bit data to 24 (blue, green, red), 32-bit data to 32. Otherwise
 *   ZB_RC_INVALID_ARG, as for a null stream or frame buffer.
 * - Bit fields: each channel is (pixel & mask) >> (lowest set bit of mask); a channel
 *   of n significant bits (from the lowest to the highest set bit) is brought to 8 bits
 *   by keeping its top 8 bits when n > 8 and by replicating its high bits when n < 8
 *   (5 bits v become (v << 3) | (v >> 2)); a zero mask gives 0. Masks may overlap; each
 *   channel is extracted on its own. For 16-bit data each mask is first cut to the
 *   pixel's 16 bits (0x00FF001F acts as 0x001F). Without masks 16-bit data is 5-5-5
 *   (bit 15 unused).
 * - Run-length data: pixels the stream never sets are 0; runs and deltas past the
 *   right edge are clipped; the end of the bitmap, or reaching the last row, ends
 *   decoding. Run-length data that ends before either (an absolute run short of its
 *   bytes or its pad byte, a delta without its dx or dy, a lone escape byte, no more
 *   codes after a line break) is a picture with its lower part decoded: every row the
 *   data reached is written, the rest stays 0, and the result is the warning
 *   ZC_RC_WARN_DATA_ENDS_EARLY (a success).
 * \param bitCount Bits per pixel of the data.
 * \param width Pixels per row.
 * \param height Rows.
 * \param stream Positioned at the first pixel byte.
 * \param rowLength Bytes between stored rows; above 0: the first stored row is the
 *        bottom row, below 0: the top row. Uncompressed data needs |rowLength| >= the
 *        bytes of one row, else ZB_RC_INVALID_ARG. Run-length data only uses its sign
 *        (0 counts as bottom-up).
 * \param frameBuffer The store filled (see above).
 * \param compression ZC_BMP_RGB, ZC_BMP_RLE8, ZC_BMP_RLE4 or ZC_BMP_BITFIELDS.
 * \param masks Three 32-bit masks (red, green, blue) for ZC_BMP_BITFIELDS, or null.
 * \param callback Progress: started with the height, one tick per row; a stop request
 *        ends decoding with ZB_RC_CANCELLED. May be null.
 * \param alphaWord Alpha of 32-bit data: with 0 or with bit 0 set the data's alpha is
 *        kept (the 4th byte, or with bit fields the bits none of the three masks
 *        covers, scaled like a channel); when the masks cover all 32 bits the data has
 *        no alpha and the top byte of \p alphaWord is written. Otherwise (bit 0 clear,
 *        not 0) every pixel gets the top byte as alpha. 0: the four bytes as read;
 *        0xFF000000: opaque; 0xFF000001: the data's alpha, opaque where it has none.
 * \param palette Not needed by the decoder (indices are stored as read); may be null.
 * \return ZB_RC_OK, ZC_RC_WARN_DATA_ENDS_EARLY, ZB_RC_INVALID_ARG,
 *         ZB_RC_NOT_IMPLEMENTED, ZC_RC_BAD_FILE_DATA (uncompressed data that ends
 *         early), ZB_RC_CANCELLED, the stream's or the store's failure. Rows decoded
 *         before a failure stay in the frame buffer.
 * \threads_object
 */
ZB_EXTERN_C ZC_API ZRESULT ZB_CALL BMPDecodeEx(uint32_t bitCount, uint32_t width, uint32_t height, DSIO_* stream, int32_t rowLength, DFrameBuffer_* frameBuffer, uint32_t compression, const uint32_t* masks, DCallback_* callback, uint32_t alphaWord, const uint32_t* palette);

/**
 * \brief Writes the block of descriptions of a static table into a caller's buffer
 *        (what a module's fillParams returns).
 * \param[out] buffer The block, 8-byte aligned; null asks only for the size.
 * \param descriptions The table; may be null when \p count is 0.
 * \param count Entries of the table.
 * \param size Bytes at \p buffer (ignored when it is null).
 * \return The bytes written, or for a null buffer the bytes needed; or a failure:
 *         ZB_RC_BUFFER_TOO_SMALL (\p size below the need; nothing is written),
 *         ZB_RC_INVALID_ARG for a malformed table (unknown kind, a value list on kinds
 *         2, 6 and 7, none on kinds 8 to 10, a count without its array, bounds with
 *         min > max or NaN, a null name, a null value text on kinds 8 and 10, text that
 *         is not UTF-8, nesting deeper than ZC_PARAM_MAX_DEPTH, which also catches a
 *         table that contains itself, a block above 2 GB).
 * \threads_any
 */
ZB_EXTERN_C ZC_API int32_t ZB_CALL Fill_FormatParameters(void* buffer, const FormatParameter* descriptions, uint32_t count, uint32_t size);

#ifdef __cplusplus
/** \cond INTERNAL */
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(FormatParameterValue) == 32 && offsetof(FormatParameterValue, doubleValue) == 8 && offsetof(FormatParameterValue, text) == 16 && offsetof(FormatParameterValue, subParams) == 24, "FormatParameterValue layout");
static_assert(sizeof(FormatParameter) == 72 && offsetof(FormatParameter, name) == 8 && offsetof(FormatParameter, defaultLong) == 16 && offsetof(FormatParameter, defaultDouble) == 24 && offsetof(FormatParameter, values) == 40 && offsetof(FormatParameter, minLong) == 48 && offsetof(FormatParameter, minDouble) == 56, "FormatParameter layout");
#endif
static_assert(sizeof(FormatParamBlock) == 8, "FormatParamBlock");
static_assert(sizeof(FormatParamDesc) == 72 && offsetof(FormatParamDesc, defaultLong) == 32 && offsetof(FormatParamDesc, valuesOffset) == 44 && offsetof(FormatParamDesc, defaultDouble) == 48 && offsetof(FormatParamDesc, maxDouble) == 64, "FormatParamDesc layout");
static_assert(sizeof(FormatParamValue) == 32 && offsetof(FormatParamValue, doubleValue) == 8 && offsetof(FormatParamValue, subOffset) == 28, "FormatParamValue layout");
static_assert(sizeof(zb_wchar) == 2, "texts in the block are UTF-16");
/** \endcond */

/**
 * \brief Reader helpers of description blocks (C++): the one way the library and
 *        hosts walk a block. Check a block with ValidateParamBlock() first.
 */
namespace zc {

/** \brief The byte \p offset bytes into a record. \param p The record.
 *  \param offset Bytes. \return The address. */
inline const uint8_t* ParamBytes(const void* p, uint32_t offset) { return static_cast<const uint8_t*>(p) + offset; }

/** \brief The entry type a kind is stored as. \param kind ZC_KIND_*.
 *  \return 4 long, 2 string, 5 double, 0 for an unknown kind. */
inline uint32_t KindEntryType(uint32_t kind) {
  switch (kind) {
    case 1: case 3: case 4: case 6: case 8: case 9: case 10: return 4;
    case 2: return 2;
    case 5: case 7: return 5;
    default: return 0;
  }
}
/** \brief Whether a kind holds doubles. \param kind ZC_KIND_*. \return True for 5 and 7. */
inline bool KindIsDouble(uint32_t kind) { return kind == 5 || kind == 7; }

/** \brief A run of \p count records laid end to end, each starting with its u32 size
 *  (FormatParamDesc or FormatParamValue). */
template <class Rec>
class RecordRange {
 public:
  /** \brief Steps from one record to the next by its size. */
  class iterator {
   public:
    /** \brief At \p p with \p left records to go. \param p The record. \param left Records left. */
    explicit iterator(const uint8_t* p, uint32_t left) : m_p(p), m_left(left) {}
    /** \brief The record. \return It. */
    const Rec& operator*() const { return *reinterpret_cast<const Rec*>(m_p); }
    /** \brief The record. \return Its address. */
    const Rec* operator->() const { return reinterpret_cast<const Rec*>(m_p); }
    /** \brief The next record. \return This iterator. */
    iterator& operator++() {
      m_p += reinterpret_cast<const Rec*>(m_p)->size;
      --m_left;
      return *this;
    }
    /** \brief Not at the same place. \param o Another iterator. \return True when unequal. */
    bool operator!=(const iterator& o) const { return m_left != o.m_left; }
    /** \brief At the same place. \param o Another iterator. \return True when equal. */
    bool operator==(const iterator& o) const { return m_left == o.m_left; }

   private:
    const uint8_t* m_p;
    uint32_t m_left;
  };
  /** \brief The run. \param first Its first record. \param count Records. */
  RecordRange(const uint8_t* first, uint32_t count) : m_first(first), m_count(count) {}
  /** \brief The first record. \return An iterator. */
  iterator begin() const { return iterator(m_first, m_count); }
  /** \brief Past the last record. \return An iterator. */
  iterator end() const { return iterator(nullptr, 0); }
  /** \brief The number of records. \return It. */
  uint32_t size() const { return m_count; }
  /** \brief Whether there are none. \return True for none. */
  bool empty() const { return m_count == 0; }

 private:
  const uint8_t* m_first;
  uint32_t m_count;
};
/** \brief A run of descriptions. */
using DescRange = RecordRange<FormatParamDesc>;
/** \brief A run of list values. */
using ValueRange = RecordRange<FormatParamValue>;

/** \brief The top-level descriptions of a validated block. \param block The block.
 *  \return The run. */
inline DescRange Descriptions(const void* block) {
  const FormatParamBlock* b = static_cast<const FormatParamBlock*>(block);
  return DescRange(ParamBytes(block, sizeof(FormatParamBlock)), b->count);
}
/** \brief A description's name. \param d The description. \return UTF-16, terminated. */
inline const zb_wchar* DescName(const FormatParamDesc& d) { return reinterpret_cast<const zb_wchar*>(ParamBytes(&d, d.nameOffset)); }
/** \brief A description's default text. \param d The description.
 *  \return UTF-16, or null when it has none. */
inline const zb_wchar* DescDefaultText(const FormatParamDesc& d) { return d.defaultTextOffset ? reinterpret_cast<const zb_wchar*>(ParamBytes(&d, d.defaultTextOffset)) : nullptr; }
/** \brief A description's list values. \param d The description. \return The run (empty without a list). */
inline ValueRange Values(const FormatParamDesc& d) { return ValueRange(d.valueCount ? ParamBytes(&d, d.valuesOffset) : nullptr, d.valueCount); }
/** \brief A list value's text. \param v The value. \return UTF-16, or null when it has none. */
inline const zb_wchar* ValueText(const FormatParamValue& v) { return v.textOffset ? reinterpret_cast<const zb_wchar*>(ParamBytes(&v, v.textOffset)) : nullptr; }
/** \brief A list value's sub-descriptions. \param v The value. \return The run. */
inline DescRange SubDescriptions(const FormatParamValue& v) { return DescRange(v.subCount ? ParamBytes(&v, v.subOffset) : nullptr, v.subCount); }

/** \brief The description of a key. \param range The descriptions. \param key The key.
 *  \return It, or null. */
inline const FormatParamDesc* FindDescription(DescRange range, uint32_t key) {
  for (const FormatParamDesc& d : range)
    if (d.key == key) return &d;
  return nullptr;
}
/** \brief The list value equal to \p value (long kinds). \param d The description.
 *  \param value The value. \return It, or null. */
inline const FormatParamValue* FindValue(const FormatParamDesc& d, int32_t value) {
  for (const FormatParamValue& v : Values(d))
    if (v.longValue == value) return &v;
  return nullptr;
}
/** \brief The list value equal to \p value (double kinds). \param d The description.
 *  \param value The value. \return It, or null. */
inline const FormatParamValue* FindDoubleValue(const FormatParamDesc& d, double value) {
  for (const FormatParamValue& v : Values(d))
    if (v.doubleValue == value) return &v;
  return nullptr;
}
/** \brief Whether a long value is acceptable for the description: in its list, or
 *  within its bounds when it has none. \param d The description. \param value The
 *  value. \return True when acceptable (false for a kind that is not long). */
inline bool AcceptsLong(const FormatParamDesc& d, int32_t value) {
  if (KindEntryType(d.kind) != 4) return false;
  if (d.valueCount) return FindValue(d, value) != nullptr;
  return value >= d.minLong && value <= d.maxLong;
}
/** \brief AcceptsLong() for double kinds. \param d The description. \param value The
 *  value. \return True when acceptable. */
inline bool AcceptsDouble(const FormatParamDesc& d, double value) {
  if (KindEntryType(d.kind) != 5) return false;
  if (d.valueCount) return FindDoubleValue(d, value) != nullptr;
  return value >= d.minDouble && value <= d.maxDouble;
}

/** \cond INTERNAL */
namespace detail {
inline bool TextFits(const uint8_t* rec, uint32_t recSize, uint32_t headerSize, uint32_t offset, uint32_t length) {
  if (offset < headerSize || (offset & 1)) return false;
  uint64_t end = uint64_t(offset) + (uint64_t(length) + 1) * 2;
  if (end > recSize) return false;
  const zb_wchar* t = reinterpret_cast<const zb_wchar*>(rec + offset);
  return t[length] == 0;
}
inline bool ValidateDescs(const uint8_t* p, uint64_t room, uint32_t count, int depth);
inline bool ValidateValue(const uint8_t* p, uint64_t room, int depth) {
  if (room < sizeof(FormatParamValue)) return false;
  const FormatParamValue* v = reinterpret_cast<const FormatParamValue*>(p);
  if (v->size < sizeof(FormatParamValue) || v->size > room || (v->size & 7)) return false;
  if (v->textOffset && !TextFits(p, v->size, sizeof(FormatParamValue), v->textOffset, v->textLength)) return false;
  if (v->subCount == 0) return true;
  if (depth >= ZC_PARAM_MAX_DEPTH) return false;
  if (v->subOffset < sizeof(FormatParamValue) || (v->subOffset & 7) || v->subOffset >= v->size) return false;
  return ValidateDescs(p + v->subOffset, v->size - v->subOffset, v->subCount, depth + 1);
}
inline bool ValidateDesc(const uint8_t* p, uint64_t room, int depth) {
  if (room < sizeof(FormatParamDesc)) return false;
  const FormatParamDesc* d = reinterpret_cast<const FormatParamDesc*>(p);
  if (d->size < sizeof(FormatParamDesc) || d->size > room || (d->size & 7)) return false;
  if (KindEntryType(d->kind) == 0) return false;
  if (!TextFits(p, d->size, sizeof(FormatParamDesc), d->nameOffset, d->nameLength)) return false;
  if (d->defaultTextOffset && !TextFits(p, d->size, sizeof(FormatParamDesc), d->defaultTextOffset, d->defaultTextLength)) return false;
  if (d->valueCount == 0) return true;
  if (d->valuesOffset < sizeof(FormatParamDesc) || (d->valuesOffset & 7) || d->valuesOffset >= d->size) return false;
  const uint8_t* q = p + d->valuesOffset;
  uint64_t left = d->size - d->valuesOffset;
  for (uint32_t i = 0; i < d->valueCount; ++i) {
    if (!ValidateValue(q, left, depth)) return false;
    uint32_t s = reinterpret_cast<const FormatParamValue*>(q)->size;
    q += s;
    left -= s;
  }
  return true;
}
inline bool ValidateDescs(const uint8_t* p, uint64_t room, uint32_t count, int depth) {
  /* Each record is at least 72 bytes: a count that cannot fit is refused before any
   * walking (this also bounds the work of the loop). */
  if (uint64_t(count) * sizeof(FormatParamDesc) > room) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ValidateDesc(p, room, depth)) return false;
    uint32_t s = reinterpret_cast<const FormatParamDesc*>(p)->size;
    p += s;
    room -= s;
  }
  return true;
}
}  // namespace detail
/** \endcond */

/** \brief Checks a block before any other helper touches it: the header, every
 *  record's size, offsets inside their record, 8-byte alignment, terminated texts,
 *  known kinds and the nesting depth.
 *  \param block The block, 8-byte aligned (any MKallocI() block is).
 *  \param size Its bytes (as a fillParams call returned them).
 *  \return True when the block may be walked. */
inline bool ValidateParamBlock(const void* block, size_t size) {
  if (!block || size < sizeof(FormatParamBlock) || (reinterpret_cast<uintptr_t>(block) & 7)) return false;
  const FormatParamBlock* b = static_cast<const FormatParamBlock*>(block);
  if (b->size < sizeof(FormatParamBlock) || b->size > size) return false;
  return detail::ValidateDescs(ParamBytes(block, sizeof(FormatParamBlock)), b->size - sizeof(FormatParamBlock), b->count, 0);
}

}  // namespace zc
#endif /* __cplusplus */

/** @} */

#endif /* ZORCODEC40_H */
