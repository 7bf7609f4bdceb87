// Figures of the installer download: throughput from a local server through
// the download window, how long the window's event loop waits at most while
// the data comes in (the Abort button's responsiveness), the number of
// progress updates; the installer's SHA-256 is computed while it arrives.
#include "frontend/update/DownloadWindow.h"
#include "frontend/update/WebUpdate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Serves `size` bytes to every GET, feeding the socket as it drains.
class BulkServer : public QObject {
public:
    // Listens on a port the system picks; each connection gets its own remaining-byte counter, -1
    // until the first readyRead, which discards the request, sends a header with Content-Length
    // FSize and starts feeding.
    explicit BulkServer(qint64 size) : FSize(size), FBlock(1 << 20, 'x')
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                auto left = std::make_shared<qint64>(-1);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, left] {
                    socket->readAll();
                    // Later reads on the same connection are drained and ignored, so a response is
                    // sent only once.
                    if (*left >= 0)
                        return;
                    *left = FSize;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(FSize) +
                                  "\r\nConnection: close\r\n\r\n");
                    Feed(socket, left);
                });
                // Each drained write lets Feed queue more, so the body flows at the pace the
                // client reads it.
                connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, left] { Feed(socket, left); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl Url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/setup.deb").arg(FServer.serverPort())); }

private:
    // Queues 1 MiB blocks while less than 4 MiB is pending (from empty, four writes bring it to 4
    // MiB), then waits for bytesWritten; it disconnects once every byte is counted out and
    // written.
    void Feed(QTcpSocket* socket, const std::shared_ptr<qint64>& left)
    {
        while (*left > 0 && socket->bytesToWrite() < 4 * FBlock.size()) {
            const qint64 n = qMin<qint64>(*left, FBlock.size());
            socket->write(FBlock.constData(), n);
            *left -= n;
        }
        if (*left == 0 && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    }

    QTcpServer FServer;
    qint64 FSize;
    QByteArray FBlock;
};

void Measure(qint64 size, const QString& folder)
{
    BulkServer server(size);
    const QString target = folder + QStringLiteral("/setup.deb");
    updates::TDownloadWindow form(nullptr, server.Url(), target);

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 maxGap = 0;
    int labelChanges = 0;
    QString lastLabel;
    QTimer ticker;
    // Every 5 ms tick records the longest gap since the previous tick (the first gap measured from
    // the start) and counts label texts that differ from the last one seen, so changes between two
    // ticks are missed.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        maxGap = qMax(maxGap, now - lastTick);
        lastTick = now;
        if (form.labMsg->text() != lastLabel) {
            lastLabel = form.labMsg->text();
            ++labelChanges;
        }
    });
    // Processor time too: the machine may be shared, that figure less so.
    const std::clock_t cpuStart = std::clock();
    clock.start();
    ticker.start(5);
    // exec runs the window's own event loop until the window closes, and the ticker is served from
    // inside that loop.
    form.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    // std::clock gives processor time of the whole process, all threads together.
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    ticker.stop();

    // The download counts as complete only if the window reports success, the file has exactly
    // size bytes and the digest has 64 characters; the file is then removed so the next size
    // starts fresh.
    const qint64 got = QFile(target).size();
    const QString digest = form.Sha256();
    QFile::remove(target);

    const double mib = size / 1048576.0;
    std::printf("download %5.0f MiB with SHA-256: %s, %.2f s wall, %.2f s processor, %6.1f MiB/s, "
                "longest event-loop wait %lld ms, %d label updates seen\n",
                mib, form.IsSuccess() && got == size && digest.size() == 64 ? "complete" : "FAILED", seconds,
                cpuSeconds, mib / seconds, static_cast<long long>(maxGap), labelChanges);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    // Sizes of 16, 128 and 512 MiB are shifted to bytes, e.g. 16 << 20 = 16777216.
    for (const qint64 mib : {16, 128, 512})
        Measure(mib << 20, folder.path());
    return 0;
}
