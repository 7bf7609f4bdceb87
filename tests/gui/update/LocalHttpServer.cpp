/*
 * Accepts connections on the loopback address, reads one request per connection up to the blank
 * line, records its path and lower-cased headers, and answers from the route table keyed by path,
 * or with 404 when no route is set. The newConnection handler buffers the bytes of each socket and
 * calls Serve once the end of the header is seen. Serve then writes the head, followed by the body
 * all at once, in timer-paced chunks, or not at all when the route hangs. Body bytes written are
 * summed per path, so tests can see how far a transfer got before the client stopped it.
 */
#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent)
{
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = FServer.nextPendingConnection()) {
            // With the server as parent, a socket lives until its disconnect triggers deleteLater,
            // and any socket still open is deleted along with the server.
            socket->setParent(this);
            // Shared so the readyRead lambda keeps one buffer across calls, because a request may
            // arrive spread over several reads.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                if (buffer->contains("\r\n\r\n"))
                    return;  // one request per connection
                buffer->append(socket->readAll());
                if (!buffer->contains("\r\n\r\n"))
                    return;
                // Stored on the socket because Serve takes only the socket.
                socket->setProperty("request", *buffer);
                Serve(socket);
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool LocalHttpServer::Listen()
{
    // Port 0 lets the system pick a free port, which Url reads back through serverPort().
    return FServer.listen(QHostAddress::LocalHost, 0);
}

QUrl LocalHttpServer::Url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(FServer.serverPort()).arg(path));
}

int LocalHttpServer::RequestCount(const QString& path) const
{
    int n = 0;
    for (const Request& r : FRequests)
        n += r.path == path;
    return n;
}

void LocalHttpServer::Serve(QTcpSocket* socket)
{
    const QList<QByteArray> lines = socket->property("request").toByteArray().split('\n');
    Request request;
    // For "GET /a HTTP/1.1" the second space-separated word, "/a", becomes the path; if that word
    // is missing, value() gives an empty path.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.path = QString::fromLatin1(first.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    FRequests.append(request);

    // Unknown paths get 404 with the body "not found"; the reason phrase after the code is always
    // the fixed "X".
    const Route route = FRoutes.value(request.path, Route{.status = 404, .body = "not found"});
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n";
    if (!route.location.isEmpty())
        head += "Location: " + route.location + "\r\n";
    head += "Content-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(route.body.size()) +
            "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    // The head promises Content-Length, but no body follows and the connection stays open, so the
    // client waits until it gives up or closes.
    if (route.hangAfterHeaders)
        return;
    const QString path = request.path;
    if (route.chunkSize <= 0) {
        socket->write(route.body);
        FSent[path] += route.body.size();
        socket->disconnectFromHost();
        return;
    }
    // The timer is a child of the socket, so it is deleted with it; the guard and the state check
    // stop it earlier once the peer has gone.
    auto* timer = new QTimer(socket);
    auto offset = std::make_shared<qsizetype>(0);
    QPointer<QTcpSocket> guard(socket);
    connect(timer, &QTimer::timeout, this, [this, guard, timer, offset, route, path] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        const QByteArray chunk = route.body.mid(*offset, route.chunkSize);
        guard->write(chunk);
        FSent[path] += chunk.size();
        *offset += chunk.size();
        if (*offset >= route.body.size()) {
            timer->stop();
            guard->disconnectFromHost();
        }
    });
    // Example: 320 KiB in 32 KiB chunks every 15 ms takes ten timeouts, about 150 ms in all.
    timer->start(route.chunkDelayMs);
}
