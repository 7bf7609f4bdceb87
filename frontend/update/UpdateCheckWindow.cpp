/*
 * Modal waiting window that runs its TWebUpdate check once after it is first shown, then closes
 * itself. AfterShow keeps FChecking set for the length of the blocking CheckUpdate call; meanwhile
 * the Close button, Escape and the close box only call Cancel on the check, and the window closes
 * when CheckUpdate returns. RunUpdateCheck keeps the window on the stack, so it is freed when the
 * modal run ends.
 */
#include "frontend/update/UpdateCheckWindow.h"

#include "frontend/framework/MessageBox.h"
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

namespace updates {

TUpdateCheckWindow::TUpdateCheckWindow(QWidget* AOwner) : TSuiteDialog(AOwner)
{
    setObjectName(QStringLiteral("CheckUpdateForm"));
    setWindowTitle(QStringLiteral("Check for Update..."));
    setModal(true);

    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &TUpdateCheckWindow::btnCloseClick);
    labMsg = BuildMessageLayout(this, btnClose);
    labMsg->setText(QStringLiteral("Check for product updates. Please wait ..."));
    setMinimumWidth(380);

    FWebUpdate = new TWebUpdate(this);
}

TUpdateCheckWindow::~TUpdateCheckWindow() = default;

void TUpdateCheckWindow::showEvent(QShowEvent* event)
{
    TSuiteDialog::showEvent(event);
    // showEvent runs on each show; the flag keeps the check to the first.
    if (FShown)
        return;
    FShown = true;
    // Deferred through the event loop so showEvent returns and the window appears before the check
    // starts.
    QTimer::singleShot(0, this, &TUpdateCheckWindow::AfterShow);
}

void TUpdateCheckWindow::AfterShow()
{
    QCoreApplication::processEvents();  // paint the window before the fetch
    FChecking = true;
    try {
        FWebUpdate->CheckUpdate();
    } catch (const EInOutError& e) {
        // Cleared before the error box appears so that closing the window from then on is a real
        // close, not a Cancel.
        FChecking = false;
        TMessageBox::Show(this, TMsgKind::Error, e.Message());
    }
    FChecking = false;
    close();
}

// Closing while the information is being fetched ends the check quietly
// instead of leaving the user waiting for a slow server.
void TUpdateCheckWindow::btnCloseClick()
{
    if (FChecking)
        FWebUpdate->Cancel();
    else
        done(Rejected);
}

void TUpdateCheckWindow::closeEvent(QCloseEvent* event)
{
    if (FChecking) {
        FWebUpdate->Cancel();
        event->ignore();
        return;
    }
    TSuiteDialog::closeEvent(event);
}

void TUpdateCheckWindow::reject()
{
    if (FChecking)
        FWebUpdate->Cancel();
    else
        TSuiteDialog::reject();
}

void RunUpdateCheck(QWidget* AOwner, const QString& product)
{
    TUpdateCheckWindow form(AOwner);
    // An empty product keeps the information URL the TWebUpdate already has.
    if (!product.isEmpty())
        form.WebUpdate()->SetInfoUrl(DefaultUpdateInfoUrl(product));
    ExecModal(form);
}

}  // namespace updates
