// Offer of a newer release with its what's-new notes.
#pragma once

#include "frontend/framework/DOZOFrm.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace gsfr {

class TNewVersionForm : public TGSFRForm {
    Q_OBJECT
public:
    // NewVerStr is shown as given (the caller writes it with dots).
    TNewVersionForm(QWidget* AOwner, const QString& NewVerStr);

    QLabel* labNewVersionPrompt;
    QPlainTextEdit* txtWhatsNew;
    QLabel* labUpgradePrompt;
    QPushButton* btnYes;
    QPushButton* btnNo;
};

}  // namespace gsfr
