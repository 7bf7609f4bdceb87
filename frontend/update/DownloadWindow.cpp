/*
 * Modal progress window for one download, started once first shown as a TUrlDownload capped at
 * TWebUpdate::kMaxInstallerBytes. Progress reports rewrite the byte count; Finished records
 * success and, on success, the SHA-256, then ends the dialog Accepted or Rejected. The Abort
 * button, Escape and the close box all lead to btnAbortClick, which asks first. FAsking, FDone and
 * FClosed let a download that finishes during the question wait for the answer, and make the
 * dialog end once.
 */
#include "frontend/update/DownloadWindow.h"

#include "frontend/framework/MessageBox.h"
#include "frontend/update/MessageLayout.h"
#include "frontend/update/WebUpdate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace updates {

namespace {

// "%.0n": thousands separators of the user's locale, no decimals.
QString FormatCount(qint64 value)
{
    QLocale locale;
    // Clearing OmitGroupSeparator forces grouping even where the locale's options leave it out:
    // 1234567 shows as 1,234,567 in an English locale.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

}  // namespace

TDownloadWindow::TDownloadWindow(QWidget* AOwner, QUrl URL, QString FileName)
    : TSuiteDialog(AOwner), FURL(std::move(URL)), FFileName(std::move(FileName))
{
    setObjectName(QStringLiteral("DownloadForm"));
    setWindowTitle(QStringLiteral("Download File..."));
    setModal(true);

    btnAbort = new QPushButton(QStringLiteral("&Abort"), this);
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    btnAbort->setDefault(true);
    connect(btnAbort, &QPushButton::clicked, this, &TDownloadWindow::btnAbortClick);
    labMsg = BuildMessageLayout(this, btnAbort);
    labMsg->setWordWrap(true);
    labMsg->setMinimumWidth(420);

    UpdateProgress(0);
}

TDownloadWindow::~TDownloadWindow() = default;

bool TDownloadWindow::UpdateProgress(qint64 Progress)
{
    // The label is rich text, so the URL is escaped to show as plain text.
    labMsg->setText(QStringLiteral("Download file from %1 ...<BR><BR><B>%2 bytes downloaded</B>")
                        .arg(FURL.toDisplayString().toHtmlEscaped(), FormatCount(Progress)));
    return !FAbort;
}

void TDownloadWindow::showEvent(QShowEvent* event)
{
    TSuiteDialog::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    QTimer::singleShot(0, this, &TDownloadWindow::AfterShow);
}

void TDownloadWindow::AfterShow()
{
    auto* download = new TUrlDownload(FURL, FFileName, TWebUpdate::kMaxInstallerBytes, this);
    FDownload = download;
    // FDownload is a QPointer that turns null once the download object is deleted, hence the
    // checks before each use.
    connect(download, &TUrlDownload::Progress, this, [this](qint64 received) {
        if (!UpdateProgress(received) && FDownload)
            FDownload->Abort();
    });
    connect(download, &TUrlDownload::Finished, this, &TDownloadWindow::DownloadFinished);
    download->Start();
}

void TDownloadWindow::DownloadFinished(bool success)
{
    // An abort answered Yes turns even a completed download into a failure.
    FIsSuccess = success && !FAbort;
    if (FIsSuccess && FDownload)
        FSha256 = FDownload->Sha256();
    FDone = true;
    // While the abort question is open the window waits for its answer.
    if (!FAsking)
        CloseOnce();
}

void TDownloadWindow::CloseOnce()
{
    if (FClosed)
        return;
    FClosed = true;
    done(FIsSuccess ? Accepted : Rejected);
}

void TDownloadWindow::btnAbortClick()
{
    // The question runs its own modal loop; a second click, Escape or close during it is ignored,
    // as is a click after the download finished.
    if (FAsking || FDone)
        return;
    FAsking = true;
    const bool abort = TMessageBox::Show(this, TMsgKind::Information,
                                            QStringLiteral("Would you like to abort the download process?"),
                                            TMsgButton::Yes | TMsgButton::No) == TMsgAnswer::Yes;
    FAsking = false;
    if (abort) {
        FAbort = true;
        // A Yes given after a successful finish clears the result, so the dialog ends Rejected
        // with no hash.
        FIsSuccess = false;
        FSha256.clear();
        // Stopped now rather than at the next progress report, which a
        // stalled server might never send.
        if (FDownload)
            FDownload->Abort();
    }
    // If the download finished while the question was open the window closes now; otherwise it
    // waits for Finished.
    if (FDone)
        CloseOnce();
}

void TDownloadWindow::closeEvent(QCloseEvent* event)
{
    if (FDone) {
        event->accept();
        return;
    }
    event->ignore();
    btnAbortClick();
}

void TDownloadWindow::reject()
{
    if (FDone)
        TSuiteDialog::reject();
    else
        btnAbortClick();
}

}  // namespace updates
