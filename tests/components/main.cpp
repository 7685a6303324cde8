/*
 * Hands the command line to the shared widget-test runner as "components".
 */
#include "tests/common/GuiTestMain.h"

int main(int argc, char** argv) {
    return RunWidgetTests(argc, argv, "components");
}
