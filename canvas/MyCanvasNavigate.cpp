// Navigation beyond the menu commands: the wheel zooms about the pointer,
// Shift+wheel and Ctrl+wheel scroll, the arrow keys pan by a quarter of the
// view, and Ctrl+middle drags the layout along. All of them place the view
// to the pixel through the view's fine shift.
#include <wx/dcclient.h>

#include <cmath>

#include "canvas/MyCanvas.h"

void MyCanvas::BindNavigation()
{
    Bind(wxEVT_MOUSEWHEEL, &MyCanvas::OnWheel, this);
    Bind(wxEVT_KEY_DOWN, &MyCanvas::OnKeyDown, this);
}

void MyCanvas::PlaceView(double cornerX, double cornerY)
{
    Apply(view.PlaceAt(cornerX, cornerY));
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    view.SetFine(cornerX, cornerY, x, y);
}

void MyCanvas::PanBy(int dx, int dy)
{
    if (!library || !openedCell || (dx == 0 && dy == 0)) return;
    Measure();
    PlaceView(view.CornerX() + dx, view.CornerY() + dy);
}

void MyCanvas::ZoomAbout(double factor, const wxPoint& client)
{
    if (!library || !openedCell) return;
    Measure();
    double x, y;
    if (view.ZoomAbout(factor, client.x, client.y, x, y)) PlaceView(x, y);
}

void MyCanvas::OnWheel(wxMouseEvent& e)
{
    if (!library || !openedCell) return;
    const bool horizontal = e.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL;
    int& rest = horizontal ? wheelRestX : wheelRest;
    rest += e.GetWheelRotation();
    const int delta = e.GetWheelDelta() > 0 ? e.GetWheelDelta() : 120;
    // A touchpad's fine steps add up to whole notches.
    const int notches = rest / delta;
    if (notches == 0) return;
    rest -= notches * delta;
    int w = 0, h = 0;
    GetClientSize(&w, &h);
    // Turning the wheel away from the user scrolls up, or left.
    if (horizontal)
        PanBy(notches * int(w * kWheelScroll), 0);
    else if (e.ShiftDown())
        PanBy(0, -notches * int(h * kWheelScroll));
    else if (e.ControlDown())
        PanBy(-notches * int(w * kWheelScroll), 0);
    else
        ZoomAbout(std::pow(kWheelZoom, notches), e.GetPosition());
}

void MyCanvas::OnKeyDown(wxKeyEvent& e)
{
    int w = 0, h = 0;
    GetClientSize(&w, &h);
    switch (e.GetKeyCode()) {
        case WXK_LEFT:
            PanBy(-w / 4, 0);
            break;
        case WXK_RIGHT:
            PanBy(w / 4, 0);
            break;
        case WXK_UP:
            PanBy(0, -h / 4);
            break;
        case WXK_DOWN:
            PanBy(0, h / 4);
            break;
        default:
            e.Skip();
            return;
    }
}

void MyCanvas::StartDrag(const wxPoint& client)
{
    dragging = true;
    dragFrom = client;
    SetCursor(wxCursor(wxCURSOR_HAND));
}

void MyCanvas::Drag(const wxPoint& client)
{
    // The last picture follows the pointer; the layout is drawn anew on
    // release.
    if (!pictureBitmap.IsOk()) return;
    wxClientDC dc(this);
    const wxPoint by = client - dragFrom;
    dc.SetBrush(wxBrush(SharedColours().background));
    dc.SetPen(*wxTRANSPARENT_PEN);
    const wxSize size = GetClientSize();
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.DrawBitmap(pictureBitmap, by.x, by.y);
}

void MyCanvas::EndDrag(const wxPoint& client)
{
    dragging = false;
    SetCursor(wxNullCursor);
    const wxPoint by = client - dragFrom;
    if (by.x != 0 || by.y != 0)
        PanBy(-by.x, -by.y);
    else
        UpdateRefresh();
}
