#pragma once

#include "LogSink.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QJSEngine;
class QJSValue;

// Hosts the translation core script: loads it once on first use and calls its global
// functions with string arguments. Lives on the translator's thread and evaluates
// script there, one call at a time. Exceptions never reach the caller: each becomes one
// "translate-core.js: …" line in the log and the call gives none. A call that runs past
// the bound (a script stuck in a loop) is interrupted from a watchdog thread.
class ScriptHost {
public:
    static constexpr int defaultBoundMs = 2000;

    // candidates: the files to try, in order; the first that exists is loaded. Errors go
    // to log as one line each.
    explicit ScriptHost(
        QStringList candidates = defaultCandidates(), int boundMs = defaultBoundMs, LogSink& log = LogSink::system());
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // <prefix>/share/sabrevane, beside the executable, then the working directory.
    static QStringList defaultCandidates();

    // The loaded script engine, loading it on first use; none when the script could not
    // be read. Loading is attempted once per host.
    QJSEngine* js();
    bool tried() const { return m_tried; }

    // The named global function's result as text; none when the script or the function
    // is missing, the result is undefined, or the call throws or is interrupted.
    std::optional<QString> call(const QString& name, const QStringList& args);

private:
    class Watchdog;

    // Runs fn with the watchdog armed; the returned value says whether it was interrupted.
    template <typename Fn> bool guarded(Fn&& fn);
    void report(const QString& exceptionText);

    QStringList m_candidates;
    int m_boundMs;
    LogSink& m_log;
    bool m_tried = false;
    std::unique_ptr<QJSEngine> m_engine;
    std::unique_ptr<QJSValue> m_invoke;
    std::unique_ptr<Watchdog> m_watchdog;
};
