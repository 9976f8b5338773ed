// Image export and printing of a library window.
#include "window/MyPrintout.h"

#include <wx/filename.h>
#include <wx/mdi.h>
#include <wx/printdlg.h>

#include <algorithm>

#include "canvas/MyCanvas.h"
#include "canvas/PathPrompt.h"
#include "window/MyChild.h"

namespace tarvex {
// Both stay null until start-up makes them, and page setup and printing do nothing before that.
wxPrintData* g_printData = nullptr;
wxPageSetupDialogData* g_pageSetupData = nullptr;
}  // namespace tarvex

using tarvex::g_pageSetupData;
using tarvex::g_printData;

// The page shows the main frame's active child, not necessarily the window that started printing.
bool MyPrintout::OnPrintPage(int)
{
    wxDC* dc = GetDC();
    if (!dc) return false;
    auto* frame = dynamic_cast<wxMDIParentFrame*>(MainFrame());
    child = frame ? dynamic_cast<MyChild*>(frame->GetActiveChild()) : nullptr;
    // With no active library window, the page gets only the title.
    if (child) DrawPageZoom(dc);
    // Origin, scale and clipping are reset after the view is drawn, so the title lands at (50, 50)
    // in device units whatever the zoom.
    dc->DestroyClippingRegion();
    dc->SetDeviceOrigin(0, 0);
    dc->SetUserScale(1.0, 1.0);
    // The PostScript device has no font of its own until one is set.
    if (!dc->GetFont().IsOk()) dc->SetFont(*wxNORMAL_FONT);
    dc->DrawText(GetTitle(), 50, 50);
    return true;
}

// Measure refreshes the view first. For a 2000 x 2800 page and an 800 x 600 window, m = 140 and s
// = min(2000/1080, 2800/880), about 1.85, and the visible corner is shifted to the margin.
void MyPrintout::DrawPageZoom(wxDC* dc)
{
    if (!child || !child->canvas) return;
    MyCanvas* canvas = child->canvas;
    canvas->Measure();
    const double vx = double(canvas->view.visibleX), vy = double(canvas->view.visibleY);
    int w, h, pw, ph;
    child->GetSize(&w, &h);
    dc->GetSize(&pw, &ph);
    const double zoom = canvas->view.zoom;
    const int m = int(std::max(pw, ph) / 20);
    const double s = std::min(double(pw) / double(w + 2 * m), double(ph) / double(h + 2 * m));
    dc->SetDeviceOrigin(int(-vx * s + m), int(-vy * s + m));
    dc->SetClippingRegion(m, m, int(w * zoom * s - m), int(h * zoom * s - m));
    dc->SetUserScale(s, s);
    canvas->OnDraw(*dc);
}

// --- The commands

namespace {

// The file an image goes to; empty when the user cancelled.
wxString AskImageFile(wxWindow* parent, const wxString& message, const wxString& wildcard, const wxString& extension)
{
    // A name without an extension gets the given one; a cancelled question returns an empty path.
    PathQuestion question;
    question.kind = PathQuestion::SaveFile;
    question.message = message;
    question.wildcard = wildcard;
    const wxString path = AskPath(parent, question);
    if (path.empty()) return path;
    wxFileName name(path);
    if (!name.HasExt()) name.SetExt(extension);
    return name.GetFullPath();
}

}  // namespace

std::function<bool(wxWindow*, wxPrintout&)> MyChild::printPage;

wxImage MyChild::ViewImage()
{
    // The view is drawn into the canvas's picture, so that picture is what gets cropped below.
    if (!canvas->picture.IsOk()) {
        // Nothing drawn yet: the view is drawn now.
        wxClientDC dc(canvas);
        canvas->PrepareDC(dc);
        canvas->OnDraw(dc);
    }
    const wxImage& picture = canvas->picture;
    if (!picture.IsOk()) return wxImage();
    // After a shrink the picture may reach beyond the client: that is not
    // part of the view.
    const wxSize client = canvas->GetClientSize();
    const wxSize size(std::min(client.x, picture.GetWidth()), std::min(client.y, picture.GetHeight()));
    // When the picture already fits the client, or the client is empty, the whole picture is
    // copied; a 1000 x 800 picture in a 900 x 800 client is cropped to 900 x 800.
    if (size == picture.GetSize() || size.x <= 0 || size.y <= 0) return picture.Copy();
    return picture.GetSubImage(wxRect(wxPoint(0, 0), size));
}

void MyChild::OnSaveJPEG(wxCommandEvent&)
{
    if (!canvas || !canvas->library) return;
    const wxString path =
        AskImageFile(this, "Save an image to JPEG file", "Image Files(*.jpg,*.jpeg)|*.jp*g|All files(*.*)|*.*", "jpg");
    if (path.empty()) return;
    const wxImage image = ViewImage();
    if (image.IsOk()) image.SaveFile(path, wxBITMAP_TYPE_JPEG);
}

void MyChild::OnSaveBMP(wxCommandEvent&)
{
    if (!canvas || !canvas->library) return;
    const wxString path =
        AskImageFile(this, "Save an image to BMP file", "Image Files(*.bmp)|*.bmp|All files(*.*)|*.*", "bmp");
    if (path.empty()) return;
    const wxImage image = ViewImage();
    // The BMP is written through a wxBitmap made from the image.
    if (image.IsOk()) wxBitmap(image).SaveFile(path, wxBITMAP_TYPE_BMP);
}

void MyChild::OnPageSetup(wxCommandEvent&)
{
    if (!g_printData || !g_pageSetupData) return;
    *g_pageSetupData = *g_printData;
    wxPageSetupDialog dialog(this, g_pageSetupData);
    dialog.ShowModal();
    *g_printData = dialog.GetPageSetupDialogData().GetPrintData();
    *g_pageSetupData = dialog.GetPageSetupDialogData();
}

void MyChild::OnPrint(wxCommandEvent&)
{
    if (!g_printData) return;
    wxPrintDialogData printDialogData(*g_printData);
    wxPrinter printer(&printDialogData);
    // The page carries the window's title, as Change Title sets it.
    MyPrintout printout(GetTitle().wc_str());
    // When printPage is set, it replaces the print dialog. Only a printer error shows a message; a
    // cancelled print does not, and only a successful print stores the user's choices back.
    if (printPage ? printPage(this, printout) : printer.Print(this, &printout, true)) {
        *g_printData = printer.GetPrintDialogData().GetPrintData();
    } else if (wxPrinter::GetLastError() == wxPRINTER_ERROR) {
        wxMessageBox("Problem in printing.\nPerhaps your current printer is not set correctly?", "Printing", wxOK);
    }
}
