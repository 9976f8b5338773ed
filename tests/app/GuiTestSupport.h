#pragma once

// Shared by the GUI tests of the one test binary: event pumping, scripted
// answers to dialogs and the program started once in its own directory.
#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/wx.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "canvas/PathPrompt.h"
#include "support/TestSupport.h"

void Pump(int ms = 100);
bool PumpUntil(const std::function<bool()>& cond, int timeoutMs = 3000);

// Answers modal dialogs without showing them; fails on unexpected ones.
class AutoAnswer : public wxModalDialogHook {
public:
    std::function<int(wxDialog*)> answer;
    AutoAnswer() { Register(); }
    ~AutoAnswer() override { Unregister(); }

protected:
    int Enter(wxDialog* d) override;
    void Exit(wxDialog*) override {}
};

// The caption and message of a dialog (the message of message and text
// entry dialogs; empty for others).
std::string Caption(wxDialog* d);
std::string Message(wxDialog* d);

// The in-process program's working directory for the whole binary.
TempDir& WorkDir();
// Starts the program once (its log opens in WorkDir()).
void EnsureStarted();

class MyChild;

// Dialogs expected in order, each with its caption and (when given) message;
// each answered by its action. Fails on unexpected and missing dialogs.
class Script {
public:
    Script();
    ~Script();

    // A text entry dialog answered with the value and OK.
    Script& Text(const std::string& caption, const std::string& message, const wxString& value);
    // Any dialog answered with the id.
    Script& Answer(const std::string& caption, const std::string& message, int id);
    // The input type dialog with that selection.
    Script& Choose(const std::string& caption, int selection);
    // Any dialog handed to the action, whose result ends it.
    Script& Act(const std::string& caption, const std::string& message, std::function<int(wxDialog*)> act);

private:
    struct Step {
        std::string caption, message;
        std::function<int(wxDialog*)> act;
    };
    std::deque<Step> steps;
    AutoAnswer hook;
};

// File and directory questions answered in order; every question is kept.
class Paths {
public:
    explicit Paths(std::initializer_list<std::string> list);
    ~Paths();

    std::vector<PathQuestion> asked;

private:
    std::deque<std::string> answers;
    AnsweredPaths answering;
};

// A menu command through the main frame, as the menu or a key sends it.
void Command(int id);
std::vector<MyChild*> Children();
// Status bar field of the main frame.
std::string Status(int field = 0);
std::string LogText();
// Closes one library window with File > Close; its library must need no
// question.
void CloseChild(MyChild* child);
void CloseAllChildren();

// A library converted from GDSII bytes into WorkDir()/<name>-lib (replaced
// when there) and opened with Load; its window, or null.
MyChild* OpenConverted(const std::string& name, const std::string& gdsBytes);
