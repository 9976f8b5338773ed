#include "GuiTestSupport.h"

#include <wx/stopwatch.h>
#include <wx/textdlg.h>

#include <filesystem>

void Pump(int ms)
{
    wxStopWatch sw;
    do {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        wxMilliSleep(5);
    } while (sw.Time() < ms);
    wxTheApp->ProcessIdle();
}

bool PumpUntil(const std::function<bool()>& cond, int timeoutMs)
{
    wxStopWatch sw;
    while (!cond() && sw.Time() < timeoutMs) Pump(10);
    return cond();
}

int AutoAnswer::Enter(wxDialog* d)
{
    if (answer) return answer(d);
    ADD_FAILURE() << "unexpected modal dialog " << d->GetClassInfo()->GetClassName() << " " << Caption(d) << ": "
                  << Message(d);
    return wxID_CANCEL;
}

std::string Caption(wxDialog* d) { return d->GetTitle().ToStdString(); }

namespace {

// A text entry dialog shows its message as static texts, one per line.
void StaticLines(wxWindow* window, std::string& text)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* label = wxDynamicCast(child, wxStaticText)) {
            if (!text.empty()) text += "\n";
            text += label->GetLabel().ToStdString();
        }
        StaticLines(child, text);
    }
}

}  // namespace

std::string Message(wxDialog* d)
{
    if (auto* box = wxDynamicCast(d, wxMessageDialog)) return box->GetMessage().ToStdString();
    std::string text;
    if (wxDynamicCast(d, wxTextEntryDialog)) StaticLines(d, text);
    return text;
}

TempDir& WorkDir()
{
    static TempDir dir;
    return dir;
}

void EnsureStarted()
{
    static bool started = false;
    if (started) return;
    started = true;
    std::filesystem::current_path(WorkDir().Path());
    StdoutCapture quiet;
    ASSERT_TRUE(wxTheApp->CallOnInit());
    Pump(200);
}
