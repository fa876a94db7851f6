/*
 * Turns one English line into an accepted Thai translation by asking a small pool of Gemini models
 * over HTTP. A line builds its prompts once, then makes up to two attempts: pick a free model,
 * record the request, send it, and either have the answer checked or turn the failure into a
 * parking time and perhaps a lower limit. These per-model marks outlive the line, so what one line
 * learns steers the model choice of the next. Lines may overlap at each co_await, which is why a
 * request is recorded before it is sent. The key check goes over the same HTTP layer and sets the
 * same refusal flag.
 */
#include "GeminiApiEngine.h"

#include "Http.h"
#include "Settings.h"
#include "TranslationText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>
#include <chrono>

namespace {

// Length of the rolling window in which requests count against a model's per-minute limit.
constexpr qint64 kWindowMs = 60'000;

const QString kAllFull = QStringLiteral("ทุกรุ่นเต็มโควตาต่อนาที/วัน");

// A request exactly 60,000 ms old has left the window; one at 59,999 ms still counts.
bool recent(const QDateTime& t, const QDateTime& now) { return t.msecsTo(now) < kWindowMs; }

// Keeps fractions for the log: a gap of 1500 ms reads "1.5".
QString secondsUntil(const QDateTime& from, const QDateTime& to)
{
    return QString::number(static_cast<double>(from.msecsTo(to)) / 1000.0);
}

} // namespace

GeminiApiEngine::GeminiApiEngine(AIEngineDeps deps)
    : GeminiApiEngine(std::move(deps), Timeouts())
{
}

// The clock and the network manager in deps are used without a check, so both must be set. The
// key, content, context, host, reloadKey and lastAIError members may be empty; each has a fallback
// here.
GeminiApiEngine::GeminiApiEngine(AIEngineDeps deps, Timeouts timeouts)
    : m_deps(std::move(deps))
    , m_timeouts(timeouts)
{
}

// Writes to the owner's text when one was given, else to the engine's own. lastError() makes the
// same choice, so the two must stay in step.
void GeminiApiEngine::setError(const QString& text) { (m_deps.lastAIError ? *m_deps.lastAIError : m_ownError) = text; }

QString GeminiApiEngine::lastError() const { return m_deps.lastAIError ? *m_deps.lastAIError : m_ownError; }

// A learned limit counts only when it is below rpm, so learning can lower the limit but not lift
// it. A model with 7 learned gets 7; one with nothing learned gets 12.
int GeminiApiEngine::limitOf(const QString& model) const
{
    const auto learned = m_learnedRPM.constFind(model);
    return learned != m_learnedRPM.cend() && *learned < rpm ? *learned : rpm;
}

// Walks the pool in order of preference, so a later model is used only while the earlier ones are
// parked or full. It does not record a request; the caller must do that before it waits.
std::optional<QString> GeminiApiEngine::pickModel()
{
    const QDateTime t = m_deps.now();
    for (const QString& model : pool) {
        QList<QDateTime> times = m_sent.value(model);
        times.removeIf([&](const QDateTime& s) { return !recent(s, t); });
        m_sent.insert(model, times);
        // A parking mark ends at its own instant: at exactly that time the model is free again, so
        // marks need no removal.
        const auto busy = m_busyUntil.constFind(model);
        if (busy != m_busyUntil.cend() && t < *busy)
            continue;
        // With a limit of 12, eleven recent requests leave room for one more and twelve do not.
        if (times.size() < limitOf(model))
            return model;
    }
    return std::nullopt;
}

// Applies the same tests as pickModel() but counts the old requests out instead of removing them,
// since it is const. A change to what makes a model free belongs in both.
GeminiEngine::Quota GeminiApiEngine::quota(const QDateTime& t) const
{
    Quota q;
    q.poolSize = static_cast<int>(pool.size());
    q.dailyOut = static_cast<int>(m_dailyOut.size());
    for (const QString& model : pool) {
        const auto busy = m_busyUntil.constFind(model);
        if (busy != m_busyUntil.cend() && t < *busy)
            continue;
        const QList<QDateTime> times = m_sent.value(model);
        const auto inWindow
            = std::count_if(times.cbegin(), times.cend(), [&](const QDateTime& s) { return recent(s, t); });
        q.freeModels += inWindow < limitOf(model) ? 1 : 0;
    }
    // min_element on an empty hash would give the end iterator, which must not be dereferenced.
    if (!m_busyUntil.isEmpty())
        q.earliestBusyUntil = *std::min_element(m_busyUntil.cbegin(), m_busyUntil.cend());
    return q;
}

void GeminiApiEngine::reset()
{
    m_keyRejected = false;
    m_busyUntil.clear();
    m_dailyOut.clear();
    m_learnedRPM.clear();
}

