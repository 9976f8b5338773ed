#pragma once

#include <wx/cmndata.h>
#include <wx/print.h>

class MyChild;

namespace tarvex {
// The print settings all library windows share; made at start-up.
extern wxPrintData* g_printData;
extern wxPageSetupDialogData* g_pageSetupData;
}  // namespace tarvex

// One page: the active library window's view, placed with a margin and
// scaled to fit, with the title in its corner.
class MyPrintout : public wxPrintout {
public:
    explicit MyPrintout(const wxChar* title = nullptr) : wxPrintout(title ? title : wxT("")) {}

    bool OnBeginDocument(int startPage, int endPage) override
    {
        return wxPrintout::OnBeginDocument(startPage, endPage);
    }
    bool HasPage(int page) override { return page == 1; }
    bool OnPrintPage(int page) override;
    void GetPageInfo(int* minPage, int* maxPage, int* fromPage, int* toPage) override
    {
        *minPage = *maxPage = *fromPage = *toPage = 1;
    }
    // The window's view on the page: margin a twentieth of the longer page
    // side, scaled to the window's size plus margins.
    void DrawPageZoom(wxDC* dc);

    MyChild* child = nullptr;
};
