/*
 * Drives a real list view through its own interface and through the Qt model, header and viewport
 * behind it, and checks that both sides agree. Rows and columns go in through the list, while the
 * results are read from the model or from simulated mouse input. Updates bracket bulk changes, and
 * the outermost EndUpdate brings the model in line with the rows. Once a filter is set, list rows
 * and view rows are numbered differently, and the last test follows the mapping between them
 * through selection, reordering and adding.
 */
#include "platform/gui/ListView.h"

#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Appends to whatever the list holds; row i gets the caption "row<i>" and the single sub-item
// "<i>", so a cell's text tells which row it came from.
void fill(TListView& list, int rows) {
    list.BeginUpdate();
    for (int i = 0; i < rows; ++i) {
        TListItem& r = list.Items().Add();
        r.Caption = "row" + std::to_string(i);
        r.SubItems = {std::to_string(i)};
    }
    list.EndUpdate();
}

TEST(ListView, HitTestGivesRowUnderPointOrMinusOne) {
    TListView list(nullptr);
    list.Columns().Add();
    list.Columns().Add();
    fill(list, 20);
    list.resize(300, 600);
    list.show();
    // visualRect gives viewport coordinates, the same ones GetItemAt takes.
    QPoint onRow5 = list.visualRect(list.model()->index(5, 0)).center();
    EXPECT_EQ(list.GetItemAt(onRow5.x(), onRow5.y()), 5);
    QPoint onRow7Sub = list.visualRect(list.model()->index(7, 1)).center();
    EXPECT_EQ(list.GetItemAt(onRow7Sub.x(), onRow7Sub.y()), 7);
    QRect last = list.visualRect(list.model()->index(19, 0));
    EXPECT_EQ(list.GetItemAt(last.center().x(), last.bottom() + 20), -1);
    // Two columns at the default 50 pixels end at x = 100, so 250 is still inside the 300-pixel
    // window but on no cell, although y lies on row 5.
    EXPECT_EQ(list.GetItemAt(250, onRow5.y()), -1); // right of the last column
}

TEST(ListView, MouseDownReportsButtonAndViewportPoint) {
    TListView list(nullptr);
    list.Columns().Add();
    fill(list, 5);
    list.resize(300, 300);
    list.show();
    std::vector<std::tuple<TMouseButton, int, int>> downs;
    int dbl = 0;
    list.OnMouseDown = [&](TMouseButton b, TShiftState, int x, int y) {
        downs.emplace_back(b, x, y);
    };
    list.OnDblClick = [&] { ++dbl; };
    QPoint p = list.visualRect(list.model()->index(2, 0)).center();
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, p);
    ASSERT_EQ(downs.size(), 1u);
    // The reported point is the viewport's, so a handler can pass it straight to GetItemAt, as the
    // next check does.
    EXPECT_EQ(downs[0], std::make_tuple(TMouseButton::mbRight, p.x(), p.y()));
    EXPECT_EQ(list.GetItemAt(p.x(), p.y()), 2);

    // Below the five rows but inside the 300-pixel height: clicks on empty space are reported too.
    QPoint empty(20, 280);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, empty);
    EXPECT_EQ(dbl, 1);
    // QTest sends an ordinary press before the double click, so only the last entry is checked,
    // not how many there are.
    EXPECT_EQ(std::get<0>(downs.back()), TMouseButton::mbLeft);
    EXPECT_EQ(list.GetItemAt(empty.x(), empty.y()), -1);
}

TEST(ListView, ColumnWidthsFollowHeaderAndSurviveUpdates) {
    TListView list(nullptr);
    list.Columns().Add();
    list.Columns().Add();
    EXPECT_EQ(list.header()->sectionSize(1), 50);
    list.header()->resizeSection(1, 120); // as a user drag does
    EXPECT_EQ(list.Columns()[1].Width(), 120);
    // Filling and clearing the rows must not put the dragged width back to the default 50.
    fill(list, 10);
    list.Items().Clear();
    EXPECT_EQ(list.header()->sectionSize(1), 120);
    EXPECT_EQ(list.header()->sectionSize(0), 50);
    list.Columns()[0].SetWidth(80);
    EXPECT_EQ(list.header()->sectionSize(0), 80);
}

TEST(ListView, ColumnsAddedInsideAnUpdateGetTheirWidths) {
    TListView list(nullptr);
    list.BeginUpdate();
    // The width is set while the update is still open, so EndUpdate has to carry it to the header;
    // the second column keeps the default.
    list.Columns().Add().SetWidth(70);
    list.Columns().Add();
    list.EndUpdate();
    EXPECT_EQ(list.header()->count(), 2);
    EXPECT_EQ(list.header()->sectionSize(0), 70);
    EXPECT_EQ(list.header()->sectionSize(1), 50);
}

TEST(ListView, UpdatesNestAndRowsShowOnlyAfterTheOutermostEnd) {
    TListView list(nullptr);
    list.Columns().Add();
    list.BeginUpdate();
    list.BeginUpdate();
    list.Items().Add().Caption = "x";
    list.EndUpdate();
    EXPECT_TRUE(list.Updating());
    list.EndUpdate();
    EXPECT_FALSE(list.Updating());
    list.EndUpdate(); // unbalanced end is ignored
    // Read after the surplus EndUpdate, so it also shows that the extra call neither dropped nor
    // repeated the row.
    EXPECT_EQ(list.model()->rowCount(), 1);
    EXPECT_EQ(list.model()->data(list.model()->index(0, 0)).toString(), QString("x"));
}