// A missing or empty key ends the run before a request is counted. The key is copied once, so the
// text removed from error messages later is the one that was sent, even if the setting changes
// during a wait.
QCoro::Task<GemResult> GeminiApiEngine::gemini(QString line)
{
    const std::optional<QString> key = m_deps.key ? m_deps.key() : std::nullopt;
    if (!key || key->isEmpty())
        co_return GemResult::unavailable();
    const QString content = m_deps.content ? m_deps.content() : Settings::content();
    const ai::Prompts prompts
        = ai::buildPrompts(m_deps.call, content, line, m_deps.context ? m_deps.context() : QStringList());

    // The second attempt picks afresh. After a parked failure that means another model, while
    // after a rejected answer the same model may be asked again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<QString> model = pickModel();
        if (!model)
            break;
        // Counted before the wait, so a translation running meanwhile sees it.
        m_sent[*model].append(m_deps.now());
        const CallResult call = co_await geminiCall(*model, *key, prompts.system, prompts.user);
        // Starts out as Unavailable, so only judge() can turn it into a translation or a garbage
        // verdict.
        GemResult result;
        const Step step
            = call.text ? judge(*model, *call.text, line, result) : handleFailure(*model, call, *key, result);
        if (step == Step::Done)
            co_return result;
    }
    // Only a probe here, nothing is sent. If a model is still free, the error text of the last
    // attempt stands, since the quota is not what stopped the line.
    if (pickModel())
        co_return GemResult::unavailable();
    // Both ways out give the same result and differ only in the error text: a concrete HTTP
    // failure tells the user more than the general message that the pool is full.
    if (!lastError().isEmpty() && lastError().contains(QLatin1String("HTTP")))
        co_return GemResult::unavailable();
    setError(kAllFull);
    co_return GemResult::unavailable();
}

// The garbage verdict is tested before the translation, so it wins if the script returns both. An
// empty or missing "th" counts as a rejected answer and lets gemini() try again.
GeminiApiEngine::Step GeminiApiEngine::judge(
    const QString& model, const QString& answer, const QString& line, GemResult& result)
{
    const QJsonObject verdict = ai::checkAnswer(m_deps.call, answer, line);
    if (verdict.value(QLatin1String("garbage")).toBool(false)) {
        setError(model + QStringLiteral(" ตอบว่าไม่ใช่ประโยค"));
        result = GemResult::garbage();
        return Step::Done;
    }
    const QString th = verdict.value(QLatin1String("th")).toString();
    if (!th.isEmpty()) {
        // Success clears the error, so a failure from an earlier line does not linger.
        setError(QString());
        result = GemResult::ok(th);
        return Step::Done;
    }
    // Not marked busy: a model that garbled one line may well get the next one right.
    setError(model + QStringLiteral(" แปลเพี้ยน ถูกตีกลับ: ") + TranslationText::firstCharacters(answer, 80));
    return Step::Failed;
}

