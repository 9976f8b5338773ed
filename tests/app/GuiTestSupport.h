#pragma once

// Shared by the GUI tests of the one test binary: event pumping, scripted
// answers to dialogs and the program started once in its own directory.
#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/wx.h>

#include <functional>
#include <string>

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
