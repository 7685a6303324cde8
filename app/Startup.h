#pragma once
// Start-up and tear-down of the program's three modules.

#include "search/FileSearch.h"

#include <chrono>

// The engine's pump and running flag: the application's message pump and the progress dialog.
//
// The engine pumps once per directory entry and per path, and a dispatch of the application's
// messages costs a poll of the display connection (some microseconds): over a tree of 60,000
// files that alone would cost more than the search. So a pump dispatches the waiting messages
// only when the last dispatch is at least an interval (1 ms) old; a click or a repaint then
// waits at most that much longer. The running flag changes only in a dispatch, so the test that
// follows each pump still sees it as the last dispatch left it.
class TApplicationSearchHost : public TSearchHost {
public:
    static constexpr std::chrono::microseconds DefaultDispatchInterval{1000};
    void ProcessMessages() override;
    bool Running() const override;
    // 0 dispatches at every pump.
    void SetDispatchInterval(std::chrono::microseconds interval) { FInterval = interval; }

private:
    std::chrono::microseconds FInterval = DefaultDispatchInterval;
    std::chrono::steady_clock::time_point FLastDispatch{};
};

// Sets the UI language, fonts, icon theme and the program's own icon the windows expect.
void SetUpLookAndFeel();
// Installs Qt's own Traditional Chinese translation once; false when it is not on the machine.
bool LoadQtTranslation();
// Creates Form1, dmFileSearch (pumping through `host`) and fStatus, in that order, owned by the
// application. Start-up and the tests that play it both come here.
void CreateModules(TSearchHost& host);
// Creates the modules (CreateModules), chooses `startFolder` in the folder tree when one is given
// (over the one the store names), runs the message loop, frees them in reverse. An error during
// start-up is shown once; the window is then never shown. Returns 0.
int RunApplication(const AnsiString& startFolder = {});
