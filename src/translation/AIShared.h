#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class Clock;
class QNetworkAccessManager;

// Calls one function of the translation core script by name with string arguments;
// none when the script, the function or a usable result is missing.
using ScriptCall = std::function<std::optional<QString>(const QString& function, const QStringList& args)>;

// What an AI engine needs from the translator that owns it. Everything is injected so
// that the engines run against a loopback server, a manual clock and a stand-in
// script in tests.
struct AIEngineDeps {
    QNetworkAccessManager* nam = nullptr; // the translator's one HTTP session (required)
    const Clock* clock = nullptr; // nullptr: the system clock
    std::function<std::optional<QString>()> key; // the key as read (trimmed), none without one
    // The owner's key reload: reads the key again and clears the engine's key state
    // (the owner calls reset()). Empty: only the engine state is cleared.
    std::function<void()> reloadKey;
    std::function<QStringList()> context; // recent source lines, oldest first
    std::function<QString()> content; // content type code; empty: Settings::content()
    ScriptCall call;
    std::function<QString()> host; // service host or API base; empty: the setting
    QString* lastAIError = nullptr; // the owner's reason text (written by the Gemini engine)

    QDateTime now() const;
};

namespace ai {

// An http(s) URL, or none when the text cannot make one.
std::optional<QUrl> buildUrl(const QString& text);

// The body as a JSON object; anything else gives an empty object.
QJsonObject parseObject(const QByteArray& body);
QJsonObject parseObject(const std::optional<QString>& text);

// Replaces the key wherever it shows up in text with an ellipsis and its last four
// characters, so a server that echoes the key never carries it into a message.
QString redactKey(QString text, const QString& key);

// How long a model is left alone after a per-minute refusal: the server's retry delay
// in seconds, at least 20 s. A delay beyond a day parks it for a day; one that is not a
// number or is negative counts as none.
qint64 retryParkMs(double retrySeconds);

struct Prompts {
    QString system;
    QString user;
};

// The system and user prompts both engines send: the script's, else the built-in ones.
Prompts buildPrompts(const ScriptCall& call, const QString& content, const QString& line, const QStringList& context);

// The script's verdict on an answer: {"garbage": bool, "th": string}; empty when the
// script gives nothing usable.
QJsonObject checkAnswer(const ScriptCall& call, const QString& answer, const QString& line);

} // namespace ai
