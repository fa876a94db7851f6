#pragma once

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <chrono>

class LogThrottle;
class QNetworkAccessManager;

// The one way the translation engines talk HTTP. Every exchange has a wall-clock
// deadline, a size cap and a redirect rule of its own, whatever the manager it goes
// through, so no engine can be held, flooded or led elsewhere by a server.
namespace http {

// Translations and model lists are a few kilobytes; anything past this is not one.
inline constexpr qint64 maxReplyBytes = 4 * 1024 * 1024;

enum class Method { Get, Post };

struct Reply {
    enum class Kind {
        Answered, // a whole HTTP reply, whatever its status
        RedirectRefused, // a redirect to another origin, not followed; status holds its 3xx
        TimedOut, // the deadline passed before the whole reply was in
        TooLarge, // the reply announced or carried more than maxReplyBytes
        Unreachable, // no HTTP answer: refused, reset, unknown host, TLS failure, …
    };

    Kind kind = Kind::Unreachable;
    int status = 0; // the HTTP status when there is one, else 0
    QByteArray body; // Answered only
    QByteArray retryAfter; // the retry-after header as sent
    QString detail; // the network error, the refused origin, or the deadline

    // A status line arrived, so status is the server's (a refused redirect included).
    bool hasStatus() const { return kind == Kind::Answered || kind == Kind::RedirectRefused; }
    // One word per kind, to throttle the log by.
    QString kindName() const;
    // Why the exchange gave no usable answer, for the log. Holds no header and no query,
    // so neither a key nor the user's text ever reaches it.
    QString reason() const;
};

// Sends one request and waits for the whole reply, at most deadline from now (Qt's own
// transfer time-out only times silence: a server that sends one byte a second would
// hold a request for minutes). Redirects are followed only within the request's origin
// (scheme, host and port), so headers that carry a key never travel to another server.
// The reply is cut off as soon as it announces or delivers more than maxReplyBytes.
QCoro::Task<Reply> send(QNetworkAccessManager& network, QNetworkRequest request, Method method, QByteArray body,
    std::chrono::milliseconds deadline);

// One warning on the translation channel, at most one per kind and interval of the
// throttle; the count of those held back rides on the next one written.
void warn(LogThrottle& throttle, const QString& kind, const QString& text);

} // namespace http
