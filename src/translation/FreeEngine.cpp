#include "FreeEngine.h"

#include "Clock.h"
#include "Http.h"
#include "ScriptHost.h"
#include "Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <vector>

const QByteArray FreeEngine::userAgent
    = QByteArrayLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
                        "Chrome/130.0 Safari/537.36");

namespace {

// The decimal integer a script gave, when it is nothing but an optional sign and digits
// within 64 bits.
std::optional<qint64> strictInteger(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    if (latin.isEmpty() || text.size() != latin.size())
        return std::nullopt;
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    if (*begin == '+')
        ++begin;
    if (begin == end)
        return std::nullopt;
    if (*begin == '-' && (begin != latin.constData()))
        return std::nullopt; // "+-5"
    qint64 value = 0;
    const auto res = std::from_chars(begin, end, value);
    if (res.ec != std::errc() || res.ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

FreeEngine::FreeEngine(QNetworkAccessManager& network, const Clock& clock, ScriptHost& script, int timeoutMs)
    : m_network(network)
    , m_clock(clock)
    , m_script(script)
    , m_timeoutMs(timeoutMs)
    , m_mainDownUntil(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))
{
}

std::optional<QByteArray> FreeEngine::percentEncode(const QString& text)
{
    if (!QStringView(text).isValidUtf16())
        return std::nullopt;
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.append(static_cast<char>(c));
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xF]);
        }
    }
    return out;
}

std::optional<QString> FreeEngine::parseMain(const QJsonDocument& json)
{
    if (!json.isArray())
        return std::nullopt;
    const QJsonArray top = json.array();
    if (top.isEmpty() || !top.at(0).isArray())
        return std::nullopt;
    QString joined;
    for (const QJsonValue segment : top.at(0).toArray()) {
        if (!segment.isArray())
            continue;
        const QJsonArray parts = segment.toArray();
        if (!parts.isEmpty() && parts.at(0).isString())
            joined += parts.at(0).toString();
    }
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

std::optional<QString> FreeEngine::parseBackup(const QJsonDocument& json)
{
    if (!json.isArray() || json.array().isEmpty())
        return std::nullopt;
    const QJsonValue first = json.array().at(0);
    if (first.isString())
        return first.toString();
    if (first.isArray()) {
        const QJsonArray pair = first.toArray();
        if (!pair.isEmpty() && pair.at(0).isString())
            return pair.at(0).toString();
    }
    return std::nullopt;
}

QCoro::Task<FreeEngine::Fetched> FreeEngine::fetch(QString address, Parser parse)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        co_return Fetched{std::nullopt, QStringLiteral("address"), QStringLiteral("the host setting makes no URL")};

    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent);
    const http::Reply reply
        = co_await http::send(m_network, request, http::Method::Get, {}, std::chrono::milliseconds(m_timeoutMs));
    if (reply.kind != http::Reply::Kind::Answered)
        co_return Fetched{std::nullopt, reply.kindName(), reply.reason()};
    if (reply.status != 200)
        co_return Fetched{std::nullopt, QStringLiteral("status"), reply.reason()};
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError || json.isNull())
        co_return Fetched{std::nullopt, QStringLiteral("unreadable"), QStringLiteral("the reply is not JSON")};
    std::optional<QString> text = parse(json);
    if (!text)
        co_return Fetched{std::nullopt, QStringLiteral("unreadable"), QStringLiteral("the reply holds no translation")};
    co_return Fetched{std::move(text), {}, {}};
}

QCoro::Task<std::optional<QString>> FreeEngine::google(QString text, QString sl)
{
    const std::optional<QByteArray> q = percentEncode(text);
    if (!q)
        co_return std::nullopt;
    // The language code is one of ours and travels as given.
    const QString query = QStringLiteral("sl=%1&tl=th").arg(sl);
    const QString encoded = QString::fromLatin1(*q);

    if (m_clock.now() >= m_mainDownUntil) {
        const QString address = Settings::hostMain() + QStringLiteral("/translate_a/single?client=gtx&") + query
            + QStringLiteral("&dt=t&q=") + encoded;
        const Fetched main = co_await fetch(address, &FreeEngine::parseMain);
        if (main.text)
            co_return std::optional<QString>(main.text);
        // Measured from this failure: when several requests fail, the latest one counts.
        m_mainDownUntil = m_clock.now().addSecs(mainDownSeconds);
        http::warn(m_warnings, QStringLiteral("main ") + main.failure,
            QStringLiteral("free engine: main endpoint failed (%1); only the backup is asked for %2 s")
                .arg(main.reason)
                .arg(mainDownSeconds));
    }
    const QString address = Settings::hostBackup() + QStringLiteral("/translate_a/t?client=dict-chrome-ex&") + query
        + QStringLiteral("&q=") + encoded;
    const Fetched backup = co_await fetch(address, &FreeEngine::parseBackup);
    if (!backup.text)
        http::warn(m_warnings, QStringLiteral("backup ") + backup.failure,
            QStringLiteral("free engine: backup endpoint failed (%1)").arg(backup.reason));
    co_return std::optional<QString>(backup.text);
}

