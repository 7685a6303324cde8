#pragma once
// Start-up and tear-down of the program's three modules.

#include "search/FileSearch.h"

// The engine's pump and running flag: the application's message pump and the progress dialog.
class TApplicationSearchHost : public TSearchHost {
public:
    void ProcessMessages() override;
    bool Running() const override;
};

// Sets the UI language, fonts, icon theme and the program's own icon the windows expect.
void SetUpLookAndFeel();
// Creates Form1, dmFileSearch and fStatus, runs the message loop, frees them in reverse.
// An error during start-up is shown once; the window is then never shown. Returns 0.
int RunApplication();
