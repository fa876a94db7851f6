/*
 * Sends a line to OpenAI's chat completions endpoint, trying at most two models from a ranked
 * list, and remembers what a failure says about the key, the account or the model. openai() takes
 * the list from oaModelList() and passes its pick through callWithEffortRetry() to openaiCall(),
 * which reduces the reply to a CallResult. verifyOpenAIKey() uses the same list and call path with
 * a fixed prompt. The learned state is not stored per key, so reset() has to run when the key
 * changes. Members change between co_await points without a lock, so calls belong on one thread.
 */
#include "OpenAIApiEngine.h"

#include "Http.h"
#include "OpenAIModels.h"
#include "Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace {

// One day: 24 x 3600 x 1000 ms.
constexpr qint64 kListMaxAgeMs = 86'400'000;

// Integer parts of "5.4" in order; parts that are not integers are skipped.
QList<int> versionNumbers(const QString& text)
{
    QList<int> numbers;
    for (const QString& part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (ok)
            numbers.append(n);
    }
    return numbers;
}

QNetworkRequest authorized(const QUrl& url, const QString& key)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    return request;
}

// A 429 alone is a rate limit and parks one model. With insufficient_quota it concerns the whole
// account, so trying another model would not help.
bool noCredit(const OpenAIApiEngine::CallResult& r)
{
    return r.status == 402 || (r.status == 429 && r.code == QLatin1String("insufficient_quota"));
}

} // namespace

OpenAIApiEngine::OpenAIApiEngine(AIEngineDeps deps)
    : OpenAIApiEngine(std::move(deps), Timeouts())
{
}

// nam and now are used without a test, so the owner must set them. host, key, content, context and
// reloadKey may be left empty.
OpenAIApiEngine::OpenAIApiEngine(AIEngineDeps deps, Timeouts timeouts)
    : m_deps(std::move(deps))
    , m_timeouts(timeouts)
{
}

QString OpenAIApiEngine::base() const { return m_deps.host ? m_deps.host() : Settings::baseOpenAI(); }

void OpenAIApiEngine::reset()
{
    m_rejected = false;
    // The epoch is a time long past, so neither a credit pause nor a fresh model list is left
    // standing.
    m_noCreditUntil = distantPast();
    m_modelsAt = distantPast();
    m_models.clear();
    m_busy.clear();
    m_noEffort.clear();
}

