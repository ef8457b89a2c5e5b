// Parameter descriptions: a format's static table, the block the codec library makes
// of it, and how a host reads the block back (IMG_GetFormatSaveParams() gives the same
// block for a registered format).
//
// The table: an image type chosen from a list whose "8 (Indexed)" value carries a
// sub-parameter of its own, a quality within bounds, and a text.
#include <stdio.h>

#include "zorcodec40.h"
#include "zorplugin40.h"

namespace {

constexpr uint32_t kKeyDither = ZORPI_FOURCC('D', 'I', 'T', 'H');
constexpr uint32_t kKeyQuality = ZORPI_FOURCC('Q', 'U', 'A', 'L');
constexpr uint32_t kKeyComment = ZORPI_FOURCC('C', 'O', 'M', 'M');

//! [table]
const FormatParameterValue kNoYes[] = {
    {0, 0, 0.0, "No", nullptr},
    {1, 0, 0.0, "Yes", nullptr},
};
// Shown under "8 (Indexed)" only: a value's sub-parameters apply when it is chosen.
const FormatParameter kIndexedOptions[] = {
    {kKeyDither, ZC_KIND_TEXT_LIST, "Dither", 0, 2, 0.0, nullptr, kNoYes, 0, 0, 0.0, 0.0},
};
const FormatParameterValue kImageTypes[] = {
    {9, 1, 0.0, "8 (Indexed)", kIndexedOptions},
    {16, 0, 0.0, "24 (True-Color)", nullptr},
};
const FormatParameter kSaveParams[] = {
    // key, kind, name, default, value count, default double, default text, values,
    // long bounds, double bounds
    {FMT_KEY_IMAGE_TYPE, ZC_KIND_TEXT_LIST_SUB, "Image type", 16, 2, 0.0, nullptr, kImageTypes, 0, 0, 0.0, 0.0},
    {kKeyQuality, ZC_KIND_LONG_RANGE, "Quality", 90, 0, 0.0, nullptr, nullptr, 1, 100, 0.0, 0.0},
    {kKeyComment, ZC_KIND_STRING, "Comment", 0, 0, 0.0, "", nullptr, 0, 0, 0.0, 0.0},
};
//! [table]

void PrintDescriptions(zc::DescRange descriptions, int depth) {
  for (const FormatParamDesc& d : descriptions) {
    printf("%*s'%c%c%c%c' kind %u \"%ls\"", depth * 4, "", char(d.key >> 24), char(d.key >> 16), char(d.key >> 8), char(d.key), d.kind,
           reinterpret_cast<const wchar_t*>(zc::DescName(d)));
    if (d.valueCount == 0 && zc::KindEntryType(d.kind) == FMT_PARAM_LONG) printf(" %d .. %d, default %d", d.minLong, d.maxLong, d.defaultLong);
    printf("\n");
    for (const FormatParamValue& v : zc::Values(d)) {
      const zb_wchar* text = zc::ValueText(v);
      printf("%*s%d \"%ls\"%s\n", depth * 4 + 2, "", v.longValue, text ? reinterpret_cast<const wchar_t*>(text) : L"", v.longValue == d.defaultLong ? " (default)" : "");
      PrintDescriptions(zc::SubDescriptions(v), depth + 1);
    }
  }
}

}  // namespace

int main() {
  //! [fill]
  // What a module's fillParams does: ask for the size, then fill the caller's buffer.
  const uint32_t count = sizeof kSaveParams / sizeof kSaveParams[0];
  const int32_t needed = Fill_FormatParameters(nullptr, kSaveParams, count, 0);
  if (needed < 0) return 1;  // a malformed table: ZB_RC_INVALID_ARG
  void* block = MKallocI(size_t(needed), 255);  // MKallocI blocks are 8-byte aligned
  const int32_t written = block ? Fill_FormatParameters(block, kSaveParams, count, uint32_t(needed)) : -1;
  //! [fill]
  if (written != needed) return 1;

  //! [read]
  // A host reads a block it did not make only after checking it.
  if (!zc::ValidateParamBlock(block, size_t(written))) return 1;
  PrintDescriptions(zc::Descriptions(block), 0);
  const FormatParamDesc* quality = zc::FindDescription(zc::Descriptions(block), kKeyQuality);
  const bool ok = quality && zc::AcceptsLong(*quality, 75) && !zc::AcceptsLong(*quality, 101);
  //! [read]
  MKfree(block);
  return ok ? 0 : 1;
}
