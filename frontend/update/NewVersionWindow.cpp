/*
 * Builds the dialog offering a newer release: a bold prompt naming the version, a read-only
 * plain-text box for the what's-new notes, the upgrade question and Yes/No buttons. The
 * constructor leaves txtWhatsNew empty, so the caller fills it through the public member before
 * running the dialog. Yes accepts and No rejects, so the caller reads the answer from the dialog's
 * result.
 */
#include "frontend/update/NewVersionWindow.h"

#include "frontend/framework/MessageBox.h"
#include "frontend/update/WebUpdate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace updates {

TNewVersionWindow::TNewVersionWindow(QWidget* AOwner, const QString& NewVerStr) : TSuiteDialog(AOwner)
{
    setObjectName(QStringLiteral("NewVersionForm"));
    setWindowTitle(QStringLiteral("New Version Available"));
    setModal(true);

    labNewVersionPrompt = new QLabel(this);
    labNewVersionPrompt->setObjectName(QStringLiteral("labNewVersionPrompt"));
    labNewVersionPrompt->setTextFormat(Qt::RichText);
    labNewVersionPrompt->setWordWrap(true);
    // A link opens with the desktop's handler for it.
    connect(labNewVersionPrompt, &QLabel::linkActivated, this, [](const QString& link) { OpenUrlWithDesktop(QUrl(link)); });
    // The version comes from the server: shown as text, never as markup.
    labNewVersionPrompt->setText(
        QStringLiteral("<B>A new version(%1) is available. Please find the what's new information below:</B>")
            .arg(NewVerStr.toHtmlEscaped()));

    txtWhatsNew = new QPlainTextEdit(this);
    txtWhatsNew->setObjectName(QStringLiteral("txtWhatsNew"));
    // A plain-text editor, so the notes appear as they come and are never parsed as markup.
    txtWhatsNew->setReadOnly(true);

    labUpgradePrompt = new QLabel(this);
    labUpgradePrompt->setObjectName(QStringLiteral("labUpgradePrompt"));
    labUpgradePrompt->setTextFormat(Qt::RichText);
    labUpgradePrompt->setText(QStringLiteral("<B>Would you like to upgrade to the latest version?</B>"));

    btnYes = new QPushButton(QStringLiteral("&Yes"), this);
    btnYes->setObjectName(QStringLiteral("btnYes"));
    // Default button, so Enter answers Yes.
    btnYes->setDefault(true);
    btnNo = new QPushButton(QStringLiteral("&No"), this);
    btnNo->setObjectName(QStringLiteral("btnNo"));
    connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNo, &QPushButton::clicked, this, &QDialog::reject);  // also Escape and the close box

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnYes);
    buttons->addWidget(btnNo);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(labNewVersionPrompt);
    // Stretch factor 1 gives the notes box all the extra height when the window grows.
    layout->addWidget(txtWhatsNew, 1);
    layout->addWidget(labUpgradePrompt);
    layout->addLayout(buttons);
    resize(520, 380);

}

}  // namespace updates
