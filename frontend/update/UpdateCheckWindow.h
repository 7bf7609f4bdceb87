// The waiting window that runs the update check after a program has started.
#pragma once

#include "frontend/framework/SuiteDialog.h"

class QLabel;
class QPushButton;

namespace updates {

class TWebUpdate;

class TUpdateCheckWindow : public TSuiteDialog {
    Q_OBJECT
public:
    explicit TUpdateCheckWindow(QWidget* AOwner);
    ~TUpdateCheckWindow() override;

    // The check it runs once shown; configure it before exec().
    TWebUpdate* WebUpdate() const { return FWebUpdate; }

    QLabel* labMsg;
    QPushButton* btnClose;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void AfterShow();
    void btnCloseClick();

    TWebUpdate* FWebUpdate;  // child of this window
    bool FShown = false;
    bool FChecking = false;
};

// What the main window runs right after it is first shown when the update
// option is on: the check window, modal, freed when it closes. The product
// ("jetmend", "dbfmend", "dbsuite") names the update information path;
// empty takes the program file's base name.
void RunUpdateCheck(QWidget* AOwner, const QString& product = {});

}  // namespace updates
