// Progress window of the installer download, with abort.
#pragma once

#include "frontend/framework/SuiteDialog.h"
#include <QPointer>
#include <QUrl>

class QLabel;
class QPushButton;

namespace updates {

class TUrlDownload;

class TDownloadWindow : public TSuiteDialog {
    Q_OBJECT
public:
    TDownloadWindow(QWidget* AOwner, QUrl URL, QString FileName);
    ~TDownloadWindow() override;

    // Shows the byte count; false once an abort has been requested.
    bool UpdateProgress(qint64 Progress);
    bool IsSuccess() const { return FIsSuccess; }
    bool IsAborted() const { return FAbort; }
    // SHA-256 of the saved file (hex), empty unless the download succeeded.
    QString Sha256() const { return FSha256; }

    void btnAbortClick();

    QLabel* labMsg;
    QPushButton* btnAbort;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;  // Escape asks like the Abort button

private:
    void AfterShow();
    void DownloadFinished(bool success);
    void CloseOnce();

    QUrl FURL;
    QString FFileName;
    bool FAbort = false;
    bool FIsSuccess = false;
    QString FSha256;
    bool FShown = false;
    bool FAsking = false;
    bool FDone = false;
    bool FClosed = false;
    QPointer<TUrlDownload> FDownload;
};

}  // namespace updates
