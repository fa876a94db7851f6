#pragma once

// What the fuzz targets share: the application object, a network that answers every
// request with what the input chose without opening a socket, a way to run a coroutine
// to its end, and the translation core script with a log that keeps nothing.

#include "AIShared.h"
#include "Clock.h"
#include "LogSink.h"
#include "ScriptHost.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace fuzz {

// Every target runs in a process with an application object, as the program does.
inline void startApplication()
{
    static int argc = 1;
    static char name[] = "sabrevane-fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// A finding the sanitizers cannot see (a wrong result rather than a bad access).
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Reads the input front to back.
class Input {
public:
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool empty() const { return m_pos >= m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // The bytes up to the next `end` byte (which is skipped), at most `max` of them.
    QByteArray until(char end, size_t max = 4096)
    {
        QByteArray out;
        while (m_pos < m_size && out.size() < static_cast<qsizetype>(max)) {
            const char c = static_cast<char>(m_data[m_pos++]);
            if (c == end)
                break;
            out.append(c);
        }
        return out;
    }
    QByteArray rest()
    {
        const QByteArray out(reinterpret_cast<const char*>(m_data + m_pos), static_cast<qsizetype>(m_size - m_pos));
        m_pos = m_size;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// One HTTP answer: the status, the retry-after header (empty for none) and the body.
struct Canned {
    int status = 200;
    QByteArray retryAfter;
    QByteArray body;

    // Byte 0 picks the status, the bytes up to the first newline are the retry-after
    // header, the rest is the body.
    static Canned from(Input& in)
    {
        static const int statuses[] = {200, 200, 200, 400, 401, 402, 403, 404, 429, 429, 500, 503, 301, 204};
        Canned c;
        c.status = statuses[in.byte() % (sizeof statuses / sizeof statuses[0])];
        c.retryAfter = in.until('\n', 64);
        c.body = in.rest();
        return c;
    }
};

class CannedReply final : public QNetworkReply {
public:
    CannedReply(
        QNetworkAccessManager::Operation op, const QNetworkRequest& request, const Canned& canned, QObject* parent)
        : QNetworkReply(parent)
        , m_body(canned.body)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, canned.status);
        if (!canned.retryAfter.isEmpty())
            setRawHeader("retry-after", canned.retryAfter);
        setHeader(QNetworkRequest::ContentLengthHeader, m_body.size());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isFinished())
                    return;
                Q_EMIT metaDataChanged();
                if (!isFinished() && !m_body.isEmpty())
                    Q_EMIT readyRead();
                if (isFinished())
                    return;
                setFinished(true);
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override
    {
        if (isFinished())
            return;
        m_pos = m_body.size();
        setError(OperationCanceledError, QStringLiteral("aborted"));
        setFinished(true);
        Q_EMIT errorOccurred(OperationCanceledError);
        Q_EMIT finished();
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_body.size() - m_pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_body.size() - m_pos);
        if (n <= 0)
            return isFinished() ? -1 : 0;
        std::memcpy(data, m_body.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_pos = 0;
};

// Answers every request with the same canned reply.
class CannedNetwork final : public QNetworkAccessManager {
public:
    explicit CannedNetwork(Canned canned)
        : m_canned(std::move(canned))
    {
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice*) override
    {
        return new CannedReply(op, request, m_canned, this);
    }

private:
    Canned m_canned;
};

// Runs a task to its end on this thread's event loop. The canned network answers at
// once, so a task that does not end here is a finding.
template <typename T> std::optional<T> run(QCoro::Task<T> task)
{
    std::optional<T> out;
    bool done = false;
    QEventLoop loop;
    auto driver = [](QCoro::Task<T> t, std::optional<T>* result, bool* finished, QEventLoop* l) -> QCoro::Task<> {
        result->emplace(co_await std::move(t));
        *finished = true;
        l->quit();
    };
    QCoro::Task<> driving = driver(std::move(task), &out, &done, &loop);
    if (!done) {
        QTimer::singleShot(20000, &loop, [] { fail("a request never ended"); });
        loop.exec();
    }
    return out;
}

class DiscardSink final : public LogSink {
public:
    void log(const QString&) override { }
};

// The real translation core script, loaded once per process.
inline ScriptHost& coreScript()
{
    static DiscardSink log;
    static ScriptHost host({QStringLiteral(SABREVANE_SCRIPT)}, ScriptHost::defaultBoundMs, log);
    return host;
}

// The application with the translation core script loaded, so the targets that use it
// reach the real checks rather than a missing script's fallbacks.
inline void startWithScript()
{
    startApplication();
    if (!coreScript().js())
        fail("the translation core script did not load");
}

// What an AI engine needs: the canned network and the clock, a fixed key, content type
// and host, and the real script.
inline AIEngineDeps aiDeps(
    QNetworkAccessManager& nam, const Clock& clock, const QString& key, const QString& content, const QString& host)
{
    AIEngineDeps deps;
    deps.nam = &nam;
    deps.clock = &clock;
    deps.key = [key] { return std::optional<QString>(key); };
    deps.content = [content] { return content; };
    deps.call = [](const QString& fn, const QStringList& args) { return coreScript().call(fn, args); };
    deps.host = [host] { return host; };
    return deps;
}

} // namespace fuzz
