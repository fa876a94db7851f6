/*
 * Turns settings text, server replies and script results into values the AI engines can use, with
 * a fallback where input is missing or malformed. Prompts and verdicts come from the script
 * through the call passed in, and its JSON goes through the same object parser as reply bodies.
 * Nothing is remembered between calls.
 */
#include "AIShared.h"

#include "Clock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

QDateTime AIEngineDeps::now() const { return (clock ? *clock : Clock::system()).now(); }

namespace ai {

namespace {

const QString kBuiltInSystem
    = QStringLiteral("Translate the English subtitle into short, natural spoken Thai. Reply with the Thai line only.");

std::optional<QString> nonEmpty(std::optional<QString> v)
{
    if (v && v->trimmed().isEmpty())
        return std::nullopt;
    return v;
}

} // namespace

std::optional<QUrl> buildUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // The host test also drops text such as "localhost:8080", which parses as scheme "localhost"
    // with no host.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

QJsonObject parseObject(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    return doc.isObject() ? doc.object() : QJsonObject();
}

QJsonObject parseObject(const std::optional<QString>& text)
{
    return text ? parseObject(text->toUtf8()) : QJsonObject();
}

qint64 retryParkMs(double retrySeconds)
{
    // Clamped before it becomes an integer: 1e20 or infinity seconds do not fit in
    // milliseconds, and the conversion would park the model in the past.
    constexpr double floorSeconds = 20;
    constexpr double daySeconds = 86400;
    // NaN has to go before the clamp, whose comparisons would let it through. A delay of 5 gives
    // 20000 ms, 90.5 gives 90500 and 1e20 gives 86400000.
    const double given = std::isnan(retrySeconds) || retrySeconds < 0 ? 0 : retrySeconds;
    return static_cast<qint64>(std::clamp(given, floorSeconds, daySeconds) * 1000.0);
}

QString redactKey(QString text, const QString& key)
{
    if (key.size() < 8)
        return text;
    return text.replace(key, QStringLiteral("…") + key.right(4));
}

Prompts buildPrompts(const ScriptCall& call, const QString& content, const QString& line, const QStringList& context)
{
    QByteArray contextJson = QJsonDocument(QJsonArray::fromStringList(context)).toJson(QJsonDocument::Compact);
    if (contextJson.isEmpty())
        contextJson = "[]";
    Prompts p;
    // An empty prompt would only earn a refusal from the service, so it counts as none.
    const auto sys = call ? nonEmpty(call(QStringLiteral("sysPrompt"), {content})) : std::nullopt;
    p.system = sys.value_or(kBuiltInSystem);
    // Each prompt falls back on its own, so a script's system prompt can go out with the built-in
    // user prompt, which carries the line but no context.
    const auto user = call
        ? nonEmpty(call(QStringLiteral("geminiUserPrompt"), {line, QString::fromUtf8(contextJson), content}))
        : std::nullopt;
    p.user = user.value_or(QStringLiteral("Translate this line:\n") + line);
    return p;
}

QJsonObject checkAnswer(const ScriptCall& call, const QString& answer, const QString& line)
{
    if (!call)
        return {};
    // No verdict, broken JSON and a JSON array all end as the same empty object.
    return parseObject(call(QStringLiteral("checkGemini"), {answer, line}));
}

} // namespace ai