TEST(ListView, ModelShowsSubItemsAndIcons) {
    TImageList images;
    QPixmap px(16, 16);
    px.fill(Qt::red);
    images.Add(QIcon(px));
    TListView list(nullptr);
    list.SetSmallImages(&images);
    for (int i = 0; i < 3; ++i)
        list.Columns().Add();
    list.Columns()[1].SetCaption("size");
    list.Columns()[1].SetAlignment(TAlignment::taRightJustify);
    TListItem& r = list.Items().Add();
    r.Caption = "path";
    // Sub-item 0 belongs to column 1, so column 2 has no text behind it and must give an empty
    // string, not an index error.
    r.SubItems = {"3KB"};
    r.ImageIndex = 0;
    QAbstractItemModel* m = list.model();
    EXPECT_EQ(m->data(m->index(0, 1)).toString(), QString("3KB"));
    EXPECT_EQ(m->data(m->index(0, 2)).toString(), QString()); // missing sub-item
    EXPECT_FALSE(m->data(m->index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QString("size"));
    // Tested as a bit because the value may also hold a vertical alignment flag.
    EXPECT_TRUE(m->data(m->index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignRight);
    // Only the caption column can be edited, and an edit through the model writes to the list's
    // own row.
    EXPECT_TRUE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m->setData(m->index(0, 0), QString("renamed")));
    EXPECT_EQ(list.Items()[0].Caption, "renamed");
}

TEST(ListView, ImageListGoingAwayLeavesNoImages) {
    TListView list(nullptr);
    {
        TImageList images;
        list.SetSmallImages(&images);
    }
    // The image list was destroyed at the brace above, so the view must have let go of its pointer
    // by then.
    EXPECT_EQ(list.SmallImages(), nullptr);
}

TEST(ListView, BadRowIndexRaisesListIndexError) {
    TListView list(nullptr);
    try {
        list.Items()[0];
        // FAIL records the failure and returns rather than throwing by default, so the handler
        // below cannot hide it.
        FAIL() << "no error";
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (0)");
    }
}

} // namespace

// The filter hides rows from the view only: the model counts the shown rows, every other index
// is the list's; a reorder keeps the shown rows, and the selection follows its row.
TEST(ListView, FilterMapsShownRowsToListRows) {
    // The using declarations make ApplyOrder callable from the test and inherit the constructors.
    struct Reorderable : TListView {
        using TListView::ApplyOrder;
        using TListView::TListView;
    } list(nullptr);
    list.Columns().Add();
    list.Columns().Add();
    fill(list, 12); // row0 … row11
    // Case is ignored and the text may stand anywhere in the caption: "OW1" matches row1, row10
    // and row11.
    list.SetRowFilter("OW1");
    EXPECT_EQ(list.ShownRows(), (std::vector<int>{1, 10, 11}));
    EXPECT_EQ(list.model()->rowCount(), 3);
    // ListRow goes from view row to list row and ViewRow goes back, with -1 for a hidden row: view
    // row 1 is list row 10, and list row 11 is view row 2.
    EXPECT_EQ(list.ListRow(1), 10);
    EXPECT_EQ(list.ViewRow(11), 2);
    EXPECT_EQ(list.ViewRow(5), -1);
    EXPECT_EQ(list.model()->index(2, 1).data().toString(), "11");
    list.selectionModel()->select(list.RowIndex(10),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(list.SelectedRows(), (std::vector<int>{10}));

    // Reversed: row 11 → 0, row 10 → 1, row 1 → 10. A narrower text keeps to the shown rows.
    std::vector<int> reversed(12);
    // A reversal is its own inverse (11 - (11 - i) = i), so the vector reads the same from old to
    // new position or from new to old.
    for (int i = 0; i < 12; ++i)
        reversed[static_cast<size_t>(i)] = 11 - i;
    list.ApplyOrder(reversed);
    EXPECT_EQ(list.ShownRows(), (std::vector<int>{0, 1, 10}));
    EXPECT_EQ(list.SelectedRows(), (std::vector<int>{1}));
    list.SetRowFilter("ow10");
    EXPECT_EQ(list.ShownRows(), (std::vector<int>{1}));
    // A row added while filtered shows once its caption holds the text (at the next fill).
    TListItem& added = list.Items().Add();
    added.Caption = "row10 again";
    EXPECT_EQ(list.Items().Count(), 13);
    // This empty pair is the fill: the outermost EndUpdate applies the filter again, and list row
    // 12 joins row 1.
    list.BeginUpdate();
    list.EndUpdate();
    EXPECT_EQ(list.ShownRows(), (std::vector<int>{1, 12}));
    // An empty text turns filtering off, so the model counts all 13 rows again.
    list.SetRowFilter("");
    EXPECT_FALSE(list.Filtered());
    EXPECT_EQ(list.model()->rowCount(), 13);
}
