#pragma once

#include "AIEngines.h"
#include "AIShared.h"
#include "GemResult.h"
#include "Log.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Translates English lines through OpenAI's chat completions API with the user's key.
// Asks the account which models it may use and keeps the newest small "mini" and
// "nano" ones, asks them with the lowest reasoning effort their family accepts, parks
// models that fail, stops using an account without credit for a while, and has every
// answer checked by the translation core script. Lives on the translator's thread.
class OpenAIApiEngine final : public OpenAIEngine {
public:
    struct CallResult {
        std::optional<QString> text; // trimmed answer; none without a usable one
        int status = 0; // HTTP status; 504 for a transport failure; 0 for an unbuildable URL
        QString code; // the error's code, else its type
        double retry = 0; // the retry-after header, seconds
        bool effortError = false; // a 400 that refuses the reasoning effort
        bool answered = true; // false: no HTTP reply came and status stands in for one
    };

    // Production uses these; tests may shorten them.
    struct Timeouts {
        int callMs = 5000;
        int listMs = 6000;
        int verifyMs = 8000;
    };

    explicit OpenAIApiEngine(AIEngineDeps deps);
    OpenAIApiEngine(AIEngineDeps deps, Timeouts timeouts);

    // Translates one English line (the caller checked that OpenAI is usable).
    QCoro::Task<GemResult> openai(QString line) override;
    // Reloads the key and checks it: "ok", "bad", "busy", "nocredit" or "offline".
    QCoro::Task<QString> verifyOpenAIKey() override;

    // The ranked models to try, from a cache of a day, else the API, else the fallback.
    QCoro::Task<QStringList> oaModelList(QString key);
    // The reasoning effort to send a model, or none.
    std::optional<QString> oaEffort(const QString& model) const;
    QCoro::Task<CallResult> openaiCall(QString model, QString key, QString system, QString user);

    // Forgets everything learned with the old key.
    void reset() override;

    bool rejected() const override { return m_rejected; }
    QDateTime noCreditUntil() const override { return m_noCreditUntil; }
    QString lastModel() const override { return m_lastModel; }
    QStringList models() const override { return m_models; }
    QDateTime modelsAt() const { return m_modelsAt; }
    const QHash<QString, QDateTime>& busy() const { return m_busy; }
    const QSet<QString>& noEffort() const { return m_noEffort; }

private:
    static QDateTime distantPast() { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); }
    // The API base: the owner's, else the setting.
    QString base() const;
    QCoro::Task<CallResult> callWithEffortRetry(QString model, QString key, QString system, QString user);

    AIEngineDeps m_deps;
    Timeouts m_timeouts;
    bool m_rejected = false;
    QDateTime m_noCreditUntil = distantPast();
    QStringList m_models;
    QDateTime m_modelsAt = distantPast();
    QHash<QString, QDateTime> m_busy;
    QSet<QString> m_noEffort;
    QString m_lastModel;
    // A refused key or a dead host fails every line alike; the log hears of it once a minute.
    LogThrottle m_warnings;
};
