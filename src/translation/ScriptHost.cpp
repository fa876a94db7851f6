#include "ScriptHost.h"

#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJSValue>
#include <QStringDecoder>

#include <chrono>

// Interrupts the engine when a guarded call outlives its bound. One thread per host,
// idle on a condition variable between calls. Each arm starts a new stretch: the thread
// waits for the stretch it saw to end or be replaced, so an interrupt never leaves it
// deaf to the next call.
class ScriptHost::Watchdog {
public:
    Watchdog()
        : m_thread([this] { loop(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void arm(QJSEngine* engine, int boundMs)
    {
        {
            std::lock_guard lock(m_mutex);
            m_engine = engine;
            m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
            m_armed = true;
            m_fired = false;
            ++m_stretch;
        }
        m_wake.notify_all();
    }

    // Ends the guarded stretch; true when the watchdog had to interrupt it.
    bool disarm()
    {
        bool fired = false;
        {
            std::lock_guard lock(m_mutex);
            m_armed = false;
            fired = m_fired;
        }
        m_wake.notify_all();
        return fired;
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            if (!m_armed) {
                m_wake.wait(lock);
                continue;
            }
            const quint64 stretch = m_stretch;
            const auto deadline = m_deadline;
            // Wakes early when the stretch ends, is replaced, or the host goes away.
            if (m_wake.wait_until(lock, deadline, [&] { return m_quit || !m_armed || m_stretch != stretch; }))
                continue;
            m_fired = true;
            m_engine->setInterrupted(true);
            m_wake.wait(lock, [&] { return m_quit || !m_armed || m_stretch != stretch; });
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    QJSEngine* m_engine = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
    quint64 m_stretch = 0;
    bool m_armed = false;
    bool m_fired = false;
    bool m_quit = false;
    std::thread m_thread;
};

namespace {

// Calls f with the arguments inside try/catch: a throw of something that is not an Error
// would otherwise come back from QJSValue::call as an ordinary value.
const char* const kInvoke = R"JS((function (f, args) {
    try {
        return { ok: true, value: f.apply(null, args) };
    } catch (e) {
        var text = "";
        try { text = (e === undefined || e === null) ? "" : String(e); } catch (inner) { text = ""; }
        return { ok: false, error: text };
    }
}))JS";

std::optional<QString> readUtf8(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    return text;
}

} // namespace

ScriptHost::ScriptHost(QStringList candidates, int boundMs, LogSink& log)
    : m_candidates(std::move(candidates))
    , m_boundMs(boundMs)
    , m_log(log)
{
}

ScriptHost::~ScriptHost()
{
    // The watchdog may still point at the engine: stop it first.
    m_watchdog.reset();
    m_invoke.reset();
    m_engine.reset();
}

QStringList ScriptHost::defaultCandidates()
{
    const QString name = QStringLiteral("translate-core.js");
    QStringList out;
    out << QStringLiteral(SABREVANE_DATA_DIR) + QLatin1Char('/') + name;
    if (QCoreApplication::instance()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        // A relocated installation keeps its data beside its bin folder.
        out << QDir::cleanPath(exeDir + QStringLiteral("/../share/sabrevane/") + name);
        out << exeDir + QLatin1Char('/') + name;
    }
    out << QDir::currentPath() + QLatin1Char('/') + name;
    out.removeDuplicates();
    return out;
}

template <typename Fn> bool ScriptHost::guarded(Fn&& fn)
{
    m_watchdog->arm(m_engine.get(), m_boundMs);
    fn();
    const bool fired = m_watchdog->disarm();
    m_engine->setInterrupted(false);
    return fired;
}

void ScriptHost::report(const QString& exceptionText)
{
    m_log.log(QStringLiteral("translate-core.js: ") + (exceptionText.isEmpty() ? QStringLiteral("?") : exceptionText));
}

QJSEngine* ScriptHost::js()
{
    if (m_engine)
        return m_engine.get();
    if (m_tried)
        return nullptr;
    m_tried = true;

    QString path;
    for (const QString& candidate : m_candidates) {
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    // Loaded once per host, so each of these is written once.
    if (path.isEmpty()) {
        qCWarning(lcTranslation).noquote()
            << "translate-core.js is not in" << m_candidates.join(QStringLiteral(", "))
            << "- lines are translated whole, without names and slang, and AI answers are refused";
        return nullptr;
    }
    const std::optional<QString> source = readUtf8(path);
    if (!source) {
        qCWarning(lcTranslation).noquote() << path << "cannot be read as UTF-8 text; running without the script";
        return nullptr;
    }

    m_engine = std::make_unique<QJSEngine>();
    m_watchdog = std::make_unique<Watchdog>();
    m_invoke = std::make_unique<QJSValue>(m_engine->evaluate(QString::fromLatin1(kInvoke)));

    QJSValue result;
    QStringList trace;
    const bool interrupted = guarded([&] { result = m_engine->evaluate(*source, path, 1, &trace); });
    // A top-level throw of a non-Error value comes back as a plain value with a trace.
    if (interrupted || result.isError() || !trace.isEmpty())
        report(interrupted && !result.isError() ? QStringLiteral("interrupted after %1 ms").arg(m_boundMs)
                                                : result.toString());
    return m_engine.get();
}

std::optional<QString> ScriptHost::call(const QString& name, const QStringList& args)
{
    QJSEngine* engine = js();
    if (!engine)
        return std::nullopt;
    const QJSValue fn = engine->globalObject().property(name);
    if (fn.isUndefined())
        return std::nullopt;

    QJSValue argArray = engine->newArray(static_cast<uint>(args.size()));
    for (qsizetype i = 0; i < args.size(); ++i)
        argArray.setProperty(static_cast<quint32>(i), args.at(i));

    QJSValue outcome;
    const bool interrupted = guarded([&] { outcome = m_invoke->call({fn, argArray}); });
    if (outcome.isError() || !outcome.isObject()) {
        // The interrupt cannot be caught by the script's own try/catch.
        report(
            interrupted ? QStringLiteral("%1 interrupted after %2 ms").arg(name).arg(m_boundMs) : outcome.toString());
        return std::nullopt;
    }
    if (!outcome.property(QStringLiteral("ok")).toBool()) {
        const QString text = outcome.property(QStringLiteral("error")).toString();
        report(interrupted ? QStringLiteral("%1 interrupted after %2 ms").arg(name).arg(m_boundMs) : text);
        return std::nullopt;
    }
    const QJSValue value = outcome.property(QStringLiteral("value"));
    if (value.isUndefined())
        return std::nullopt;
    return value.toString();
}
