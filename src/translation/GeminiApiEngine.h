#pragma once

#include "AIEngines.h"
#include "AIShared.h"
#include "GemResult.h"
#include "Log.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Translates English lines through the Gemini API with the user's key. Rotates over a
// small pool of models, counts the requests sent to each in a rolling minute, learns a
// model's real per-minute limit from refusals, parks a model whose daily quota ran out
// until the quota resets at midnight Pacific time, and has every answer checked by the
// translation core script before it is accepted. Lives on the translator's thread.
class GeminiApiEngine final : public GeminiEngine {
public:
    // Models in order of preference.
    static inline const QStringList pool{QStringLiteral("gemini-3.5-flash-lite"),
        QStringLiteral("gemini-flash-lite-latest"), QStringLiteral("gemini-3.1-flash-lite-preview")};
    // The default and highest requests-per-minute limit per model.
    static constexpr int rpm = 12;

    // The outcome of one API request.
    struct CallResult {
        std::optional<QString> text; // trimmed answer; none without a usable one
        int status = 0; // HTTP status; 504 for a transport failure; 0 for an unbuildable URL
        double retry = 0; // seconds the server asked to wait
        bool daily = false; // the refusal concerns a per-day quota
        QString message; // the server's message or a short reason of our own
        bool answered = true; // false: no HTTP reply came and status stands in for one
    };

    // Production uses these; tests may shorten them.
    struct Timeouts {
        int callMs = 4500;
        int verifyMs = 8000;
    };

    explicit GeminiApiEngine(AIEngineDeps deps);
    GeminiApiEngine(AIEngineDeps deps, Timeouts timeouts);

    // Translates one English line (the caller checked that Gemini is usable).
    QCoro::Task<GemResult> gemini(QString line) override;
    // Reloads the key and checks it against the API: the HTTP status, 0 without a key
    // or without an answer.
    QCoro::Task<int> verifyKey() override;

    // The first model free now, pruning request times older than a minute on the way.
    std::optional<QString> pickModel();
    QCoro::Task<CallResult> geminiCall(QString model, QString key, QString system, QString user);
    // The next 00:00:00 in Los Angeles after now (daylight saving time included).
    static QDateTime nextPacificMidnight(const QDateTime& now);

    // Forgets what the old key taught: refusal, busy and daily marks, learned limits.
    // Request times stay, since they describe the project's quota, not the key text.
    void reset() override;

    bool keyRejected() const override { return m_keyRejected; }
    // The pool as the status line reports it: free models, daily refusals and the
    // earliest time a busy model returns. Nothing is pruned.
    Quota quota(const QDateTime& now) const override;

    const QHash<QString, QList<QDateTime>>& sent() const { return m_sent; }
    const QHash<QString, QDateTime>& busyUntil() const { return m_busyUntil; }
    const QSet<QString>& dailyOut() const { return m_dailyOut; }
    const QHash<QString, int>& learnedRPM() const { return m_learnedRPM; }

private:
    enum class Step { Failed, Done };
    int limitOf(const QString& model) const;
    Step judge(const QString& model, const QString& answer, const QString& line, GemResult& result);
    Step handleFailure(const QString& model, const CallResult& call, const QString& key, GemResult& result);
    void setError(const QString& text);
    QString lastError() const;

    AIEngineDeps m_deps;
    Timeouts m_timeouts;
    QHash<QString, QList<QDateTime>> m_sent;
    QHash<QString, QDateTime> m_busyUntil;
    QSet<QString> m_dailyOut;
    QHash<QString, int> m_learnedRPM;
    bool m_keyRejected = false;
    QString m_ownError; // used when no owner's text was given
    // A refused key or a dead host fails every line alike; the log hears of it once a minute.
    LogThrottle m_warnings;
};
