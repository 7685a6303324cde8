#include "app/Startup.h"
#include "platform/gui/Forms.h"
#include "platform/os/Files.h"
#include "platform/os/Memory.h"

int main(int argc, char** argv) {
    Os::RaiseOpenFileLimit();
    Os::TuneHeap();
    TApplication app(argc, argv);
    SetUpLookAndFeel();
    return RunApplication();
}
