/*
 * Drives the in-process program for GUI tests. Pump and PumpUntil run the event loop, and Command
 * sends a menu event to the main frame and then pumps. An AutoAnswer hook catches modal dialogs;
 * Script fills its callback from a queue of expected dialogs, and Paths answers path questions in
 * order through AnsweredPaths. EnsureStarted must run before any of these, since it enters
 * WorkDir() and runs the app's OnInit once.
 */
#include "GuiTestSupport.h"

#include <wx/stopwatch.h>
#include <wx/textdlg.h>

#include <filesystem>

#include "app/MyFrame.h"
#include "app/Tarvex.h"
#include "commands/CommandIds.h"
#include "gds/GDSIn.h"
#include "window/Dialogs.h"
#include "window/MyChild.h"

void Pump(int ms)
{
    wxStopWatch sw;
    // The do loop runs at least once, so even Pump(0) handles pending events; ProcessIdle then
    // lets idle handlers run.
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
    // Tests cond again after the loop, so a condition met by the last Pump counts even after the
    // timeout.
    return cond();
}

int AutoAnswer::Enter(wxDialog* d)
{
    if (answer) return answer(d);
    ADD_FAILURE() << "unexpected modal dialog " << d->GetClassInfo()->GetClassName() << " " << Caption(d) << ": "
                  << Message(d);
    // With no answer set, the failure is recorded and Cancel lets the program go on.
    return wxID_CANCEL;
}

std::string Caption(wxDialog* d)
{
    return d->GetTitle().ToStdString();
}

namespace {

// A text entry dialog shows its message as static texts, one per line.
void StaticLines(wxWindow* window, std::string& text)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* label = wxDynamicCast(child, wxStaticText)) {
            if (!text.empty()) text += "\n";
            text += label->GetLabel().ToStdString();
        }
        // Recurses into every child, so labels inside nested panels count too, joined in tree
        // order.
        StaticLines(child, text);
    }
}

}  // namespace

std::string Message(wxDialog* d)
{
    if (auto* box = wxDynamicCast(d, wxMessageDialog)) return box->GetMessage().ToStdString();
    // Text entry, number entry and choice dialogs show it as static texts.
    std::string text;
    StaticLines(d, text);
    return text;
}

TempDir& WorkDir()
{
    // A function-local static, so every caller shares one directory for the whole binary.
    static TempDir dir;
    return dir;
}

void EnsureStarted()
{
    static bool started = false;
    if (started) return;
    // Set before the assertion, so a failing OnInit is not retried by later tests.
    started = true;
    std::filesystem::current_path(WorkDir().Path());
    StdoutCapture quiet;
    ASSERT_TRUE(wxTheApp->CallOnInit());
    Pump(200);
}

Script::Script()
{
    hook.answer = [this](wxDialog* d) {
        if (steps.empty()) {
            ADD_FAILURE() << "unexpected dialog " << Caption(d) << ": " << Message(d);
            return int(wxID_CANCEL);
        }
        // Copied before pop_front, which destroys the front step.
        const Step step = steps.front();
        steps.pop_front();
        EXPECT_EQ(Caption(d), step.caption);
        // An empty expected message skips the message check.
        if (!step.message.empty()) {
            EXPECT_EQ(Message(d), step.message);
        }
        return step.act(d);
    };
}

Script::~Script()
{
    // gtest streams the message only on failure, so front() runs only when steps remain.
    EXPECT_TRUE(steps.empty()) << steps.size() << " expected dialogs not shown, first " << steps.front().caption;
}

Script& Script::Act(const std::string& caption, const std::string& message, std::function<int(wxDialog*)> act)
{
    steps.push_back({caption, message, std::move(act)});
    return *this;
}

Script& Script::Text(const std::string& caption, const std::string& message, const wxString& value)
{
    return Act(caption, message, [value](wxDialog* d) {
        auto* text = wxDynamicCast(d, wxTextEntryDialog);
        EXPECT_NE(text, nullptr);
        // A wrong dialog type records a failure rather than crashing, yet still answers OK.
        if (text) text->SetValue(value);
        return int(wxID_OK);
    });
}

Script& Script::Answer(const std::string& caption, const std::string& message, int id)
{
    return Act(caption, message, [id](wxDialog*) { return id; });
}

Script& Script::Choose(const std::string& caption, int selection)
{
    return Act(caption, "", [selection](wxDialog* d) {
        auto* dialog = dynamic_cast<ReadFileDialog*>(d);
        EXPECT_NE(dialog, nullptr);
        if (dialog) dialog->inputType->SetSelection(selection);
        return int(wxID_OK);
    });
}

Paths::Paths(std::initializer_list<std::string> list)
    : answers(list.begin(), list.end()), answering([this](const PathQuestion& q) {
          asked.push_back(q);
          if (answers.empty()) {
              ADD_FAILURE() << "unexpected path question " << q.message;
              return wxString();
          }
          const std::string answer = answers.front();
          answers.pop_front();
          return wxString(answer);
      })
{
}

Paths::~Paths()
{
    EXPECT_TRUE(answers.empty()) << answers.size() << " path answers left";
}

void Command(int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    tarvex::g_frame->ProcessWindowEvent(event);
    Pump(30);
}

std::vector<MyChild*> Children()
{
    std::vector<MyChild*> children;
    for (wxObject* object : tarvex::my_children) children.push_back(static_cast<MyChild*>(object));
    return children;
}

std::string Status(int field)
{
    return tarvex::g_frame->GetStatusBar()->GetStatusText(field).ToStdString();
}
std::string LogText()
{
    return ReadWholeFile(WorkDir().File("tarvex.log"));
}

void CloseChild(MyChild* child)
{
    child->Activate();
    Pump(30);
    Command(ID_CloseChild);
    // Closing can finish after later events, so this waits until the child leaves my_children.
    EXPECT_TRUE(PumpUntil([&] { return tarvex::my_children.IndexOf(child) == wxNOT_FOUND; }));
}

void CloseAllChildren()
{
    // Children() returns a copy, so closing does not disturb the loop.
    for (MyChild* child : Children()) CloseChild(child);
}

MyChild* OpenConverted(const std::string& name, const std::string& gdsBytes)
{
    const std::string gds = WorkDir().File(name + ".gds"), dir = WorkDir().File(name + "-lib");
    WriteWholeFile(gds, gdsBytes);
    std::filesystem::remove_all(dir);
    {
        StdoutCapture quiet;
        // Only the files on disk are needed, so the returned object is deleted at once.
        delete GDSIn::Convert(gds, dir);
    }
    // The empty Script fails the test on any dialog; Paths answers the load question with dir.
    Script script;
    Paths paths{dir};
    Command(ID_LoadLibrary);
    // The newest window is last in my_children.
    return Children().empty() ? nullptr : Children().back();
}
