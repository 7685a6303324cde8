// The progress dialog: its layout, and the dots that show a phase is still running.

#include "status/Status.h"

#include "platform/core/CodePage.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(StatusDialog, DotsCycleAcrossPhasesAndSearches) {
    TfStatus dialog(nullptr);
    DotCount = 0;
    dialog.Show();
    EXPECT_TRUE(dialog.FRunning);
    dialog.SetContent("A");
    EXPECT_EQ(dialog.lContent->Caption(), "A");
    std::vector<AnsiString> seen;
    for (int i = 0; i < 3; ++i) {
        dialog.TimerTimer();
        seen.push_back(dialog.lContent->Caption());
    }
    dialog.SetContent("B"); // a new phase shows at once, without dots
    seen.push_back(dialog.lContent->Caption());
    dialog.TimerTimer();
    seen.push_back(dialog.lContent->Caption());
    dialog.Close();
    EXPECT_FALSE(dialog.FRunning);
    EXPECT_FALSE(dialog.Timer->Enabled());
    dialog.Show(); // the next search goes on with the cycle
    dialog.TimerTimer();
    seen.push_back(dialog.lContent->Caption());
    EXPECT_EQ(seen, (std::vector<AnsiString>{"A", "A.", "A..", "B", "B...", "B"}));
    dialog.Close();
}

TEST(StatusDialog, FormLayout) {
    TfStatus dialog(nullptr);
    EXPECT_EQ(dialog.Caption(), CodePage::Text("處理中..."));
    EXPECT_EQ(dialog.size(), QSize(216, 82));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    dialog.Show();
    EXPECT_EQ(dialog.pos(), QPoint(373, 318));
    EXPECT_EQ(dialog.bCancel->geometry(), QRect(72, 48, 75, 25));
    EXPECT_EQ(dialog.bCancel->Caption(), CodePage::Text("取消"));
    dialog.Close();
}

// Escape cancels as the close box does; it reaches the dialog because the dialog takes the
// keyboard focus when it is shown, with another window active before it.
TEST(StatusDialog, EscapeFromTheFocusedControlCancels) {
    QWidget other;
    other.show();
    other.activateWindow();
    QCoreApplication::processEvents();
    TfStatus dialog(nullptr);
    dialog.Show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog.FRunning);
    EXPECT_EQ(QApplication::activeWindow(), &dialog);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->window(), &dialog);
    QTest::keyClick(focus, Qt::Key_A); // any other key leaves it running
    EXPECT_TRUE(dialog.FRunning);
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(dialog.FRunning);
    EXPECT_FALSE(dialog.Visible());
    EXPECT_FALSE(dialog.Timer->Enabled());
    // The window that had the focus has it back.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &other);
}
