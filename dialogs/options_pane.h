// The options pane: the format-options list in a side pane, docked under the save
// dialog or made as the stand-alone options window (IMG_Create_SD_Dock).
//
// It edits a working copy of a page's parameters: switching to a format makes the copy
// anew (the page's parameters with 'FMT ' set to the format, corrected against the
// format's save descriptions as a save would correct them, so that the list shows the
// values the file would be written with); CopyIntoPage hands the copy to the page when
// the dialog is confirmed. Nothing reaches the page before.
#pragma once

#include "dialogs/property_list.h"
#include "dialogs/side_pane.h"
#include "page/page.h"

namespace zor::dialogs {

class OptionsPane : public SidePane {
 public:
  explicit OptionsPane(bool standAlone);
  ~OptionsPane() override;

  void SetPage(Page* page) { m_page = page; }
  // Shows the save options of the format with this id (the list says "Specified Format
  // Has No Parameters" for a format without any, or an id the registry does not know).
  ZRESULT SwitchFormat(uint32_t formatId);
  // Ends the edit in progress, so that its value reaches the working list.
  void Commit();
  // The page's parameters become a copy of the working list.
  ZRESULT CopyIntoPage();

  PropertyList* list() const { return m_list; }
  const FormatParameterList* working() const { return m_working; }
  // A stand-alone window frees its pane when it is destroyed.
  void DeleteWithWindow() { m_deleteWithWindow = true; }

 protected:
  bool OnCreate() override;
  void OnSize(int width, int height) override;
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;
  void ApplyLayoutValues(const DialogSettings& settings) override;
  void RecordLayoutValues(DialogSettings* settings) const override;
  void OnFinalMessage() override;

 private:
  Page* m_page = nullptr;
  PropertyList* m_list = nullptr;
  FormatParameterList* m_working = nullptr;
  uint8_t* m_descriptions = nullptr;  // the format's save descriptions (MKallocI)
  bool m_deleteWithWindow = false;
};

}  // namespace zor::dialogs
