/*
 * Modal waiting window that runs a TWebUpdate check once it is first shown, then closes itself.
 * While FChecking is set around the blocking CheckUpdate call, the Close button, Escape and the
 * close box only call Cancel on the check. RunUpdateCheck builds the window on the stack, points
 * its check at the product's URL and runs it modally.
 */
#include "frontend/update/CheckUpdateFrm.h"

#include "frontend/framework/DOZOMsgBox.h"
#include "frontend/update/MessageLayout.h"
#include "frontend/update/WebUpdate.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace gsfr {

TCheckUpdateForm::TCheckUpdateForm(QWidget* AOwner) : TGSFRForm(AOwner)
{
    setObjectName(QStringLiteral("CheckUpdateForm"));
    setWindowTitle(QStringLiteral("Check for Update..."));
    setModal(true);

    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &TCheckUpdateForm::btnCloseClick);
    labMsg = BuildMessageLayout(this, btnClose);
    labMsg->setText(QStringLiteral("Check for product updates. Please wait ..."));
    setMinimumWidth(380);

    FWebUpdate = new TWebUpdate(this);
}

TCheckUpdateForm::~TCheckUpdateForm() = default;

void TCheckUpdateForm::showEvent(QShowEvent* event)
{
    TGSFRForm::showEvent(event);
    // showEvent runs on every show, so this flag keeps the check to the first one.
    if (FShown)
        return;
    FShown = true;
    // A zero delay runs AfterShow after showEvent has returned and the window is on screen.
    QTimer::singleShot(0, this, &TCheckUpdateForm::AfterShow);
}

void TCheckUpdateForm::AfterShow()
{
    QCoreApplication::processEvents();  // paint the window before the fetch
    FChecking = true;
    try {
        FWebUpdate->CheckUpdate();
    } catch (const EInOutError& e) {
        // Cleared before the error box so that a close request from then on is no longer turned
        // into a Cancel.
        FChecking = false;
        GSFRMessageBox::Show(this, TMsgKind::Error, e.Message());
    }
    FChecking = false;
    // With FChecking cleared, closeEvent passes this close on to the base form.
    close();
}

// Closing while the information is being fetched ends the check quietly
// instead of leaving the user waiting for a slow server.
void TCheckUpdateForm::btnCloseClick()
{
    if (FChecking)
        FWebUpdate->Cancel();
    else
        done(Rejected);
}

void TCheckUpdateForm::closeEvent(QCloseEvent* event)
{
    if (FChecking) {
        FWebUpdate->Cancel();
        event->ignore();
        return;
    }
    TGSFRForm::closeEvent(event);
}

void TCheckUpdateForm::reject()
{
    if (FChecking)
        FWebUpdate->Cancel();
    else
        TGSFRForm::reject();
}

void RunUpdateCheck(QWidget* AOwner, const QString& product)
{
    TCheckUpdateForm form(AOwner);
    // An empty product keeps the information URL the TWebUpdate was built with.
    if (!product.isEmpty())
        form.WebUpdate()->SetInfoUrl(DefaultUpdateInfoUrl(product));
    GSFRExecModal(form);
}

}  // namespace gsfr
