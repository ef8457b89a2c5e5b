#include "dialogs/options_pane.h"

#include "image/format_registry.h"
#include "page/format_params.h"

namespace zor::dialogs {

namespace {
constexpr UINT kListId = 100;
}  // namespace

OptionsPane::OptionsPane(bool standAlone)
    : SidePane(kDockBottom, standAlone ? L"Show" : L"Show Options", standAlone ? L"Hide" : L"Hide Options") {}

OptionsPane::~OptionsPane() {
  Destroy();
  ParamsDestroy(m_working);
  MKfree(m_descriptions);
}

bool OptionsPane::OnCreate() {
  RECT c;
  GetClientRect(hwnd(), &c);
  HWND h = PropertyList::Create(hwnd(), c, kListId);
  m_list = PropertyList::From(h);
  return m_list != nullptr;
}

void OptionsPane::OnSize(int width, int height) {
  if (m_list) SetWindowPos(m_list->hwnd(), nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT OptionsPane::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = false;
  if (message == WM_DESTROY) m_list = nullptr;  // the list window goes with the pane
  return 0;
}

void OptionsPane::OnFinalMessage() {
  if (m_deleteWithWindow) zb::Delete(this);
}

ZRESULT OptionsPane::SwitchFormat(uint32_t formatId) {
  FormatParameterList* working = nullptr;
  ZRESULT rc = ParamsCreate(&working);
  if (rc != RC_OK) return rc;
  if (m_page && m_page->params) rc = ParamsCopy(working, m_page->params);
  if (rc == RC_OK) rc = ParamsSetLong(working, kKeyFormat, static_cast<int32_t>(formatId));
  if (rc != RC_OK) {
    ParamsDestroy(working);
    return rc;
  }
  zb::Buffer descriptions;
  int32_t index = FindFormatById(formatId);
  if (index >= 0) {
    // The values the save would use: an image type the format cannot write is replaced,
    // missing options get their defaults. A list that cannot be corrected is shown as
    // it is (the save corrects it again).
    FormatParameterList* corrected = nullptr;
    if (ParamsCreate(&corrected) == RC_OK && ParamsCopy(corrected, working) == RC_OK &&
        CorrectFormatParameters(corrected, m_page ? m_page->format : PF_RGB24, static_cast<uint32_t>(index)) == RC_OK) {
      ParamsDestroy(working);
      working = corrected;
    } else {
      ParamsDestroy(corrected);
    }
    FetchParameterDescriptions(FormatEntryAt(static_cast<uint32_t>(index)), 0, &descriptions);
  }
  zc::DescRange range = descriptions ? zc::Descriptions(descriptions.data()) : zc::DescRange(nullptr, 0);
  // The list lets go of the old descriptions and list before they are freed.
  if (m_list) rc = m_list->Fill(range, working);
  ParamsDestroy(m_working);
  m_working = working;
  MKfree(m_descriptions);
  m_descriptions = descriptions.Release();
  return rc;
}

void OptionsPane::Commit() {
  if (m_list) SendMessageW(m_list->hwnd(), kCommitEdit, 0, 0);
}

ZRESULT OptionsPane::CopyIntoPage() {
  if (!m_page || !m_working) return RC_OK;
  if (!m_page->params) {
    ZRESULT rc = ParamsCreate(&m_page->params);
    if (rc != RC_OK) return rc;
  }
  return ParamsCopy(m_page->params, m_working);
}

void OptionsPane::ApplyLayoutValues(const DialogSettings& settings) {
  if (m_list) m_list->SetNameWidth(settings.column1);
}

void OptionsPane::RecordLayoutValues(DialogSettings* settings) const {
  if (m_list) settings->column1 = m_list->NameWidth();
}

}  // namespace zor::dialogs
