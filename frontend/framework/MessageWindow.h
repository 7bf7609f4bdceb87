// The framework's message window: an information icon, a formatted message
// (bold, line breaks, colours, links) and a Close button; the result window of
// a product derives from it.
#pragma once

#include "frontend/framework/SuiteDialog.h"
#include "frontend/framework/ExportDialog.h"

class QLabel;
class QPushButton;

class TMessageWindow : public TSuiteDialog {
    Q_OBJECT
public:
    TMessageWindow(QWidget* parent, const QString& message);

    // Offers "Export…" for the repaired file: it opens the Export window
    // with runner. Placed left of the window's other buttons.
    void EnableExport(const QString& repairedFile, TExportRunner runner);
    QPushButton* btnExport = nullptr;

protected:
    // Lays the window out around the message; a derived window may call it
    // and then lay itself out again.
    virtual void FormShow();
    void labMsgLinkClick(const QString& link);
    void showEvent(QShowEvent* event) override;

    QLabel* imgIcon = nullptr;
    QLabel* labMsg = nullptr;
    QPushButton* btnReport = nullptr;
    QPushButton* btnClose = nullptr;
};