// Done ends the line and Failed allows another attempt. Apart from a refused key, each path parks
// the model first, so the next pick passes over it.
GeminiApiEngine::Step GeminiApiEngine::handleFailure(
    const QString& model, const CallResult& call, const QString& key, GemResult& result)
{
    // The server's message may quote the key, so it is removed before the text reaches the error
    // line or the log.
    const QString message = ai::redactKey(call.message, key);
    // gemini() looks for "HTTP" in this text to decide whether to keep it, so the word must stay.
    QString reason = model + QStringLiteral(" HTTP ") + QString::number(call.status);
    if (call.daily)
        reason += QStringLiteral(" (โควตาวันหมด)");
    if (!message.isEmpty())
        reason += QLatin1Char(' ') + TranslationText::firstCharacters(message, 120);
    setError(reason);

    const QDateTime t = m_deps.now();
    // A 400 can also mean a malformed request, so it counts as a key refusal only when the message
    // mentions the API key. 401 and 403 count whatever they say.
    const bool keyRefused = call.status == 401 || call.status == 403
        || (call.status == 400
            && (call.message.contains(QLatin1String("api key"), Qt::CaseInsensitive)
                || call.message.contains(QLatin1String("api_key"), Qt::CaseInsensitive)));
    if (keyRefused) {
        m_keyRejected = true;
        http::warn(m_warnings, QStringLiteral("key"),
            QStringLiteral("Gemini refused the key (HTTP %1 %2); the free engine translates until the key is saved "
                           "or checked again")
                .arg(call.status)
                .arg(TranslationText::firstCharacters(message, 120)));
        result = GemResult::unavailable();
        // The other models would be asked with the same key, so a second attempt is pointless.
        return Step::Done;
    }
    if (call.status == 429 && call.daily) {
        m_busyUntil.insert(model, nextPacificMidnight(t));
        m_dailyOut.insert(model);
        http::warn(m_warnings, QStringLiteral("daily ") + model,
            QStringLiteral("Gemini %1: daily quota used up, back at %2")
                .arg(model, m_busyUntil.value(model).toString(Qt::ISODate)));
        return Step::Failed;
    }
    if (call.status == 429) {
        // The refusal shows the real limit: the requests of the last minute that
        // went through, never fewer than 3 and never raised.
        const auto sent = m_sent.constFind(model);
        // The list already holds the refused request, hence the minus one. With 8 entries the
        // limit becomes 7; if a later refusal finds 10, min(9, 7) keeps it at 7, and 2 entries
        // give 3 through the floor. The 99 stands for nothing learned yet.
        const int m = sent != m_sent.cend() ? static_cast<int>(sent->size()) - 1 : 3;
        const int old = m_learnedRPM.value(model, 99);
        m_learnedRPM.insert(model, std::max(3, std::min(m, old)));
        m_busyUntil.insert(model, t.addMSecs(ai::retryParkMs(call.retry)));
        http::warn(m_warnings, QStringLiteral("minute ") + model,
            QStringLiteral("Gemini %1: per-minute quota reached, limit now %2 a minute, parked for %3 s")
                .arg(model)
                .arg(m_learnedRPM.value(model))
                .arg(secondsUntil(t, m_busyUntil.value(model))));
        return Step::Failed;
    }
    // A rejected request or an unknown model will hardly mend itself within seconds, so these park
    // for ten minutes and an hour. The short 15 s covers the rest, including a transport failure
    // (504) and a 200 without text.
    const int parkSecs = call.status == 400 ? 600 : call.status == 404 ? 3600 : 15;
    m_busyUntil.insert(model, t.addSecs(parkSecs));
    // A failed exchange was reported where it failed.
    if (call.answered)
        http::warn(m_warnings, QStringLiteral("status ") + model,
            QStringLiteral("Gemini %1: HTTP %2 %3; parked for %4 s")
                .arg(model)
                .arg(call.status)
                .arg(TranslationText::firstCharacters(message, 120))
                .arg(parkSecs));
    return Step::Failed;
}

// Makes one request and reports what happened without touching the counts or parking marks;
// gemini() and handleFailure() keep those.
QCoro::Task<GeminiApiEngine::CallResult> GeminiApiEngine::geminiCall(
    QString model, QString key, QString system, QString user)
{
    CallResult out;
    const QString host = m_deps.host ? m_deps.host() : Settings::hostGemini();
    const std::optional<QUrl> url
        = ai::buildUrl(host + QStringLiteral("/v1beta/models/") + model + QStringLiteral(":generateContent"));
    // Status stays 0 here, and answered is false so that handleFailure() does not log the same
    // trouble again.
    if (!url) {
        out.answered = false;
        http::warn(m_warnings, QStringLiteral("address"), QStringLiteral("Gemini: the host setting makes no URL"));
        co_return out;
    }

    QNetworkRequest request(*url);
    request.setRawHeader("content-type", "application/json");
    request.setRawHeader("x-goog-api-key", key.toUtf8());
    const QJsonObject body{
        {QStringLiteral("systemInstruction"),
            QJsonObject{{QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), system}}}}}},
        {QStringLiteral("contents"),
            QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                {QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), user}}}}}}},
        {QStringLiteral("generationConfig"),
            QJsonObject{{QStringLiteral("temperature"), 0.2}, {QStringLiteral("maxOutputTokens"), 256}}},
    };
    const http::Reply reply = co_await http::send(*m_deps.nam, request, http::Method::Post,
        QJsonDocument(body).toJson(QJsonDocument::Compact), std::chrono::milliseconds(m_timeouts.callMs));
    if (reply.kind != http::Reply::Kind::Answered)
        http::warn(m_warnings, reply.kindName(), QStringLiteral("Gemini %1: %2").arg(model, reply.reason()));
    // Without a server status, 504 stands in, so the caller can treat a timeout or lost connection
    // like any other failed call.
    if (!reply.hasStatus()) {
        out.status = 504;
        out.message = QStringLiteral("ไม่ตอบใน 4.5 วิ หรือเน็ตหลุด");
        out.answered = false;
        co_return out;
    }
    const QJsonObject root = ai::parseObject(reply.body);
    out.status = reply.status;
    if (reply.status == 200) {
        // Missing fields need no checks: QJsonArray::at() out of range and lookups of absent keys
        // give undefined values, which convert to empty objects. An odd reply therefore ends up as
        // empty text.
        const QJsonObject first = root.value(QLatin1String("candidates")).toArray().at(0).toObject();
        const QJsonArray parts
            = first.value(QLatin1String("content")).toObject().value(QLatin1String("parts")).toArray();
        QString text;
        for (const QJsonValue& part : parts) {
            const QJsonObject p = part.toObject();
            // Thinking models may send their reasoning as parts of their own.
            if (p.value(QLatin1String("thought")).toBool(false))
                continue;
            text += p.value(QLatin1String("text")).toString();
        }
        text = text.trimmed();
        if (!text.isEmpty()) {
            out.text = text;
            co_return out;
        }
        // An answer may be empty because the candidate stopped early or because the prompt itself
        // was blocked; the second reason is read only when the first is absent.
        QString why = first.value(QLatin1String("finishReason")).toString();
        if (why.isEmpty())
            why = root.value(QLatin1String("promptFeedback")).toObject().value(QLatin1String("blockReason")).toString();
        out.message = QStringLiteral("ตอบว่างเปล่า ") + why;
        co_return out;
    }
    const QJsonObject error = root.value(QLatin1String("error")).toObject();
    const QJsonArray details = error.value(QLatin1String("details")).toArray();
    for (const QJsonValue& d : details) {
        const QJsonValue delay = d.toObject().value(QLatin1String("retryDelay"));
        if (delay.isString()) {
            bool ok = false;
            // The delay is a string with a unit, so "17s" becomes 17 and "7.5s" becomes 7.5. Text
            // that is no number gives 0, and the first string delay found settles it.
            const double secs = delay.toString().remove(QLatin1Char('s')).toDouble(&ok);
            out.retry = ok ? secs : 0;
            break;
        }
    }
    // Searches the whole details array as text, so the marker is found at whatever depth or field
    // it appears.
    out.daily = QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact))
                    .contains(QLatin1String("PerDay"), Qt::CaseInsensitive);
    out.message = error.value(QLatin1String("message")).toString();
    co_return out;
}

