// The facts the preview pane lists about a file: rows from the file system (name, size,
// time), rows from the opened image (type, size, pages, the open parameters the first
// page carries) and the row that explains a failure. Nothing here touches a window, so
// the preview worker builds the image rows on its own thread.
#pragma once

#include <stdint.h>

#include "base/zb_util.h"
#include "zorlib40.h"

namespace zor::dialogs {

// Name and value pairs in order.
class InfoRows {
 public:
  ZRESULT Add(const wchar_t* name, const wchar_t* value);
  size_t Count() const { return m_offsets.size(); }
  const wchar_t* Name(size_t i) const { return m_text.data() + m_offsets[i]; }
  const wchar_t* Value(size_t i) const;
  void Clear() {
    m_text.Clear();
    m_offsets.Clear();
  }

 private:
  zb::Array<wchar_t> m_text;  // name NUL value NUL, row after row
  zb::Array<uint32_t> m_offsets;  // where each row's name starts
};

struct FileFacts {
  bool found = false;  // the file system knows the path
  bool folder = false;
  ZRESULT error = RC_OK;  // why it was not found
};

// "Name", then "Type" = "Folder" and "Path" for a folder or "File Size" for a file,
// then "Modified" (local time, short date and time). A path the file system does not
// find gives only the "Name" row and the Windows error in *facts.
ZRESULT AddFileRows(const wchar_t* path, InfoRows* rows, FileFacts* facts);

// The rows of an opened image of format `formatIndex`: "File Type" (the description of
// the format named by the first page's 'FMT '; *noFileType when the page has none), an
// empty row, "Dimensions", "Pages" (multi-page formats only), then one row per open
// parameter the first page carries.
ZRESULT AddImageRows(HIMAGE image, uint32_t formatIndex, InfoRows* rows, bool* noFileType);

// The row that explains a result code: "Error [0x82640005]" and
// "FormatBmp : <message>".
ZRESULT ErrorRow(ZRESULT code, DStringW* name, DStringW* value);

}  // namespace zor::dialogs
