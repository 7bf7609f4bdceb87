/*
 * Builds the result preview: an outer tab control with a Tables page, followed by a relationships
 * page and a queries page when those reports exist. Every other table except the queries catalogue
 * copy is shown on the Tables page. Up to 40 tables each get a tab with a model that reads rows on
 * demand; beyond that, a name list drives one shared view whose model is swapped on each
 * selection. Every view goes through MakeView, which installs this window as its event filter, so
 * the first resize widens its columns. FormShow then fixes the window size and places the buttons
 * and pages below the message.
 */
#include "apps/jetmend/AccessResultWindow.h"

#include "apps/jetmend/ReportModel.h"

#include <QEvent>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kRelationships = QStringLiteral("ZembrixAccessRepairMSysRelationships");
const QString kQueries = QStringLiteral("ZembrixAccessRepairMSysQueries");
// The queries catalogue copy may still be in the list, so it is kept out of the table previews
// here.
const QString kTempMSysQueries = QStringLiteral("TempMSysQueries");

constexpr int kMargin = 24;
constexpr int kLabelWidth = 599;
constexpr int kMaxColumnWidth = 320;
// More user tables than this are listed by name beside one preview.
constexpr std::size_t kMaxTableTabs = 40;
// Columns are sized from at most this many rows, so a large virtual table is not read in full.
constexpr int kRowsMeasured = 200;

// A small table filled completely (relationships and queries).
QStandardItemModel* FilledModel(const TReportTable& table, QObject* parent) {
    // The temporary model is used only to read captions and cell texts; every cell is copied,
    // which suits only small tables.
    const TReportTableModel source(&table);
    auto* model = new QStandardItemModel(source.rowCount(), source.columnCount(), parent);
    model->setHorizontalHeaderLabels(source.Columns());
    for (int r = 0; r < source.rowCount(); ++r)
        for (int c = 0; c < source.columnCount(); ++c) model->setItem(r, c, new QStandardItem(source.CellText(r, c)));
    return model;
}

}  // namespace

TAccessResultWindow::TAccessResultWindow(QWidget* AOwner, const std::vector<std::unique_ptr<TReportTable>>& Reports, const QString&,
                   const QString& AMessage)
    : TMessageWindow(AOwner, AMessage + QStringLiteral("<BR><BR><B>Below is the preview of the recovered database:</B>")) {
    setObjectName(QStringLiteral("MsgForm"));
    setWindowTitle(QStringLiteral("Successful!"));
    imgIcon->hide();
    labMsg->setFixedWidth(kLabelWidth);
    labMsg->move(kMargin, kMargin);
    resize(kLabelWidth + 2 * kMargin, height());

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    tsTables = new QWidget;
    tsTables->setObjectName(QStringLiteral("tsTables"));
    auto* tablesLayout = new QVBoxLayout(tsTables);
    tablesLayout->setContentsMargins(0, 0, 0, 0);
    TablePageControl = new QTabWidget(tsTables);
    TablePageControl->setObjectName(QStringLiteral("TablePageControl"));
    TablePageControl->setUsesScrollButtons(true);
    tablesLayout->addWidget(TablePageControl);
    PageControl->addTab(tsTables, style()->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("Tables   "));

    // Each loop adds one page for every matching entry, so the relationships page always comes
    // before the queries page, whatever the list order.
    for (const auto& table : Reports)
        if (table && table->TableName() == kRelationships)
            AddPage(table.get(), QStringLiteral("Relationships   "), 1, false, PageControl);
    for (const auto& table : Reports)
        if (table && table->TableName() == kQueries)
            AddPage(table.get(), QStringLiteral("Queries   "), 2, false, PageControl);
    std::vector<const TReportTable*> tables;
    for (const auto& table : Reports) {
        if (!table) continue;
        const QString& name = table->TableName();
        if (name == kRelationships || name == kQueries || name == kTempMSysQueries) continue;
        tables.push_back(table.get());
    }
    if (tables.size() <= kMaxTableTabs) {
        for (const TReportTable* table : tables)
            AddPage(table, QStringLiteral("    ") + table->TableName() + QStringLiteral("    "), -1, true, TablePageControl);
        return;
    }
    // Too many tables for tabs: a list of their names beside one preview,
    // which reads only the table chosen.
    TablePageControl->hide();
    lstTables = new QListWidget(tsTables);
    lstTables->setObjectName(QStringLiteral("lstTables"));
    for (const TReportTable* table : tables) lstTables->addItem(table->TableName());
    lstTables->setMaximumWidth(220);
    QTableView* view = MakeView();
    auto* row = new QHBoxLayout;
    row->addWidget(lstTables);
    row->addWidget(view, 1);
    tablesLayout->addLayout(row);
    connect(lstTables, &QListWidget::currentRowChanged, this, [view, tables](int index) {
        QAbstractItemModel* old = view->model();
        // The new model is parented to the view, and an index outside the list leaves the view
        // empty. The old model is deleted only after the view has been given its replacement, so
        // the view never points at a freed model.
        view->setModel(index >= 0 && std::size_t(index) < tables.size() ? new TReportTableModel(tables[std::size_t(index)], view)
                                                                         : nullptr);
        delete old;
        // Until the view has a real width, widening is left to the resize handler in eventFilter.
        if (view->width() > 100) WidenColumns(view);
    });
    // The list starts with no current row, so this fires currentRowChanged and shows the first
    // table at once.
    lstTables->setCurrentRow(0);
}

