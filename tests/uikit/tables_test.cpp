/*
 * Exercises the kit's table, outline, header cell, overlay scroller, drag target, image-and-text
 * cell, error view and top image view through real key, mouse, drag and context-menu events. The
 * tests read back selection, geometry, drawn pixels and posted notifications. Most widgets are
 * built on the stack and shown, so layout and painting run through the event loop before anything
 * is read. Shared helpers build a shown table inside an overlay scroll view and measure the ink of
 * a grabbed image. The language test writes the language list to the standard user defaults and
 * removes the key at the end, so later code sees none recorded.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/TestWorld.h"
#include "support/WindowSystem.h"
#include "uikit/Tables.h"

using namespace uikit;

TEST(Tables, SpaceBarPostsPreviewInsteadOfMovingTheTable) {
  KVNSTableView table;
  QStandardItemModel model(3, 1);
  table.setModel(&model);
  table.setCurrentIndex(model.index(0, 0));
  // The space key must post a SpacePreviewFile notification and be consumed. The selection is
  // cleared first, so a space handled by the table would show up as a selected row.
  table.clearSelection();
  QObject owner;
  int posts = 0;
  platform::NotificationCenter::defaultCenter().addObserver(&owner, "SpacePreviewFile",
                                                            [&](const QVariant&) { ++posts; });
  QTest::keyClick(&table, Qt::Key_Space);
  EXPECT_EQ(posts, 1);
  // The table's own handling would select the current row or open its editor.
  EXPECT_FALSE(table.selectionModel()->hasSelection()) << "the space reached the table";
  EXPECT_EQ(table.indexWidget(model.index(0, 0)), nullptr) << "the space reached the table";
  // Down still reaches the table and moves from row 0 to 1 without posting, so only the space is
  // intercepted.
  QTest::keyClick(&table, Qt::Key_Down);
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(table.currentIndex().row(), 1) << "other keys reach the table";
  // The header is the kit's own header view and stands 20 points tall, the height the empty-state
  // overlay later leaves clear.
  EXPECT_EQ(table.horizontalHeader()->height(), 20);
  EXPECT_NE(qobject_cast<CustomHeaderView*>(table.horizontalHeader()), nullptr);
}

TEST(Tables, EmptyStateLabelHeightFollowsTheLanguage) {
  TestWorld world;
  ASSERT_TRUE(world.ok()) << world.error().toStdString();
  platform::Bundle::setMainBundlePath(QDC_BUILD_APP_BUNDLE);
  // The label an empty table builds, under the first of "AppleLanguages".
  struct Case { const char* lang; int h; } cases[] = {
      {"pt-BR", 40}, {"de", 40}, {"fr", 40}, {"es", 40}, {"it", 40},
      {"en", 25}, {"ja", 25}, {"pt", 25}, {nullptr, 25}};
  auto& defaults = platform::UserDefaults::standard();
  for (const auto& c : cases) {
    const char* what = c.lang ? c.lang : "none recorded";
    // The chosen language is put first in AppleLanguages with English behind it. The last case
    // removes the key so that no language is recorded, which gives the same 25 as English.
    if (c.lang) defaults.setObject("AppleLanguages", QStringList{c.lang, "en"});
    else defaults.removeObject("AppleLanguages");
    KVNSTableView built;
    built.resize(600, 300);
    built.changeNoValue(false);
    auto* label = built.findChild<QLabel*>("noValueLabel");
    ASSERT_NE(label, nullptr) << what;
    EXPECT_EQ(label->height(), c.h) << what;
    // A QRect's bottom is top plus height minus 1, so 49 sets the label's last row on the last row
    // of the 50-tall node view, for both the 40 and the 25 heights.
    EXPECT_EQ(label->geometry().bottom(), 49) << what << ": on the node view's bottom edge";
  }
  defaults.removeObject("AppleLanguages");
  KVNSTableView table;
  table.resize(600, 300);
  table.show();
  table.changeNoValue(false);
  ASSERT_NE(table.nodeView(), nullptr);
  // The overlay fills the rows under the 20-point header and leaves the header
  // showing; its content is centred on the rows' area.
  EXPECT_EQ(table.noValueView()->geometry(), QRect(0, 20, 600, 280));
  EXPECT_FALSE(table.noValueView()->geometry().intersects(table.horizontalHeader()->geometry()));
  // The node view is 400 by 50 and centred across the width: (600 - 400) / 2 = 100. Its top is at
  // half the overlay's height: 280 / 2 = 140. After the resize, 400 / 2 = 200 on both axes.
  EXPECT_EQ(table.nodeView()->geometry(), QRect(100, 140, 400, 50));
  table.resize(800, 420);
  EXPECT_EQ(table.noValueView()->geometry(), QRect(0, 20, 800, 400)) << "resized with the table";
  EXPECT_EQ(table.nodeView()->geometry(), QRect(200, 200, 400, 50));
  table.changeNoValue(false);
  // A second call with the same argument reuses the overlay, so exactly one label exists.
  EXPECT_EQ(table.findChildren<QWidget*>("noValueLabel").size(), 1) << "built once";
  auto* label = table.findChild<QLabel*>("noValueLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->palette().color(label->foregroundRole()), QColor(128, 128, 128)) << "the system's grey";
  table.changeNoValue(true);
  QApplication::processEvents();
  EXPECT_EQ(table.noValueView(), nullptr);
}

TEST(Tables, OutlineSelectionMovesOnlyWithTheArrowKeys) {
  CommOutlineView outline;
  // Three rows are loaded, and the third holds a list, yet the model gives it no children.
  outline.loadDataFormDetail({QVariant("a"), QVariant("b"), QVariant(QVariantList{1, 2})}, 7);
  EXPECT_EQ(outline.model()->rowCount(), 3);
  EXPECT_EQ(outline.model()->rowCount(outline.model()->index(2, 0)), 0) << "nothing expands";
  outline.setCurrentIndex(outline.model()->index(0, 0));
  // Each key from row 0 with a marked row of 2, a running refresh and 5 views
  // loaded: where the selection is then, the marked row (a selection change
  // clears it to -1), and whether the refresh was stopped and the count reset.
  struct Case { const char* what; Qt::Key key; int row; qint64 selectedRow; bool allowed; } cases[] = {
      {"End", Qt::Key_End, 0, 2, false},
      {"a letter", Qt::Key_B, 0, 2, false},
      {"Page Down", Qt::Key_PageDown, 0, 2, false},
      {"down arrow", Qt::Key_Down, 1, -1, true},
      {"up arrow", Qt::Key_Up, 0, -1, true},
  };
  for (const auto& c : cases) {
    // The marked row, a running refresh timer and the load count are reset before every key, so
    // each case starts from the same state.
    outline.setSelectedRow(2);
    auto* refresh = new QTimer;
    refresh->start(60000);
    outline.setRefreshTimer(refresh);
    outline.setViewLoadCnt(5);
    QTest::keyClick(&outline, c.key);
    EXPECT_EQ(outline.currentIndex().row(), c.row) << c.what;
    EXPECT_EQ(outline.selectedRow(), c.selectedRow) << c.what;
    // An arrow key stops the refresh timer and drops the outline's pointer to it. Every other key
    // leaves both in place, along with the marked row and the count of 5.
    EXPECT_EQ(outline.refreshTimer() == nullptr, c.allowed) << c.what;
    EXPECT_EQ(refresh->isActive(), !c.allowed) << c.what;
    EXPECT_EQ(outline.viewLoadCnt(), c.allowed ? 0u : 5u) << c.what;
  }
  // Editing is refused for a key-down only.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // Of these three events only the key press refuses editing; a double click and a null event both
  // allow it.
  EXPECT_FALSE(CommOutlineView::shouldEditTableColumn(&key));
  EXPECT_TRUE(CommOutlineView::shouldEditTableColumn(&twice));
  EXPECT_TRUE(CommOutlineView::shouldEditTableColumn(nullptr)) << "the program's own edit";
}

// A row of the kit's table and outline is chosen by the left button only.
TEST(Tables, RowsAreChosenWithTheLeftButtonOnly) {
  QStandardItemModel model(3, 1);
  for (int r = 0; r < 3; ++r) model.setItem(r, 0, new QStandardItem(QString("row %1").arg(r)));
  KVNSTableView table;
  table.setModel(&model);
  CommOutlineView outline;
  outline.loadDataFormDetail({QVariant("a"), QVariant("b"), QVariant("c")}, 0);
  QAbstractItemView* views[] = {&table, &outline};
  for (QAbstractItemView* view : views) {
    view->resize(300, 200);
    view->show();
    view->setCurrentIndex(view->model()->index(0, 0));
    const QPoint row1 = view->visualRect(view->model()->index(1, 0)).center();
    // Right and middle clicks, single and double, must leave row 0 current and row 1 unselected.
    // Only the left button moves to row 1 and selects it. The left case comes last, so the earlier
    // cases start from row 0.
    const struct { Qt::MouseButton button; int row; } cases[] = {
        {Qt::RightButton, 0}, {Qt::MiddleButton, 0}, {Qt::LeftButton, 1}};
    for (const auto& c : cases) {
      QTest::mouseClick(view->viewport(), c.button, {}, row1);
      QTest::mouseDClick(view->viewport(), c.button, {}, row1);
      EXPECT_EQ(view->currentIndex().row(), c.row) << view->metaObject()->className() << " " << c.button;
      EXPECT_EQ(view->selectionModel()->isRowSelected(1, {}), c.row == 1)
          << view->metaObject()->className() << " " << c.button;
    }
  }
}

TEST(Tables, DropHandsAllPathsInOrder) {
  // A local delegate records the last path list it was handed and how many times it was called.
  struct D : QObject, DragViewDelegate {
    QStringList got;
    int calls = 0;
    void viewDragAction(const QStringList& p) override { got = p; ++calls; }
  } d;
  DragView view;
  view.setDelegate(&d);
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/tmp/a"), QUrl::fromLocalFile("/tmp/b c"), QUrl::fromLocalFile("/tmp/z")});
  // The file URLs become local paths in the order they were set, the space included, and are
  // handed over in one call.
  EXPECT_TRUE(view.performDragOperation(&files));
  EXPECT_EQ(d.calls, 1);
  EXPECT_EQ(d.got, QStringList({"/tmp/a", "/tmp/b c", "/tmp/z"}));
  QMimeData text;
  text.setText("hello");
  // Plain text and a TIFF type with empty data are both refused. The call count staying at 1 shows
  // the delegate was not called for either.
  EXPECT_FALSE(view.performDragOperation(&text));
  QMimeData tiff;
  tiff.setData("image/tiff", QByteArray());
  EXPECT_FALSE(view.performDragOperation(&tiff)) << "TIFF without data";
  EXPECT_EQ(d.calls, 1);
}

TEST(Tables, HeaderCellDrawsWhiteWithAnInvisibleTriangleByDefault) {
  QImage img(120, 30, QImage::Format_ARGB32_Premultiplied);
  // Drawing on black lets the test see the cell's white fill. The painter ends with its block
  // before any pixel is read.
  img.fill(Qt::black);
  {
    QPainter p(&img);
    CustomHeaderCell::initWithCell("").drawWithFrame(p, QRectF(0, 0, 120, 30));
  }
  EXPECT_EQ(img.pixelColor(60, 15), QColor(Qt::white)) << "the frame is filled white";
  EXPECT_EQ(CustomHeaderCell::titleColor(), QColor::fromRgbF(71 / 255.f, 71 / 255.f, 71 / 255.f));

  // The indicator alone, on black, so that a white triangle shows. Its left
  // corner is at width - 12 = 108; ascending it rises from 10 above the bottom
  // (y 20 in the header's top-down frame) to its tip at 17 (y 13).
  struct Case { const char* what; qint64 priority; bool ascending; QPoint inside; QPoint outside; bool drawn; } cases[] = {
      {"priority 1 draws nothing", 1, true, {112, 18}, {112, 10}, false},
      {"ascending", 0, true, {112, 18}, {112, 11}, true},
      {"descending", 0, false, {112, 12}, {112, 19}, true},
  };
  for (const auto& c : cases) {
    img.fill(Qt::black);
    CustomHeaderCell cell = CustomHeaderCell::initWithCell("");
    // At priority 1 the cell draws no triangle, so the point inside the ascending shape stays
    // black. At priority 0 the triangle is white and points up or down with the direction.
    cell.setSortAscending(c.ascending, c.priority);
    {
      QPainter p(&img);
      cell.drawSortIndicatorWithFrame(p, QRectF(0, 0, 120, 30));
    }
    EXPECT_EQ(img.pixelColor(c.inside), c.drawn ? QColor(Qt::white) : QColor(Qt::black)) << c.what;
    EXPECT_EQ(img.pixelColor(c.outside), QColor(Qt::black)) << c.what << ": beyond the tip";
  }
}

namespace {
// The box of every pixel that is not white.
QRect inkOf(const QImage& img) {
  // QRect |= with an empty rectangle yields the other one, so the box starts empty and grows one
  // pixel at a time. An all-white image returns an empty box.
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) != QColor(Qt::white)) box |= QRect(x, y, 1, 1);
  return box;
}
}  // namespace

TEST(Tables, HeaderTitleStandsEightBelowTheTopAndWhollyInALowHeader) {
  const QString title = "Size (gy)";  // descenders: a cut line shows
  const QFont font = CustomHeaderCell::titleFont();
  const double lineH = QFontMetricsF(font).height();
  QImage ref(300, 60, QImage::Format_ARGB32_Premultiplied);
  ref.fill(Qt::white);
  {
    QPainter p(&ref);
    p.setFont(font);
    p.setPen(CustomHeaderCell::titleColor());
    // The reference is the title drawn at the top-left with the header's own font and colour, so
    // offsets measured against its ink are the header's own placement of the text.
    p.drawText(QRectF(0, 0, 300, lineH), Qt::AlignLeft | Qt::AlignTop, title);
  }
  const QRect refInk = inkOf(ref);
  ASSERT_FALSE(refInk.isEmpty());
  // The 20-point case is meant to take the fallback branch below, so the test stops if the line
  // would fit there at 8 below the top.
  ASSERT_GT(8 + lineH, 20) << "the line would fit a 20-point header at 8 below its top";
  // Drawn by the table's own header, first column, as the user sees it.
  struct Case { const char* what; int headerHeight; qint64 priority; int dx; } cases[] = {
      {"30-point header", 30, 1, 3},
      {"30-point header, priority 0", 30, 0, 0},
      {"20-point header", 20, 1, 3},
  };
  for (const auto& c : cases) {
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({title, "x"});
    KVNSTableView table;
    table.setModel(&model);
    auto* header = CustomHeaderView::install(&table, c.headerHeight);
    header->cell(0).setSortAscending(true, c.priority);
    header->resizeSection(0, 200);
    table.resize(400, 200);
    table.show();
    QApplication::processEvents();
    // Only the first section's 200 by header-height area is grabbed, so the second title and the
    // rest of the header add no ink.
    const QImage shot = header->grab(QRect(0, 0, 200, c.headerHeight)).toImage();
    const QRect ink = inkOf(shot);
    ASSERT_FALSE(ink.isEmpty()) << c.what;
    // The horizontal offset depends on the sort priority: the title stands 3 points further right
    // at priority 1 than at priority 0 in these cases.
    EXPECT_EQ(ink.left() - refInk.left(), c.dx) << c.what;
    EXPECT_EQ(ink.size(), refInk.size()) << c.what << ": the whole line shows";
    if (8 + lineH <= c.headerHeight) {
      EXPECT_EQ(ink.top() - refInk.top(), 8) << c.what;
    } else {
      // As low as the header lets the line stand: its foot on the header's bottom.
      EXPECT_LT(ink.top() - refInk.top(), 8) << c.what;
      // When the line cannot stand 8 below the top, its top lies between 8 and the header height
      // minus the line height, rounded down. For example, a 15-point line in a 20-point header
      // gives 5 to 7.
      EXPECT_GE(ink.top() - refInk.top(), int(std::floor(c.headerHeight - lineH))) << c.what;
    }
  }
}

namespace {
// A table of `model`'s rows in a 400 x 300 overlay scroll view, on screen.
KVNSTableView* showTableIn(OverlayScrollView& sv, QStandardItemModel& model) {
  auto* table = new KVNSTableView;
  table->setModel(&model);
  sv.setDocumentView(table);
  sv.resize(400, 300);
  sv.show();
  // Events are processed so that the scroll view's layout and the table's scroll range are in
  // place before the caller reads them.
  QApplication::processEvents();
  return table;
}

// A list of `rows` rows shown that way, with the scroller that floats over it.
struct ScrollingList {
  // Members are built in declaration order, so model and sv exist before showTableIn uses them,
  // and s is read only after the table is shown. Destruction runs in reverse, so the scroll view
  // goes before the model.
  explicit ScrollingList(int rows) : model(rows, 1), table(showTableIn(sv, model)), s(sv.verticalScroller()) {}
  QStandardItemModel model;
  OverlayScrollView sv;
  KVNSTableView* table;
  OverlayScroller* s;
};
}  // namespace

TEST(Tables, OverlayScrollerFloatsBelowTheHeader) {
  OverlayScrollView sv;
  QStandardItemModel model(200, 1);
  KVNSTableView* table = showTableIn(sv, model);
  EXPECT_EQ(sv.headerOffset(), 20);
  EXPECT_EQ(table->geometry(), QRect(0, 0, 400, 300)) << "content takes the full width";
  // The scroller floats over the table rather than narrowing it. It is 16 wide at x 400 - 16 =
  // 384, starts below the 20-point header, and is 300 - 20 = 280 tall.
  EXPECT_EQ(sv.verticalScroller()->geometry(), QRect(384, 20, 16, 280));
  EXPECT_GT(sv.verticalScroller()->maximum(), 0);
  sv.verticalScroller()->setValue(sv.verticalScroller()->maximum());
  // Moving the scroller moves the table's own scroll bar to its end as well.
  EXPECT_EQ(table->verticalScrollBar()->value(), table->verticalScrollBar()->maximum());
  const QRect knob = sv.verticalScroller()->knobRect();
  // The knob is 8 wide and inset 4 inside the 16-wide scroller, so it sits in the middle.
  EXPECT_EQ(knob.x(), 4);
  EXPECT_EQ(knob.width(), 8);
}

namespace {
// An item whose image is an 18 x 18 red square.
QStandardItem* itemWithRedImage(const QString& text) {
  QPixmap red(18, 18);
  red.fill(Qt::red);
  auto* item = new QStandardItem(text);
  item->setData(red, Qt::DecorationRole);
  return item;
}
}  // namespace

TEST(Tables, ImageAndTextCellDrawsItsImageOnceBeforeTheText) {
  QStandardItemModel model(1, 1);
  model.setItem(0, 0, itemWithRedImage("x"));
  ImageAndTextCell cell;
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 200, 24);
  option.state = QStyle::State_Enabled;
  QImage img(200, 24, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter p(&img);
  cell.paint(&p, option, model.index(0, 0));
  p.end();
  // An 18 by 18 square placed 3 points in has its centre at 3 + 9 = 12 on each axis. Nothing red
  // may appear from x 21 on, past its right edge.
  EXPECT_EQ(img.pixelColor(3 + 9, 3 + 9), QColor(Qt::red)) << "the 18 x 18 square, 3 in, centred";
  int redRight = 0;
  for (int x = 21; x < img.width(); ++x)
    for (int y = 0; y < img.height(); ++y) redRight += img.pixelColor(x, y) == QColor(Qt::red);
  EXPECT_EQ(redRight, 0) << "no second image in the text area";
  // This frame keeps a top inset of 3, while in a 24-tall cell the square is drawn one row lower,
  // as the checks below show.
  EXPECT_EQ(ImageAndTextCell::imageFrameForCellFrame(QRectF(0, 0, 200, 24), QSizeF(18, 18)),
            QRectF(3, 3, 18, 18));
  // Drawn from the top edge -17 + ceil((height + 18) / 2) down.
  EXPECT_EQ(img.pixelColor(12, 4), QColor(Qt::red)) << "the square's top row";
  EXPECT_NE(img.pixelColor(12, 3), QColor(Qt::red)) << "above the square";
}

TEST(Tables, ImageAndTextCellPlacesItsImageAndEditorBesideEachOther) {
  struct Case { QRectF cell; QRectF image; } cases[] = {
      {QRectF(0, 0, 200, 24), QRectF(3, 4, 18, 18)},
      {QRectF(0, 0, 200, 25), QRectF(3, 5, 18, 18)},
      {QRectF(0, 0, 200, 18), QRectF(3, 1, 18, 18)},
      {QRectF(10, 40, 150, 17), QRectF(13, 41, 18, 18)},
  };
  // The image's x is the cell's x plus 3, and its y is the cell's top - 17 + ceil((height + 18) /
  // 2). So 24 gives 4, 25 gives 5, 18 gives 1, and a cell at y 40 of height 17 gives 40 - 17 + 18
  // = 41.
  for (const auto& c : cases)
    EXPECT_EQ(ImageAndTextCell::drawnImageFrameForCellFrame(c.cell), c.image) << c.cell.height();

  // The editor of a cell with an image leaves the image's slice (18 + 3) free.
  QStandardItemModel model(2, 1);
  model.setItem(0, 0, itemWithRedImage("with"));
  model.setItem(1, 0, new QStandardItem("without"));
  QTableView view;
  ImageAndTextCell cell;
  view.setItemDelegate(&cell);
  view.setModel(&model);
  view.resize(300, 200);
  view.show();
  struct EditCase { int row; int leftInset; } edits[] = {{0, 21}, {1, 0}};
  for (const auto& e : edits) {
    const QModelIndex index = model.index(e.row, 0);
    view.openPersistentEditor(index);
    QWidget* editor = view.indexWidget(index);
    ASSERT_NE(editor, nullptr) << e.row;
    const QRect r = view.visualRect(index);
    if (e.leftInset) {
      EXPECT_EQ(editor->geometry(), r.adjusted(e.leftInset, 0, 0, 0)) << e.row;
    } else {
      EXPECT_LT(editor->geometry().left(), r.left() + 21) << "the text area is the whole cell";
    }
    view.closePersistentEditor(index);
  }
}

// The cell is as wide as its text, its image and 3 points: the platform's
// own decoration, which the cell does not draw, takes no room.
TEST(Tables, ImageAndTextCellWidensByItsImage) {
  QPixmap wide(30, 12);
  wide.fill(Qt::red);
  QStandardItemModel model(2, 1);
  model.setItem(0, 0, new QStandardItem("name"));
  auto* withImage = new QStandardItem("name");
  withImage->setData(wide, Qt::DecorationRole);
  model.setItem(1, 0, withImage);
  QTableView view;
  ImageAndTextCell cell;
  view.setItemDelegate(&cell);
  view.setModel(&model);
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.widget = &view;
  const QSize plain = cell.sizeHint(option, model.index(0, 0));
  const QSize pictured = cell.sizeHint(option, model.index(1, 0));
  EXPECT_EQ(pictured.width() - plain.width(), 30) << "the image's width (the 3 points are in both)";
}

TEST(Tables, ErrorViewHoldsItsText) {
  ErrorViewController e;
  e.setErrorStr("short");
  EXPECT_EQ(e.errorLabel()->text(), "short");
  // The width stays at the fixed kWidth; only the height grows when the text wraps.
  EXPECT_EQ(e.width(), ErrorViewController::kWidth);
  const int oneLine = e.height();
  e.setErrorStr(QString("a very long message ").repeated(8));
  EXPECT_GT(e.height(), oneLine) << "long texts wrap onto more lines";
}

TEST(Tables, OverlayScrollerFadesOutAfterANewValueUnlessThePointerIsOver) {
  // What happened, in order, and whether a fade-out is then still to come.
  enum Step { NewValue, Enter };
  struct Case { const char* what; std::vector<Step> steps; bool pending; } cases[] = {
      {"a new value schedules it", {NewValue}, true},
      {"the pointer coming in cancels it", {NewValue, Enter}, false},
      {"a new value while inside schedules it again", {Enter, NewValue}, true},
  };
  for (const auto& c : cases) {
    OverlayScroller s;
    s.setRange(0, 100);
    s.resize(16, 200);
    s.show();
    for (Step step : c.steps) {
      if (step == NewValue) s.setValue(s.value() + 10);
      if (step == Enter) {
        // The enter event is sent straight to the scroller, so no real pointer movement is needed.
        QEnterEvent e(QPointF(8, 8), QPointF(8, 8), QPointF(8, 8));
        QApplication::sendEvent(&s, &e);
      }
    }
    // The pending fade reflects only the last step: a new value schedules it even with the pointer
    // inside, and an entry after the value cancels it.
    EXPECT_EQ(s.isFadeOutPending(), c.pending) << c.what;
  }
}

TEST(Tables, OverlayScrollerActsOnTheKnobItDraws) {
  ScrollingList list(2000);
  OverlayScroller* s = list.s;
  ASSERT_GT(s->maximum(), 0);
  const QRect knob = s->knobRect();
  // With 2000 rows and value 0 the knob starts at the scroller's top, so a press at y 0 lands on
  // its first row.
  ASSERT_EQ(knob.top(), 0);

  // A press at the very top of the drawn knob grabs it (no "line up").
  QTest::mousePress(s, Qt::LeftButton, {}, QPoint(8, knob.top()));
  // The value staying 0 and the slider being down show the press grabbed the knob, which then
  // tracks the pointer 60 points down.
  EXPECT_EQ(s->value(), 0);
  EXPECT_TRUE(s->isSliderDown());
  QTest::mouseMove(s, QPoint(8, knob.top() + 60));
  EXPECT_EQ(s->knobRect().top(), knob.top() + 60) << "the knob follows the pointer";
  QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(8, knob.top() + 60));
  EXPECT_FALSE(s->isSliderDown());
  EXPECT_EQ(list.table->verticalScrollBar()->value(), s->value()) << "the list moved with it";

  // Below the drawn knob a press pages down; above it, up.
  const int at = s->value();
  // A click near the bottom, below the knob dragged 60 down, adds one page step. The click at y 2,
  // above the knob, takes the same step off, back to where it was.
  QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(8, s->height() - 2));
  EXPECT_EQ(s->value(), at + s->pageStep());
  QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(8, 2));
  EXPECT_EQ(s->value(), at);
}

namespace {
// The subclass adds only its own meta-object, yet it must report itself incompatible, so the check
// goes by the exact class.
class DrawnOtherwise : public OverlayScroller {
  Q_OBJECT
 public:
  using OverlayScroller::OverlayScroller;
};
}  // namespace

TEST(Tables, OnlyTheOverlayScrollerItselfFloatsOverTheContent) {
  OverlayScroller own;
  DrawnOtherwise derived;
  EXPECT_TRUE(own.isCompatibleWithOverlayScrollers());
  EXPECT_FALSE(derived.isCompatibleWithOverlayScrollers());
  EXPECT_DOUBLE_EQ(OverlayScroller::zeroWidth(), 0.0);
}

TEST(Tables, OverlayScrollerOpensNoContextMenu) {
  ScrollingList list(500);
  OverlayScroller* s = list.s;
  ASSERT_GT(s->maximum(), 0);
  const int before = s->value();
  // A menu would run its own loop: whatever pops up is noted and closed there.
  bool menuShown = false;
  // A timer firing on every event-loop pass closes any popup the event opens, since a menu's own
  // loop would otherwise hold the test. Seeing a popup sets menuShown.
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      menuShown = true;
      popup->close();
    }
  });
  watch.start();
  const QPoint at(8, s->height() - 10);
  QContextMenuEvent e(QContextMenuEvent::Mouse, at, s->mapToGlobal(at));
  QApplication::sendEvent(s, &e);
  QApplication::processEvents();
  watch.stop();
  EXPECT_FALSE(menuShown);
  // The event comes back accepted, so it does not pass on to a parent that might show its own
  // menu.
  EXPECT_TRUE(e.isAccepted()) << "nor does the view under it offer one";
  EXPECT_EQ(s->value(), before);
  EXPECT_EQ(list.table->verticalScrollBar()->value(), before);
}

TEST(Tables, DragCopyCursorGoesWhenADragLeaves) {
  QWidget box;  // the drop target sits in a screen, as the source box does
  auto& view = *new DragView(&box);
  view.resize(100, 100);
  box.resize(200, 200);
  box.show();
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/tmp/a")});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(&view, &enter);
  ASSERT_TRUE(enter.isAccepted());
  // Entering with file URLs sets an explicit copy cursor, which WA_SetCursor marks. Leaving unsets
  // it, so the view shows its parent's cursor again.
  EXPECT_TRUE(view.testAttribute(Qt::WA_SetCursor));
  EXPECT_EQ(view.cursor().shape(), Qt::DragCopyCursor);
  QDragLeaveEvent leave;
  QApplication::sendEvent(&view, &leave);
  EXPECT_FALSE(view.testAttribute(Qt::WA_SetCursor));
  EXPECT_EQ(view.cursor().shape(), box.cursor().shape()) << "the screen's own cursor again";
}

TEST(Tables, TopImageViewMovesItsWindowWithTheLeftButtonOnly) {
  QWidget window;
  window.resize(300, 200);
  auto* image = new TopImageView(&window);
  image->setGeometry(0, 0, 300, 40);
  window.show();
  const QPoint by(30, 20);
  struct Case {
    const char* what;
    Qt::MouseButton button;
    bool moves;
  } cases[] = {
      {"left", Qt::LeftButton, true},
      {"right", Qt::RightButton, false},
      {"middle", Qt::MiddleButton, false},
  };
  for (const auto& c : cases) {
    const QPoint before = window.pos();
    // Each drag starts at (100, 20) on the image and moves by (30, 20). Only the left button must
    // carry the window that far, and the move may land some time later.
    dragOnWindow(&window, {100, 20}, c.button, by);
    if (c.moves)
      EXPECT_TRUE(waitUntil([&] { return window.pos() == before + by; }, 2000)) << c.what;
    else
      EXPECT_EQ(window.pos(), before) << c.what;
  }
  // After the release a move drags nothing.
  const QPoint before = window.pos();
  // A move with no button held after the last release must leave the window where it is.
  QTest::mouseMove(image, {150, 30});
  EXPECT_EQ(window.pos(), before);
}

#include "tables_test.moc"
