// A small HTTP/1.1 server on 127.0.0.1 for the update tests: fixed answers
// per path, optionally sent slowly or left hanging, and a record of every
// request.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    struct Route {
        int status = 200;
        QByteArray body{};
        QByteArray location{};  // for redirects
        int chunkSize = 0;    // 0: the whole body at once
        int chunkDelayMs = 0;
        bool hangAfterHeaders = false;
    };
    struct Request {
        QString path;
        QMap<QByteArray, QByteArray> headers;  // lower-case names
    };

    explicit LocalHttpServer(QObject* parent = nullptr);
    bool Listen();
    QUrl Url(const QString& path) const;
    void SetRoute(const QString& path, Route route) { FRoutes[path] = std::move(route); }
    void SetBody(const QString& path, const QByteArray& body) { FRoutes[path] = Route{.body = body}; }
    const QList<Request>& Requests() const { return FRequests; }
    int RequestCount(const QString& path) const;
    // Body bytes written for a path, over all its requests.
    qint64 BytesSent(const QString& path) const { return FSent.value(path); }

private:
    void Serve(class QTcpSocket* socket);

    QTcpServer FServer;
    QMap<QString, Route> FRoutes;
    QList<Request> FRequests;
    QMap<QString, qint64> FSent;
};
