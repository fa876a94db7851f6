#pragma once

#include "AIEngines.h"
#include "FreeEngine.h"
#include "ScriptHost.h"
#include "TranslationService.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Clock;
class KeyStore;
class QNetworkAccessManager;

// The one translator of the application. It decides for each line which engine
// translates it, keeps the cache of finished translations and the last few source lines
// the AI prompts use as context, records which engine answered and why the AI engine did
// not, and gives the status line of the settings panel.
//
// It belongs to one thread (the main thread in the desktop program, the worker of a
// command-line run): it must be created there, every call is made there, and every
// network wait is a co_await, so translations interleave without locks.
class Translator final : public TranslationService {
public:
    static constexpr qsizetype maxChars = 1500;
    static constexpr int contextSize = 3;

    struct Options {
        const Clock* clock = nullptr; // the system clock when null
        QStringList scriptCandidates = ScriptHost::defaultCandidates();
        int scriptBoundMs = ScriptHost::defaultBoundMs;
        LogSink* scriptLog = nullptr; // the system log when null
        int timeoutMs = FreeEngine::defaultTimeoutMs;
        const KeyStore* geminiKeys = nullptr; // KeyStore::gemini() when null
        const KeyStore* openaiKeys = nullptr; // KeyStore::openai() when null
        // Stand-ins for the stored engine choice and content type, and the OpenAI API base
        // instead of its setting: the translation test run takes them from its environment
        // so a script can try every engine without touching the user's settings.
        std::optional<QString> engine;
        std::optional<QString> content;
        std::optional<QString> openaiBase;
    };

    Translator();
    explicit Translator(Options options);
    ~Translator() override;

    // TranslationService
    QCoro::Task<std::optional<QString>> translate(QString text, QString lang, bool ai) override;
    QString lastEngine() const override { return m_lastEngine; }
    QString lastAIError() const override { return m_lastAIError; }
    Outcome lastOutcome() const override { return m_lastOutcome; }

    QString status() override;
    QString oaStatus();
    QString keyTail();
    QString oaKeyTail();
    void reloadKey();
    void reloadOpenAIKey();
    QCoro::Task<int> verifyKey();
    QCoro::Task<QString> verifyOpenAIKey();
    QString oaLastModel() const { return m_openai->lastModel(); }
    static QStringList rankOpenAIModels(const QStringList& ids);

    // The engine choice and content type this translator works with: the stand-ins it was
    // given, else the settings.
    QString engine() const;
    QString content() const;

    // Replaces an AI engine (tests install their own); null installs a stand-in that
    // never answers.
    void setGemini(std::unique_ptr<GeminiEngine> engine);
    void setOpenAI(std::unique_ptr<OpenAIEngine> engine);

    // For the AI engines.
    std::optional<QString> apiKey();
    std::optional<QString> oaKey();
    const QStringList& context() const { return m_context; }
    void setLastAIError(const QString& text) { m_lastAIError = text; }
    std::optional<QString> call(const QString& name, const QStringList& args) { return m_script.call(name, args); }
    int wordCount(const QString& text) { return m_free.wordCount(text); }
    QNetworkAccessManager& network() { return *m_network; }
    const Clock& clock() const { return m_clock; }
    FreeEngine& freeEngine() { return m_free; }
    ScriptHost& script() { return m_script; }

    // The cache key of a line (already cut) for a tag: content code, tag, line.
    static QString cacheKey(const QString& content, const QString& tag, const QString& line);
    bool isCached(const QString& key) const { return m_cache.contains(key); }

private:
    std::optional<QString> record(const QString& line, const QString& result, bool cache, const QString& key);

    const Clock& m_clock;
    const KeyStore& m_geminiKeys;
    const KeyStore& m_openaiKeys;
    std::optional<QString> m_engine;
    std::optional<QString> m_content;
    std::unique_ptr<QNetworkAccessManager> m_network;
    ScriptHost m_script;
    FreeEngine m_free;
    std::unique_ptr<GeminiEngine> m_gemini;
    std::unique_ptr<OpenAIEngine> m_openai;

    QHash<QString, QString> m_cache;
    QStringList m_context;
    QString m_lastEngine;
    QString m_lastAIError;
    Outcome m_lastOutcome = Outcome::Translated;
    bool m_keyLoaded = false;
    std::optional<QString> m_key;
    bool m_oaKeyLoaded = false;
    std::optional<QString> m_oaKeyValue;
};
