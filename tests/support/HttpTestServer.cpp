/*
 * Accepts loopback connections, cuts the incoming bytes into HTTP requests, records each one and
 * writes back the reply its routes select. Bytes flow from onConnection to onReadable, which calls
 * answer for each complete request, and answer passes the chosen reply to send at once or after a
 * delay. All of it runs from the event loop of the owning thread, so a test that blocks that
 * thread gets no answers meanwhile.
 */
#include "HttpTestServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

HttpTestServer::HttpTestServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port, so test programs running side by side don't
    // collide; port() tells which one it was.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &HttpTestServer::onConnection);
}

// The listener and the accepted sockets are children of this object, so QObject deletes them.
HttpTestServer::~HttpTestServer() = default;

// Has no trailing slash, so callers can append a path that starts with one.
QString HttpTestServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

quint16 HttpTestServer::port() const { return m_server->serverPort(); }

// Setting a known prefix again swaps only the handler: the route keeps its queued replies and its
// place in the order. Only a new prefix goes to the end, where it is tried first.
void HttpTestServer::route(const QString& pathPrefix, Handler handler)
{
    for (Route& r : m_routes) {
        if (r.prefix == pathPrefix) {
            r.handler = std::move(handler);
            return;
        }
    }
    m_routes.append({pathPrefix, std::move(handler), {}});
}

void HttpTestServer::enqueue(const QString& pathPrefix, const HttpReply& reply)
{
    for (Route& r : m_routes) {
        if (r.prefix == pathPrefix) {
            r.queue.append(reply);
            return;
        }
    }
    // A route made here has no handler. Once its queue is used up, requests fall through to
    // earlier routes that match, and to 404 after those.
    m_routes.append({pathPrefix, nullptr, {reply}});
}

// An empty prefix counts every request. The match is on plain text, so "/v1" also counts "/v10".
int HttpTestServer::count(const QString& pathPrefix) const
{
    int n = 0;
    for (const HttpRequest& r : m_requests)
        n += r.path.startsWith(pathPrefix) ? 1 : 0;
    return n;
}

void HttpTestServer::onConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // The buffer is keyed by the socket's address, so it must go before that address can be
        // reused. Deletion is deferred because the socket is still emitting its signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpTestServer::onReadable(QTcpSocket* socket)
{
    QByteArray& buf = m_buffers[socket];
    buf += socket->readAll();
    // TCP may deliver half a request or several at once. Incomplete input stays in the buffer for
    // the next readyRead, and the loop goes on until no whole request is left.
    for (;;) {
        const qsizetype headerEnd = buf.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
        HttpRequest req;
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        req.method = start.value(0);
        req.target = start.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Names are lowered so HttpRequest::header can find them in any case; a repeated name
            // keeps its last value.
            if (colon > 0)
                req.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const qsizetype length = req.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's bytes. With the head ending at 80 and a length of 20, the
        // request is whole at 104 bytes.
        if (buf.size() < headerEnd + 4 + length)
            return;
        req.body = buf.mid(headerEnd + 4, length);
        buf.remove(0, headerEnd + 4 + length);

        const QUrl url(QString::fromLatin1(req.target));
        req.path = url.path();
        req.query = QUrlQuery(url);
        // Recorded and announced before a reply is chosen, so hung and 404 requests count too, and
        // a directly connected slot can still enqueue the reply to this very request.
        m_requests.append(req);
        Q_EMIT requestReceived(req);
        answer(socket, req);
    }
}

void HttpTestServer::answer(QTcpSocket* socket, const HttpRequest& request)
{
    HttpReply reply = HttpReply::text(404, "not found", "text/plain");
    // Later routes are more specific by convention, so they are tried first.
    for (qsizetype i = m_routes.size() - 1; i >= 0; --i) {
        Route& r = m_routes[i];
        if (!request.path.startsWith(r.prefix))
            continue;
        // Queued replies go before the handler, each used once.
        if (!r.queue.isEmpty()) {
            reply = r.queue.takeFirst();
            break;
        }
        if (r.handler) {
            reply = r.handler(request);
            break;
        }
    }
    if (reply.hang)
        return;
    if (reply.delayMs > 0) {
        // The client may hang up during the delay, which deletes the socket; the guard then turns
        // null and nothing is sent.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, this, [guard, reply] {
            if (guard)
                send(guard, reply);
        });
        return;
    }
    send(socket, reply);
}

void HttpTestServer::send(QTcpSocket* socket, const HttpReply& reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    if (reply.sendLength) {
        // Any claimed length from 0 up replaces the real one, which lets a test announce more or
        // fewer bytes than it sends.
        const qint64 length = reply.claimedLength >= 0 ? reply.claimedLength : reply.body.size();
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += reply.sendLength ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (reply.dripMs <= 0) {
        socket->write(out + reply.body);
        return;
    }
    socket->write(out);
    // Owned by the socket: the drip stops when the client hangs up.
    auto* drip = new QTimer(socket);
    // The body is copied into the timer's function because the reply is gone by the time it runs.
    // With 3 bytes and dripMs 100 they leave at about 100, 200 and 300 ms, and the next tick stops
    // the timer.
    QObject::connect(drip, &QTimer::timeout, socket, [socket, drip, body = reply.body, at = qsizetype(0)]() mutable {
        if (at >= body.size()) {
            drip->stop();
            return;
        }
        socket->write(body.mid(at++, 1));
    });
    drip->start(reply.dripMs);
}
