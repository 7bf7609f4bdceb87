// One download of the update: an address fetched into a file, checked as it
// arrives, under the rule of which addresses the update may use.
#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace updates {

// Addresses the update may fetch: https, or plain http to a literal loopback
// address (127.0.0.0/8, ::1) for local servers.
bool IsSafeUpdateAddress(const QUrl& url);

// One GET of an address into a file, bypassing every cache. Redirects are
// followed only to addresses that pass IsSafeUpdateAddress. Finished() is
// emitted once.
class TUrlDownload : public QObject {
    Q_OBJECT
public:
    TUrlDownload(QUrl url, QString fileName, qint64 maxBytes, QObject* parent = nullptr);
    ~TUrlDownload() override;

    void Start();
    void Abort();
    bool IsFinished() const { return FFinished; }
    bool IsSuccess() const { return FSuccess; }
    qint64 BytesReceived() const { return FReceived; }
    // Lower-case hex SHA-256 of the bytes written, once successfully finished.
    QString Sha256() const { return FSuccess ? FDigest : QString(); }
    // Blocks (running a local event loop) until the download has ended.
    bool Wait();

    // Inactivity limit of one transfer in milliseconds.
    static constexpr int kTransferTimeoutMs = 60000;

signals:
    void Progress(qint64 bytesReceived);
    void Finished(bool success);

private:
    void OnReadyRead();
    void OnFinished();
    void Finish(bool success);

    QUrl FURL;
    QString FFileName;
    qint64 FMaxBytes;
    qint64 FReceived = 0;
    bool FFinished = false;
    bool FSuccess = false;
    bool FFailed = false;
    QFile FFile;
    QCryptographicHash FHash{QCryptographicHash::Sha256};
    QString FDigest;
    QNetworkAccessManager* FManager;  // child of this
    QPointer<QNetworkReply> FReply;
};

}  // namespace updates