QTableView* TAccessResultWindow::MakeView() {
    auto* view = new QTableView;
    view->setObjectName(QStringLiteral("ListView"));
    view->setProperty("skin", QStringLiteral("listview"));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The filter lets eventFilter widen this view's columns once it has a size, and FViews records
    // every view made.
    view->installEventFilter(this);
    FViews.push_back(view);
    return view;
}

QTableView* TAccessResultWindow::AddPage(const TReportTable* T, const QString& caption, int imageIndex, bool isVirtual,
                              QTabWidget* target) {
    if (!T || !target) return nullptr;
    QTableView* view = MakeView();
    if (isVirtual) {
        // A virtual page reads only the rows on screen from the table; otherwise FilledModel
        // copies all of it up front.
        view->setModel(new TReportTableModel(T, view));
    } else {
        view->setModel(FilledModel(*T, view));
    }
    QIcon icon;
    // Image index 1 gives a link icon and 2 a contents icon; any other index, such as -1 for user
    // tables, gives no icon.
    if (imageIndex == 1) icon = style()->standardIcon(QStyle::SP_FileLinkIcon);
    if (imageIndex == 2) icon = style()->standardIcon(QStyle::SP_FileDialogContentsView);
    target->addTab(view, icon, caption);
    return view;
}

void TAccessResultWindow::WidenColumns(QTableView* view) {
    const int n = view->model()->columnCount();
    if (n <= 0) return;
    // Each column as wide as its caption and the first rows need (reading
    // every row would defeat the virtual view), within bounds; room left
    // over is shared out so that a few columns still fill the view.
    view->horizontalHeader()->setResizeContentsPrecision(kRowsMeasured);
    view->resizeColumnsToContents();
    int total = 0;
    for (int c = 0; c < n; ++c) {
        view->setColumnWidth(c, std::min(view->columnWidth(c), kMaxColumnWidth));
        total += view->columnWidth(c);
    }
    const int spare = view->viewport()->width() - total;
    // For example, a 600-pixel viewport with columns of 100, 400 (capped to 320) and 50 gives a
    // total of 470 and a spare of 130, so each column gains 43 and 1 pixel stays unused.
    if (spare > 0)
        for (int c = 0; c < n; ++c) view->setColumnWidth(c, view->columnWidth(c) + spare / n);
}

bool TAccessResultWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        auto* view = qobject_cast<QTableView*>(watched);
        // The "widened" property limits this to the first resize wider than 100 pixels, so the
        // user's own column widths are not reset later.
        if (view && !view->property("widened").toBool() && view->width() > 100) {
            view->setProperty("widened", true);
            // After the view has laid out its viewport for the new size.
            QMetaObject::invokeMethod(view, [view] { WidenColumns(view); }, Qt::QueuedConnection);
        }
    }
    // The event is always passed on to the base class, so the view still handles its resize.
    return TMessageWindow::eventFilter(watched, event);
}

void TAccessResultWindow::FormShow() {
    TMessageWindow::FormShow();
    const int labelBottom = labMsg->geometry().bottom() + 1;
    const int closeHeight = btnClose->height();
    // The height follows the message label, so a longer message makes a taller window while the
    // pages keep the same gap above the buttons.
    setFixedSize(width(), labMsg->height() + closeHeight + 567);
    const int closeTop = labelBottom + 512;
    btnClose->move(btnClose->x(), closeTop);
    btnReport->move(btnReport->x(), closeTop);
    const int pagesTop = labelBottom + 17;
    // For example, a label ending at y 79 puts the buttons at 592 and the pages at 97, giving the
    // pages a height of 592 - 12 - 97 = 483.
    PageControl->setGeometry(kMargin, pagesTop, width() - 2 * kMargin, closeTop - 12 - pagesTop);
}
