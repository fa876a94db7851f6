#pragma once

// Shared pieces of the AI engine suites: a stand-in for the translation core script
// that behaves like the real one where the engines depend on it, and helpers to read
// what the loopback server saw.

#include "AIShared.h"
#include "HttpTestServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <ostream>

namespace aitest {

// Looks like a real key of each service, long enough that any leak of it is obvious.
inline const QString geminiKey = QStringLiteral("AIzaSyDq3Lx9-test-KEY-7fQm2pWXYZ");
inline const QString openaiKey = QStringLiteral("sk-proj-Tq9vW2testKEYx4Lm8ZcR1aB7nWXYZ");

inline bool hasThai(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() >= 0x0E00 && c.unicode() <= 0x0E7F)
            return true;
    return false;
}

// sysPrompt and geminiUserPrompt echo their arguments so tests can see what was
// passed; checkGemini accepts Thai, rejects anything else and calls a line marked
// NOT_A_SENTENCE garbage. Every call is appended to log.
inline ScriptCall fakeScript(QStringList* log = nullptr)
{
    return [log](const QString& fn, const QStringList& args) -> std::optional<QString> {
        if (log)
            log->append(fn + QLatin1Char('(') + args.join(QLatin1Char('|')) + QLatin1Char(')'));
        if (fn == QLatin1String("sysPrompt"))
            return QStringLiteral("SYS[%1]").arg(args.value(0));
        if (fn == QLatin1String("geminiUserPrompt"))
            return QStringLiteral("USER[%1][%2][%3]").arg(args.value(0), args.value(1), args.value(2));
        if (fn == QLatin1String("checkGemini")) {
            const QString out = args.value(0);
            const bool garbage = out.contains(QLatin1String("NOT_A_SENTENCE"));
            const QJsonObject verdict{{QStringLiteral("garbage"), garbage},
                {QStringLiteral("th"), !garbage && hasThai(out) ? out : QString()}};
            return QString::fromUtf8(QJsonDocument(verdict).toJson(QJsonDocument::Compact));
        }
        return std::nullopt;
    };
}

inline QJsonObject bodyOf(const HttpRequest& r) { return QJsonDocument::fromJson(r.body).object(); }

// Every place a request could carry a key other than its own header.
inline bool keyOutsideHeader(const HttpRequest& r, const QString& key, const QByteArray& header)
{
    if (r.target.contains(key.toUtf8()) || r.body.contains(key.toUtf8()))
        return true;
    for (auto it = r.headers.cbegin(); it != r.headers.cend(); ++it)
        if (it.key() != header && it.value().contains(key.toUtf8()))
            return true;
    return false;
}

} // namespace aitest

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