std::optional<QString> OpenAIApiEngine::oaEffort(const QString& model) const
{
    // A refusal learned from the API outranks the family rule below.
    if (m_noEffort.contains(model))
        return std::nullopt;
    static const QRegularExpression family(QStringLiteral("^gpt-(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = family.match(model);
    if (!match.hasMatch())
        return std::nullopt;
    // Dropping the four characters of "gpt-" leaves the version: "gpt-5.4-mini" matches as
    // "gpt-5.4" and gives 5 and 4, so "none". "gpt-5-mini" gives 5 alone, the minor number
    // defaults to 0 and the effort is "minimal". "gpt-4.1-mini" gets no effort.
    const QList<int> numbers = versionNumbers(match.captured(0).mid(4));
    if (numbers.isEmpty())
        return std::nullopt;
    const int major = numbers.at(0);
    const int minor = numbers.value(1, 0);
    if (major > 5 || (major == 5 && minor > 0))
        return QStringLiteral("none");
    if (major == 5)
        return QStringLiteral("minimal");
    return std::nullopt;
}

QCoro::Task<QStringList> OpenAIApiEngine::oaModelList(QString key)
{
    // The cached list is served whatever key is passed in and whatever base() now returns; only
    // its age and reset() end its use.
    if (!m_models.isEmpty() && m_modelsAt.msecsTo(m_deps.now()) < kListMaxAgeMs)
        co_return QStringList(m_models); // QCoro 0.8 moves from a named lvalue given to co_return
    const std::optional<QUrl> url = ai::buildUrl(base() + QStringLiteral("/models"));
    if (!url) {
        http::warn(m_warnings, QStringLiteral("address"), QStringLiteral("OpenAI: the API base makes no URL"));
        co_return OpenAIModels::fallback();
    }
    const http::Reply reply = co_await http::send(
        *m_deps.nam, authorized(*url, key), http::Method::Get, {}, std::chrono::milliseconds(m_timeouts.listMs));
    // The fallback is returned without being stored, so models() lists only what the account
    // reported and the next call asks the API again.
    if (reply.kind != http::Reply::Kind::Answered || reply.status != 200) {
        http::warn(m_warnings, QStringLiteral("list ") + reply.kindName(),
            QStringLiteral("OpenAI model list: %1; the built-in list stands in").arg(reply.reason()));
        co_return OpenAIModels::fallback();
    }
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    if (!doc.isObject() || !doc.object().value(QLatin1String("data")).isArray())
        co_return OpenAIModels::fallback();
    QStringList ids;
    for (const QJsonValue& entry : doc.object().value(QLatin1String("data")).toArray()) {
        // An entry that is not an object turns into an empty one, has no id and is skipped.
        const QJsonValue id = entry.toObject().value(QLatin1String("id"));
        if (id.isString())
            ids.append(id.toString());
    }
    const QStringList ranked = OpenAIModels::rank(ids);
    // An empty ranking is not kept, so the next call asks the account again.
    if (ranked.isEmpty())
        co_return OpenAIModels::fallback();
    m_models = ranked;
    m_modelsAt = m_deps.now();
    co_return ranked;
}

// The strings are taken by value because the coroutine frame must own them while the request is
// awaited; references could outlive the caller's temporaries.
QCoro::Task<OpenAIApiEngine::CallResult> OpenAIApiEngine::openaiCall(
    QString model, QString key, QString system, QString user)
{
    CallResult out;
    const std::optional<QUrl> url = ai::buildUrl(base() + QStringLiteral("/chat/completions"));
    if (!url) {
        out.answered = false;
        http::warn(m_warnings, QStringLiteral("address"), QStringLiteral("OpenAI: the API base makes no URL"));
        co_return out;
    }
    QNetworkRequest request = authorized(*url, key);
    request.setRawHeader("content-type", "application/json");
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"),
            QJsonArray{
                QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
                QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), user}}}},
        {QStringLiteral("max_completion_tokens"), 300},
    };
    // The effort is looked up at each send, which is how a repeated call drops the field once the
    // model is in m_noEffort.
    if (const std::optional<QString> effort = oaEffort(model))
        body.insert(QStringLiteral("reasoning_effort"), *effort);
    const http::Reply reply = co_await http::send(*m_deps.nam, request, http::Method::Post,
        QJsonDocument(body).toJson(QJsonDocument::Compact), std::chrono::milliseconds(m_timeouts.callMs));
    if (reply.kind != http::Reply::Kind::Answered)
        http::warn(m_warnings, reply.kindName(), QStringLiteral("OpenAI %1: %2").arg(model, reply.reason()));
    // Kind and status are tested apart: a reply that is not Answered but carries a status is
    // logged above and still judged by that status. Only one without a status becomes 504.
    if (!reply.hasStatus()) {
        out.status = 504;
        out.answered = false;
        co_return out;
    }
    out.status = reply.status;
    const QJsonObject root = ai::parseObject(reply.body);
    if (reply.status == 200) {
        // A missing field or an empty choices array yields undefined values down the chain and
        // finally an empty string, so no step needs its own check. Blank content leaves text unset
        // although the status is 200.
        const QString text = root.value(QLatin1String("choices"))
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value(QLatin1String("message"))
                                 .toObject()
                                 .value(QLatin1String("content"))
                                 .toString()
                                 .trimmed();
        if (!text.isEmpty())
            out.text = text;
        co_return out;
    }
    const QJsonObject err = root.value(QLatin1String("error")).toObject();
    const QJsonValue code = err.value(QLatin1String("code"));
    const QJsonValue type = err.value(QLatin1String("type"));
    // When code is null or not a string, the type takes its place, so noCredit() can still
    // recognise insufficient_quota there.
    out.code = code.isString() ? code.toString() : type.isString() ? type.toString() : QString();
    bool ok = false;
    // Only a number of seconds parses. The HTTP date form, or no header, gives 0.
    const double retry = QString::fromLatin1(reply.retryAfter).trimmed().toDouble(&ok);
    out.retry = ok ? retry : 0;
    const QString said = err.value(QLatin1String("message")).toString() + QLatin1Char(' ')
        + err.value(QLatin1String("param")).toString();
    // Both message and param are searched, since either may be the one that names the reasoning
    // field.
    out.effortError = reply.status == 400 && said.contains(QLatin1String("reasoning"), Qt::CaseInsensitive);
    co_return out;
}

QCoro::Task<OpenAIApiEngine::CallResult> OpenAIApiEngine::callWithEffortRetry(
    QString model, QString key, QString system, QString user)
{
    // Must be asked before the insert below, after which oaEffort() returns none for this model.
    const bool sentEffort = oaEffort(model).has_value();
    CallResult result = co_await openaiCall(model, key, system, user);
    if (result.effortError) {
        // Some models of a family refuse the effort we pick for it: remember that and
        // ask once more without the field. Asking again when no effort went out would
        // only repeat the same refused request.
        m_noEffort.insert(model);
        if (sentEffort)
            result = co_await openaiCall(model, key, system, user);
    }
    co_return result;
}

