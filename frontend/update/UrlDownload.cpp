/*
 * Fetches one address into a file with Qt networking, refusing any start address or redirect
 * target that fails IsSafeUpdateAddress, capping the size and hashing each chunk with SHA-256 as
 * it is written. Start opens the file and sends the GET. Incoming data flows through OnReadyRead,
 * and the reply's finished signal reaches OnFinished, which settles the outcome. Finish is the
 * single end point: it closes the file, records success and the digest, and emits Finished.
 * FFinished guards Finish, so later calls do nothing. Wait blocks in a local event loop until that
 * point.
 */
#include "frontend/update/UrlDownload.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace updates {

namespace {

void ApplyCacheBypass(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
}

}  // namespace

bool IsSafeUpdateAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    QHostAddress address;
    return address.setAddress(url.host()) && address.isLoopback();
}

// --- TUrlDownload ---------------------------------------------------------

TUrlDownload::TUrlDownload(QUrl url, QString fileName, qint64 maxBytes, QObject* parent)
    : QObject(parent), FURL(std::move(url)), FFileName(std::move(fileName)), FMaxBytes(maxBytes),
      FManager(new QNetworkAccessManager(this))
{
    FManager->setCache(nullptr);
}

TUrlDownload::~TUrlDownload()
{
    if (FReply) {
        // Disconnecting first keeps abort() from calling back into this object's slots and lambdas
        // while it is being destroyed.
        FReply->disconnect(this);
        FReply->abort();
    }
}

void TUrlDownload::Start()
{
    if (!IsSafeUpdateAddress(FURL)) {
        Finish(false);
        return;
    }
    FFile.setFileName(FFileName);
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Finish(false);
        return;
    }
    QNetworkRequest request(FURL);
    ApplyCacheBypass(request);
    // With the user-verified policy, a redirect is followed only when redirectAllowed is emitted.
    // The lambda below emits it for safe targets and aborts for any other.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    FReply = FManager->get(request);
    connect(FReply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        if (IsSafeUpdateAddress(target))
            emit FReply->redirectAllowed();
        else
            Abort();
    });
    connect(FReply, &QNetworkReply::readyRead, this, &TUrlDownload::OnReadyRead);
    connect(FReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (!FFinished)
            emit Progress(received);
    });
    connect(FReply, &QNetworkReply::finished, this, &TUrlDownload::OnFinished);
}

void TUrlDownload::Abort()
{
    FFailed = true;
    if (FReply && !FFinished)
        FReply->abort();
}

bool TUrlDownload::Wait()
{
    if (!FFinished) {
        QEventLoop loop;
        connect(this, &TUrlDownload::Finished, &loop, &QEventLoop::quit);
        if (!FFinished)
            loop.exec();
    }
    return FSuccess;
}

void TUrlDownload::OnReadyRead()
{
    if (!FReply || FFailed)
        return;
    const QByteArray chunk = FReply->readAll();
    FReceived += chunk.size();
    // The cap is checked before writing. With a cap of 100, a 60-byte chunk after 50 bytes brings
    // the total to 110, so it is not written and the download aborts. A short write aborts too.
    if (FReceived > FMaxBytes || FFile.write(chunk) != chunk.size()) {
        Abort();
        return;
    }
    // Hashed as it is written, so that a large installer is not read again.
    FHash.addData(chunk);
}

void TUrlDownload::OnFinished()
{
    if (!FReply)
        return;
    if (!FFailed && FReply->bytesAvailable() > 0)
        OnReadyRead();
    const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = !FFailed && FReply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    FReply->deleteLater();
    FReply = nullptr;
    Finish(ok && FFile.flush());
}

void TUrlDownload::Finish(bool success)
{
    if (FFinished)
        return;
    FFile.close();
    FFinished = true;
    FSuccess = success;
    if (success)
        FDigest = QString::fromLatin1(FHash.result().toHex());
    emit Finished(success);
}

}  // namespace updates
