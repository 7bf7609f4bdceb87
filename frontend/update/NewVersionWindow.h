// Offer of a newer release with its what's-new notes.
#pragma once

#include "frontend/framework/SuiteDialog.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace updates {

class TNewVersionWindow : public TSuiteDialog {
    Q_OBJECT
public:
    // NewVerStr is shown as given (the caller writes it with dots).
    TNewVersionWindow(QWidget* AOwner, const QString& NewVerStr);

    QLabel* labNewVersionPrompt;
    QPlainTextEdit* txtWhatsNew;
    QLabel* labUpgradePrompt;
    QPushButton* btnYes;
    QPushButton* btnNo;
};

}  // namespace updates
