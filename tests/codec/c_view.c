/* The codec header seen from C, as a plug-in written in C includes it: a static table
 * with a value list and sub-descriptions, filled through Fill_FormatParameters. */
#include "zorcodec40.h"

static const FormatParameterValue kNoYes[] = {{0, 0, 0.0, "No", 0}, {1, 0, 0.0, "Yes", 0}};
static const FormatParameter kSub[] = {{0x47524159u /* GRAY */, ZC_KIND_TEXT_LIST, "Grayscale", 0, 2, 0.0, 0, kNoYes, 0, 0, 0.0, 0.0}};
static const FormatParameterValue kTypes[] = {{16, 1, 0.0, "24 (True-Color)", kSub}};
static const FormatParameter kTable[] = {
    {0x49545950u /* ITYP */, ZC_KIND_TEXT_LIST_SUB, "Image type", 16, 1, 0.0, 0, kTypes, 0, 0, 0.0, 0.0},
    {0x54583032u /* TX02 */, ZC_KIND_STRING, "Description", 0, 0, 0.0, 0, 0, 0, 0, 0.0, 0.0},
};

int32_t codec_test_fill_from_c(void* buffer, uint32_t size) { return Fill_FormatParameters(buffer, kTable, 2, size); }
uint32_t codec_test_c_sizes(void) { return (uint32_t)(sizeof(FormatParameter) * 1000 + sizeof(FormatParamDesc)); }