int FreeEngine::wordCount(const QString& text)
{
    if (const std::optional<QString> counted = m_script.call(QStringLiteral("wordCount"), {text})) {
        if (const std::optional<qint64> n = strictInteger(*counted))
            return static_cast<int>(
                std::clamp<qint64>(*n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    return static_cast<int>(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

namespace {

// One form of a line from the script: the pieces to translate and what finish needs back.
struct Form {
    QStringList parts;
    QString names = QStringLiteral("[]");
};

// parts and names of a JSON object, as prepare gives them; none when parts is not an array
// of strings.
std::optional<Form> formOf(const QJsonObject& obj)
{
    const QJsonValue partsValue = obj.value(QStringLiteral("parts"));
    if (!partsValue.isArray())
        return std::nullopt;
    Form form;
    for (const QJsonValue part : partsValue.toArray()) {
        if (!part.isString())
            return std::nullopt;
        form.parts.append(part.toString());
    }
    const QJsonValue names = obj.value(QStringLiteral("names"));
    if (names.isArray())
        form.names = QString::fromUtf8(QJsonDocument(names.toArray()).toJson(QJsonDocument::Compact));
    else if (names.isObject())
        form.names = QString::fromUtf8(QJsonDocument(names.toObject()).toJson(QJsonDocument::Compact));
    return form;
}

} // namespace

QCoro::Task<std::optional<QStringList>> FreeEngine::translatePieces(QStringList parts)
{
    // Every piece is a request to the endpoints: a script that cuts a line into hundreds
    // would flood them, so the pieces past the last allowed one travel inside it.
    if (parts.size() > maxPieces) {
        parts[maxPieces - 1] = parts.mid(maxPieces - 1).join(QLatin1Char(' '));
        parts.resize(maxPieces);
    }
    // QCoro tasks start at once: every piece is on the wire before the first is awaited.
    std::vector<QCoro::Task<std::optional<QString>>> pending;
    pending.reserve(static_cast<size_t>(parts.size()));
    for (const QString& part : std::as_const(parts))
        pending.push_back(google(part, QStringLiteral("en")));
    QStringList merged = parts;
    bool anyTranslated = false;
    for (size_t i = 0; i < pending.size(); ++i) {
        // The backup endpoint can answer with an empty text: keep the piece rather than
        // lose it from the line.
        const std::optional<QString> th = co_await std::move(pending[i]);
        if (th && !th->isEmpty()) {
            merged[static_cast<qsizetype>(i)] = *th;
            anyTranslated = true;
        }
    }
    // With no piece translated (both endpoints unreachable) the "translation" would be the
    // English line itself: that is a failure, not a result.
    if (!parts.isEmpty() && !anyTranslated)
        co_return std::nullopt;
    co_return merged;
}

QCoro::Task<std::optional<QString>> FreeEngine::machine(QString text, QString content)
{
    const std::optional<QString> prepared = m_script.call(QStringLiteral("prepare"), {text, content});

    std::optional<Form> whole;
    std::optional<Form> cut;
    QRegularExpression leftover;
    if (prepared) {
        const QJsonDocument doc = QJsonDocument::fromJson(prepared->toUtf8());
        if (doc.isObject()) {
            const QJsonObject obj = doc.object();
            whole = formOf(obj);
            if (const QJsonValue c = obj.value(QStringLiteral("cut")); c.isObject())
                cut = formOf(c.toObject());
            if (const QJsonValue m = obj.value(QStringLiteral("marker")); m.isString())
                leftover = QRegularExpression(m.toString(), QRegularExpression::UseUnicodePropertiesOption);
        }
    }
    if (!whole)
        co_return co_await google(text, QStringLiteral("en"));

    // Whatever the script could not put back, no marker of its own reaches the screen.
    const auto clear = [&leftover](QString line) {
        if (leftover.isValid() && !leftover.pattern().isEmpty()) {
            const qsizetype before = line.size();
            if (line.remove(leftover).size() != before)
                line = line.simplified();
        }
        return line;
    };
    const auto finish = [this, &content](const QStringList& merged, const QString& names) {
        return m_script.call(QStringLiteral("finish"), {merged.join(QLatin1Char(' ')), names, content});
    };

    // Started as a statement of its own, then awaited (GCC 12 and lambda temporaries).
    QCoro::Task<std::optional<QStringList>> first = translatePieces(whole->parts);
    const std::optional<QStringList> merged = co_await std::move(first);
    if (!merged)
        co_return std::nullopt;
    if (const std::optional<QString> finished = finish(*merged, whole->names))
        co_return clear(*finished);
    // The script gave nothing back for the sentence (a marker did not come back whole): the
    // line goes again cut up around its markers, where each piece is translated on its own.
    if (cut) {
        QCoro::Task<std::optional<QStringList>> second = translatePieces(cut->parts);
        if (const std::optional<QStringList> again = co_await std::move(second)) {
            if (const std::optional<QString> finished = finish(*again, cut->names))
                co_return clear(*finished);
            co_return clear(again->join(QLatin1Char(' ')));
        }
    }
    co_return clear(merged->join(QLatin1Char(' ')));
}
