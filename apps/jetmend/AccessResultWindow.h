// The result window of a successful Access repair: the success message and a
// preview of everything recovered, one page per table (virtual: only the rows
// on screen are read), one for the relationships and one for the queries.
#pragma once

#include "apps/jetmend/ReportTable.h"
#include "frontend/framework/MessageWindow.h"

#include <memory>
#include <vector>

class QListWidget;
class QTabWidget;
class QTableView;
class QWidget;

class TAccessResultWindow : public TMessageWindow {
    Q_OBJECT
public:
    // The window only borrows the tables; they must outlive it.
    TAccessResultWindow(QWidget* AOwner, const std::vector<std::unique_ptr<TReportTable>>& Reports, const QString& SrcFileName,
             const QString& AMessage);

    QTabWidget* PageControl = nullptr;
    QWidget* tsTables = nullptr;
    QTabWidget* TablePageControl = nullptr;
    // Instead of TablePageControl when there are too many tables for tabs.
    QListWidget* lstTables = nullptr;

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One preview page for table T in the target control; null T or target
    // builds nothing.
    QTableView* AddPage(const TReportTable* T, const QString& caption, int imageIndex, bool isVirtual, QTabWidget* target);
    // A preview view as every page has it.
    QTableView* MakeView();
    // Once a view has its size: columns fitted to their captions and first
    // rows, the view's width shared out when they leave room.
    static void WidenColumns(QTableView* view);

    std::vector<QTableView*> FViews;
};
