#pragma once

#include "GemResult.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The two AI engines as the translator front sees them. Each is a member object of the
// Translator, created with it on its thread; it reaches the shared pieces (keys, recent
// lines, script, network, clock, lastAIError) through the Translator it is given.
// The translator creates the real engines (GeminiApiEngine, OpenAIApiEngine); the
// stand-ins below never translate, so every line goes to the free engine.

class GeminiEngine {
public:
    virtual ~GeminiEngine() = default;

    // One English line of at least two words.
    virtual QCoro::Task<GemResult> gemini(QString line) = 0;
    // HTTP status of a key check, 0 when no answer came.
    virtual QCoro::Task<int> verifyKey() = 0;
    // Google refused the key; cleared by reset().
    virtual bool keyRejected() const = 0;
    // Forgets the refusal and the per-model quota state (not the request history).
    virtual void reset() = 0;

    struct Quota {
        int freeModels = 0;
        int poolSize = 0;
        int dailyOut = 0;
        std::optional<QDateTime> earliestBusyUntil;
    };
    // The model pool as the status line reports it at now; changes nothing.
    virtual Quota quota(const QDateTime& now) const = 0;
};

class OpenAIEngine {
public:
    virtual ~OpenAIEngine() = default;

    virtual QCoro::Task<GemResult> openai(QString line) = 0;
    // "ok", "bad", "busy", "nocredit" or "offline".
    virtual QCoro::Task<QString> verifyOpenAIKey() = 0;
    virtual bool rejected() const = 0;
    virtual QDateTime noCreditUntil() const = 0;
    // Model of the last accepted answer, "" before the first.
    virtual QString lastModel() const = 0;
    // Ranked models last fetched from the account.
    virtual QStringList models() const = 0;
    virtual void reset() = 0;
};

// Stand-ins: a pool of three idle models that never answers.
class AbsentGemini final : public GeminiEngine {
public:
    QCoro::Task<GemResult> gemini(QString line) override;
    QCoro::Task<int> verifyKey() override;
    bool keyRejected() const override { return false; }
    void reset() override { }
    Quota quota(const QDateTime& now) const override;
};

class AbsentOpenAI final : public OpenAIEngine {
public:
    QCoro::Task<GemResult> openai(QString line) override;
    QCoro::Task<QString> verifyOpenAIKey() override;
    bool rejected() const override { return false; }
    QDateTime noCreditUntil() const override { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); }
    QString lastModel() const override { return {}; }
    QStringList models() const override { return {}; }
    void reset() override { }
};
