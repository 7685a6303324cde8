#include "app/Startup.h"
#include "platform/gui/Forms.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    SetUpLookAndFeel();
    return RunApplication();
}