QCoro::Task<GemResult> OpenAIApiEngine::openai(QString line)
{
    const std::optional<QString> key = m_deps.key ? m_deps.key() : std::nullopt;
    if (!key || key->isEmpty())
        co_return GemResult::unavailable();
    const QString content = m_deps.content ? m_deps.content() : Settings::content();
    const ai::Prompts prompts
        = ai::buildPrompts(m_deps.call, content, line, m_deps.context ? m_deps.context() : QStringList());
    // A local copy, so the indexes below stay valid even if m_models is replaced or cleared while
    // a call is awaited.
    const QStringList models = co_await oaModelList(*key);

    qsizetype from = 0;
    // With models A, B and C and A parked, the first round asks B and the second asks C. A round
    // may send two requests if the effort is refused, so one line costs at most four chat
    // requests.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QDateTime t = m_deps.now();
        qsizetype at = from;
        while (at < models.size()) {
            const auto busy = m_busy.constFind(models.at(at));
            // A model is free again at the very moment its parking ends, and its old entry may
            // stay in the hash until overwritten.
            if (busy == m_busy.cend() || t >= *busy)
                break;
            ++at;
        }
        if (at >= models.size())
            co_return GemResult::unavailable();
        const QString model = models.at(at);
        const CallResult call = co_await callWithEffortRetry(model, *key, prompts.system, prompts.user);

        if (call.text) {
            const QJsonObject verdict = ai::checkAnswer(m_deps.call, *call.text, line);
            // Garbage is a verdict on this line, so it ends the search without asking a second
            // model.
            if (verdict.value(QLatin1String("garbage")).toBool(false))
                co_return GemResult::garbage();
            const QString th = verdict.value(QLatin1String("th")).toString();
            if (!th.isEmpty()) {
                m_lastModel = model;
                co_return GemResult::ok(th);
            }
            // A rejected answer does not park the model.
        } else {
            // The clock is read again because the call may have taken seconds; pauses run from the
            // failure, not from the start of the round.
            const QDateTime after = m_deps.now();
            // A refused key and an empty account would fail with the next model too, so both
            // return at once and park nothing.
            if (call.status == 401) {
                m_rejected = true;
                http::warn(m_warnings, QStringLiteral("key"),
                    QStringLiteral("OpenAI refused the key (HTTP 401 %1); the free engine translates until the key "
                                   "is saved or checked again")
                        .arg(call.code));
                co_return GemResult::unavailable();
            }
            if (noCredit(call)) {
                m_noCreditUntil = after.addSecs(600);
                http::warn(m_warnings, QStringLiteral("credit"),
                    QStringLiteral("OpenAI: the account has no credit (HTTP %1 %2); the free engine translates for "
                                   "the next 600 s")
                        .arg(call.status)
                        .arg(call.code));
                co_return GemResult::unavailable();
            }
            qint64 parkMs = 15'000;
            if (call.status == 400 || call.status == 403 || call.status == 404)
                parkMs = 3'600'000;
            else if (call.status == 429)
                parkMs = ai::retryParkMs(call.retry);
            m_busy.insert(model, after.addMSecs(parkMs));
            // A failed exchange was reported where it failed.
            if (call.answered)
                http::warn(m_warnings, QStringLiteral("status ") + model,
                    QStringLiteral("OpenAI %1: HTTP %2 %3; parked for %4 s")
                        .arg(model)
                        .arg(call.status)
                        .arg(call.code)
                        .arg(static_cast<double>(parkMs) / 1000.0));
        }
        // Moves past the model just asked even when it was not parked, as after a rejected answer;
        // otherwise the second round would pick it again.
        from = at + 1;
    }
    co_return GemResult::unavailable();
}

QCoro::Task<QString> OpenAIApiEngine::verifyOpenAIKey()
{
    // Comes before the key is read, so the check uses the reloaded key. reset() is called here
    // only when the owner gave no reload callback.
    if (m_deps.reloadKey)
        m_deps.reloadKey();
    else
        reset();
    const std::optional<QString> key = m_deps.key ? m_deps.key() : std::nullopt;
    if (!key || key->isEmpty())
        co_return QStringLiteral("offline");
    const std::optional<QUrl> url = ai::buildUrl(base() + QStringLiteral("/models"));
    if (!url)
        co_return QStringLiteral("offline");
    // Only the status of this reply counts. It tells a refused key from an unreachable service,
    // which oaModelList() would hide behind its fallback.
    const http::Reply reply = co_await http::send(
        *m_deps.nam, authorized(*url, *key), http::Method::Get, {}, std::chrono::milliseconds(m_timeouts.verifyMs));
    if (reply.kind != http::Reply::Kind::Answered)
        http::warn(m_warnings, QStringLiteral("verify ") + reply.kindName(),
            QStringLiteral("OpenAI key check: %1").arg(reply.reason()));
    if (!reply.hasStatus())
        co_return QStringLiteral("offline");
    if (reply.status == 401) {
        m_rejected = true;
        co_return QStringLiteral("bad");
    }
    if (reply.status != 200)
        co_return reply.status == 429 ? QStringLiteral("busy") : QStringLiteral("offline");

    const QStringList models = co_await oaModelList(*key);
    // At most two models are asked, and parked ones are not skipped. A failure here parks nothing.
    for (const QString& model : models.mid(0, 2)) {
        const CallResult call = co_await callWithEffortRetry(
            model, *key, QStringLiteral("Reply with the Thai word only."), QStringLiteral("Translate: hello"));
        // Any non-blank text proves that the key can translate; the wording is not checked.
        if (call.text) {
            m_lastModel = model;
            co_return QStringLiteral("ok");
        }
        // Has to come before the 429 test, or an account without quota would be reported as
        // "busy".
        if (noCredit(call)) {
            m_noCreditUntil = m_deps.now().addSecs(600);
            co_return QStringLiteral("nocredit");
        }
        if (call.status == 429)
            co_return QStringLiteral("busy");
    }
    co_return QStringLiteral("offline");
}