// The day is taken in the zone, not in UTC. In winter, 06:30 UTC is 22:30 of the previous evening
// in Los Angeles, so the result is 08:00 UTC, an hour and a half later.
QDateTime GeminiApiEngine::nextPacificMidnight(const QDateTime& now)
{
    QTimeZone zone(QByteArrayLiteral("America/Los_Angeles"));
    // Without time zone data for Los Angeles, the machine's own midnight serves as an
    // approximation.
    if (!zone.isValid())
        zone = QTimeZone::systemTimeZone();
    const QDate tomorrow = now.toTimeZone(zone).date().addDays(1);
    // Los Angeles changes its clocks at 02:00, so its midnight always exists; in a zone
    // whose midnight falls into a gap the first moment after the gap is the reset.
    for (int minutes = 0; minutes <= 180; minutes += 30) {
        const QDateTime reset(tomorrow, QTime(0, 0).addSecs(minutes * 60), zone);
        if (reset.isValid() && reset > now)
            return reset.toUTC();
    }
    // Reached when none of the tried times is valid and later than now; an hour's wait still keeps
    // the model parked for a while.
    return now.addSecs(3600);
}

// The reload or reset comes before the key is read, so the check uses the current key.
QCoro::Task<int> GeminiApiEngine::verifyKey()
{
    if (m_deps.reloadKey)
        m_deps.reloadKey();
    else
        reset();
    const std::optional<QString> key = m_deps.key ? m_deps.key() : std::nullopt;
    if (!key || key->isEmpty())
        co_return 0;
    const QString host = m_deps.host ? m_deps.host() : Settings::hostGemini();
    const std::optional<QUrl> url = ai::buildUrl(host + QStringLiteral("/v1beta/models?pageSize=1"));
    if (!url)
        co_return 0;
    QNetworkRequest request(*url);
    request.setRawHeader("x-goog-api-key", key->toUtf8());
    const http::Reply reply = co_await http::send(
        *m_deps.nam, request, http::Method::Get, {}, std::chrono::milliseconds(m_timeouts.verifyMs));
    if (reply.kind != http::Reply::Kind::Answered)
        http::warn(m_warnings, QStringLiteral("verify ") + reply.kindName(),
            QStringLiteral("Gemini key check: %1").arg(reply.reason()));
    // No status says nothing about the key, so the refusal flag is left as it is.
    if (!reply.hasStatus())
        co_return 0;
    // This request carries no line or prompt, so a 400 counts as a refused key without looking at
    // the message, unlike in handleFailure().
    if (reply.status == 400 || reply.status == 401 || reply.status == 403)
        m_keyRejected = true;
    co_return reply.status;
}
