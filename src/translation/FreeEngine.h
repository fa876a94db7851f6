#pragma once

#include "Log.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Clock;
class QJsonDocument;
class QNetworkAccessManager;
class ScriptHost;

// The translation that needs no key: Google's two public web-translation endpoints (a
// main one and a backup) plus the translation core script, which protects names and
// slang around the web translation. Lives on the translator's thread; every network
// wait is a co_await, so several lines (and the pieces of one line) are in flight at
// once.
class FreeEngine {
public:
    static constexpr int defaultTimeoutMs = 4500;
    // A failed main endpoint is left alone for this long; only the backup is asked.
    static constexpr int mainDownSeconds = 300;
    static const QByteArray userAgent;
    // The most requests one line sends at once.
    static constexpr qsizetype maxPieces = 8;

    using Parser = std::function<std::optional<QString>(const QJsonDocument&)>;

    // One GET's text, or why there is none: a word to throttle the log by and the reason.
    struct Fetched {
        std::optional<QString> text;
        QString failure;
        QString reason;
    };

    FreeEngine(
        QNetworkAccessManager& network, const Clock& clock, ScriptHost& script, int timeoutMs = defaultTimeoutMs);

    // One web translation into Thai; sl is the source language code as the endpoint
    // takes it ("en", "auto", "zh-CN", …).
    QCoro::Task<std::optional<QString>> google(QString text, QString sl);
    // One GET of a web endpoint, the JSON reply handed to parse.
    QCoro::Task<Fetched> fetch(QString address, Parser parse);
    // The free English-to-Thai translation of a whole line: the script prepares it (in the
    // usual case one sentence with markers for what it protects), every piece goes to the
    // web at the same time, the script puts the line back together. When the script cannot
    // (a marker came back damaged) the line goes again in the cut-up form the script also
    // gave. content is the content type code the script shapes the line for.
    QCoro::Task<std::optional<QString>> machine(QString text, QString content);
    // Words of a line, by the script, else by splitting at spaces.
    int wordCount(const QString& text);

    QDateTime mainDownUntil() const { return m_mainDownUntil; }

    // Only ASCII letters and digits stay literal; everything else travels as UTF-8
    // percent escapes. None for text that is not valid UTF-16.
    static std::optional<QByteArray> percentEncode(const QString& text);
    static std::optional<QString> parseMain(const QJsonDocument& json);
    static std::optional<QString> parseBackup(const QJsonDocument& json);

private:
    // Every piece translated at once (at most maxPieces requests); an untranslated piece
    // stays as it was. None when not one piece was translated.
    QCoro::Task<std::optional<QStringList>> translatePieces(QStringList parts);

    QNetworkAccessManager& m_network;
    const Clock& m_clock;
    ScriptHost& m_script;
    int m_timeoutMs;
    QDateTime m_mainDownUntil;
    // Every line of a dead endpoint fails the same way; the log hears of it once a minute.
    LogThrottle m_warnings;
};
