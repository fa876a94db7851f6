#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>

class QTcpServer;
class QTcpSocket;

struct HttpRequest {
    QByteArray method;
    QByteArray target; // as sent: path and query
    QString path; // decoded path
    QUrlQuery query; // decoded query
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct HttpReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=UTF-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0; // answer after this long
    bool hang = false; // never answer (for time-out tests)
    int dripMs = 0; // send the head at once, then the body one byte every dripMs
    // Without a length the body would end only with the connection, which this server
    // never closes; claimedLength announces another length than the body's.
    bool sendLength = true;
    qint64 claimedLength = -1;

    static HttpReply json(int status, const QByteArray& body) { return {status, body}; }
    static HttpReply redirect(int status, const QByteArray& location)
    {
        HttpReply r = text(status, "moved", "text/plain");
        r.headers.append(qMakePair(QByteArray("Location"), location));
        return r;
    }
    static HttpReply text(int status, const QByteArray& body, const QByteArray& type = "text/html; charset=UTF-8")
    {
        HttpReply r{status, body};
        r.contentType = type;
        return r;
    }
};

// A loopback HTTP/1.1 server that tests script with replies. Each request is answered
// by the first route whose path prefix matches (routes added later win), else by the
// queue of replies for that route in order, else 404. Every request is recorded.
// Lives on the thread that creates it.
class HttpTestServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit HttpTestServer(QObject* parent = nullptr);
    ~HttpTestServer() override;

    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    quint16 port() const;

    // Answers every request whose path starts with prefix.
    void route(const QString& pathPrefix, Handler handler);
    // Answers the next requests under prefix with these replies, one each, in order;
    // once they are used up the route's handler (if any) answers.
    void enqueue(const QString& pathPrefix, const HttpReply& reply);

    QList<HttpRequest> requests() const { return m_requests; }
    int count(const QString& pathPrefix = QString()) const;
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived(const HttpRequest& request);

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const HttpRequest& request);
    static void send(QTcpSocket* socket, const HttpReply& reply);

    struct Route {
        QString prefix;
        Handler handler;
        QList<HttpReply> queue;
    };
    QTcpServer* m_server;
    QList<Route> m_routes;
    QList<HttpRequest> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};
