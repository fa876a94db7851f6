#include "Http.h"

#include "Log.h"

#include <QCoro/QCoroNetworkReply>

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

namespace http {

namespace {

struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

// What the watchers of one exchange saw. Shared with their slots, which may run after
// the coroutine that started them has returned.
struct Watch {
    std::optional<Reply::Kind> stopped; // why we cut the exchange short
    QByteArray body;
};

int portOf(const QUrl& url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) ? 80 : 443);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

QString originOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

// A status line arrived and the exchange was not cut short by the network layer (codes
// up to UnknownProxyError are connection, proxy and time-out failures; the ones above are
// HTTP answers with an error status).
bool isHttpAnswer(const QNetworkReply& reply)
{
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const auto err = reply.error();
    return err == QNetworkReply::NoError || err > QNetworkReply::UnknownProxyError;
}

// Qt names the address in some of its error texts; the query may hold the user's text.
QString withoutQuery(QString text, const QUrl& url)
{
    const QString bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
    for (const QString& form : {url.toString(), url.toDisplayString(), QString::fromUtf8(url.toEncoded())})
        text.replace(form, bare);
    return text;
}

// Takes what fits under the cap, and one byte more to tell an exact fit from an overflow.
void take(QNetworkReply& reply, Watch& watch)
{
    const qint64 room = maxReplyBytes + 1 - watch.body.size();
    if (room > 0)
        watch.body += reply.read(room);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request and its reply, no redirect followed: a 3xx comes back as an answer, with
// its Location in detail.
QCoro::Task<Reply> once(QNetworkAccessManager& network, QNetworkRequest request, Method method, QByteArray body,
    std::chrono::milliseconds deadline)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* raw = method == Method::Post ? network.post(request, body) : network.get(request);
    std::unique_ptr<QNetworkReply, DeleteLater> owner(raw);
    auto watch = std::make_shared<Watch>();

    // abort() finishes the reply at once, which resumes this coroutine before abort()
    // returns: whatever a slot records must be recorded before it stops the exchange.
    const auto stop = [raw, watch](Reply::Kind why) {
        if (watch->stopped || !raw->isRunning())
            return;
        watch->stopped = why;
        raw->abort();
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, stop] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxReplyBytes)
            stop(Reply::Kind::TooLarge);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, watch, stop] {
        take(*raw, *watch);
        if (watch->body.size() > maxReplyBytes)
            stop(Reply::Kind::TooLarge);
    });
    QTimer::singleShot(deadline, Qt::PreciseTimer, raw, [stop] { stop(Reply::Kind::TimedOut); });

    co_await raw;

    Reply out;
    if (watch->stopped) {
        out.kind = *watch->stopped;
        co_return out;
    }
    if (!isHttpAnswer(*raw)) {
        out.kind = Reply::Kind::Unreachable;
        out.detail = withoutQuery(raw->errorString(), request.url());
        co_return out;
    }
    take(*raw, *watch);
    if (watch->body.size() > maxReplyBytes) {
        out.kind = Reply::Kind::TooLarge;
        co_return out;
    }
    out.kind = Reply::Kind::Answered;
    out.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = std::move(watch->body);
    out.retryAfter = raw->rawHeader("retry-after");
    if (isRedirect(out.status))
        out.detail = QString::fromUtf8(raw->rawHeader("location"));
    co_return out;
}

} // namespace

QString Reply::kindName() const
{
    switch (kind) {
    case Kind::Answered:
        return QStringLiteral("answered");
    case Kind::RedirectRefused:
        return QStringLiteral("redirect");
    case Kind::TimedOut:
        return QStringLiteral("timeout");
    case Kind::TooLarge:
        return QStringLiteral("too-large");
    case Kind::Unreachable:
        break;
    }
    return QStringLiteral("unreachable");
}

QString Reply::reason() const
{
    switch (kind) {
    case Kind::Answered:
        return QStringLiteral("HTTP %1").arg(status);
    case Kind::RedirectRefused:
        return QStringLiteral("HTTP %1 redirect to another origin (%2) not followed").arg(status).arg(detail);
    case Kind::TimedOut:
        return QStringLiteral("no whole reply within %1").arg(detail);
    case Kind::TooLarge:
        return QStringLiteral("reply larger than %1 MB, cut off").arg(maxReplyBytes / (1024 * 1024));
    case Kind::Unreachable:
        break;
    }
    return QStringLiteral("no answer: %1").arg(detail);
}

QCoro::Task<Reply> send(QNetworkAccessManager& network, QNetworkRequest request, Method method, QByteArray body,
    std::chrono::milliseconds deadline)
{
    // Redirects are followed here rather than by Qt: its own policies either follow any
    // origin or end a refused one as a bare network error, and on a loaded machine about
    // half of the same-origin POST redirects it followed itself (user-verified) ended in
    // UnknownNetworkError after the new reply's head had arrived. Each hop is a reply of
    // its own, and all of them share the one deadline.
    constexpr int maxHops = 5;
    const QUrl origin = request.url();
    const QDeadlineTimer until(deadline, Qt::PreciseTimer);
    for (int hop = 0;; ++hop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until.remainingTimeAsDuration());
        Reply reply{Reply::Kind::TimedOut};
        if (left.count() > 0) {
            // Started as a statement of its own, then awaited (g++ 12 and temporaries in co_await).
            QCoro::Task<Reply> pending = once(network, request, method, body, left);
            reply = co_await std::move(pending);
        }
        if (reply.kind == Reply::Kind::TimedOut)
            reply.detail = QStringLiteral("%1 ms").arg(deadline.count());
        if (reply.kind != Reply::Kind::Answered || !isRedirect(reply.status) || reply.detail.isEmpty()) {
            if (reply.kind == Reply::Kind::Answered)
                reply.detail.clear();
            co_return reply;
        }
        const QUrl target = request.url().resolved(QUrl(reply.detail));
        if (!sameOrigin(origin, target)) {
            reply.kind = Reply::Kind::RedirectRefused;
            reply.body.clear();
            reply.detail = originOf(target);
            co_return reply;
        }
        if (hop == maxHops) {
            co_return Reply{Reply::Kind::Unreachable, 0, {}, {}, QStringLiteral("more than %1 redirects").arg(maxHops)};
        }
        // As browsers do: 307 and 308 repeat the request as it was, the others fetch the
        // new place with a plain GET.
        if (reply.status != 307 && reply.status != 308 && method == Method::Post) {
            method = Method::Get;
            body.clear();
        }
        request.setUrl(target);
    }
}

void warn(LogThrottle& throttle, const QString& kind, const QString& text)
{
    const std::optional<int> held = throttle.admit(kind);
    if (!held)
        return;
    if (*held > 0)
        qCWarning(lcTranslation).noquote() << text << QStringLiteral("(and %1 more like it)").arg(*held);
    else
        qCWarning(lcTranslation).noquote() << text;
}

} // namespace http
