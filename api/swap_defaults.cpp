// The process-wide swap defaults that pages created afterwards take.
#include "api/global_settings.h"
#include "platform/platform.h"
#include "zorlib40.h"

// The new folder is built in a local string and the shared record is written only after the last
// step that can fail, so an error leaves the old defaults whole.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SetDefaultSwapParamsW(const zb_wchar* folder, uint32_t viewSize, uint32_t threshold, uint32_t mode) {
  zor::SwapDefaults& swap = zor::Globals().swap;
  DStringW_ newFolder = {};
  if (folder && folder[0]) {
    int32_t check = _CheckPath(folder, -1);
    if (check < 0) return static_cast<ZRESULT>(check);
    if (zb_StrW_Copy(&newFolder, folder, -1) != RC_OK) return RC_OUT_OF_MEMORY;
  } else {
    zp::wchar temp[260] = {};
    ZRESULT rc = zp::TempFolder(temp, 260);
    if (rc != RC_OK) return rc;
    if (temp[0] && zb_StrW_Copy(&newFolder, temp, -1) != RC_OK) return RC_OUT_OF_MEMORY;
  }
  if (zor::EnsureTrailingBackslash(&newFolder) != RC_OK) {
    zb_StrW_Empty(&newFolder);
    return RC_OUT_OF_MEMORY;
  }
  zb_StrW_Empty(&swap.folder);
  // The assignment hands the text over to the record, so newFolder must not be emptied after it.
  swap.folder = newFolder;
  swap.viewSize = zor::ClampSwapViewSize(viewSize);
  // A threshold of 0 ends up as 0x10000, while mode is stored unchecked.
  swap.threshold = zor::ClampSwapThreshold(threshold);
  swap.mode = mode;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_SetDefaultSwapParamsA(const char* folder, uint32_t viewSize, uint32_t threshold, uint32_t mode) {
  DStringW_ wide = {};
  // A null folder leaves wide.text null, which the wide version takes as a request for the
  // temporary folder.
  if (folder && zb_StrW_AppendNarrow(&wide, folder, -1) != RC_OK) return RC_OUT_OF_MEMORY;
  ZRESULT rc = IMG_SetDefaultSwapParamsW(wide.text, viewSize, threshold, mode);
  zb_StrW_Empty(&wide);
  return rc;
}
