#include "app/Startup.h"
#include "platform/gui/Forms.h"
#include "platform/os/Files.h"

int main(int argc, char** argv) {
    Os::RaiseOpenFileLimit();
    TApplication app(argc, argv);
    SetUpLookAndFeel();
    return RunApplication();
}
