// The OpenAI engine against a loopback server answering with OpenAI's own replies,
// with a clock the tests move. Request bodies are checked against OpenAI's published
// OpenAPI description.
#include "OpenAIApiEngine.h"
#include "AITestSupport.h"
#include "AIWireBodies.h"
#include "Clock.h"
#include "Coro.h"
#include "HttpTestServer.h"
#include "OpenAIModels.h"
#include "OpenApiSchema.h"

#include <QJsonArray>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

using namespace aitest;

namespace {

// Deliberately mixed and not in ranked order: besides the usable ids it holds a full-size model,
// older versions, a dated snapshot and an embedding model, which the ranking has to drop.
const QStringList kAccountModels{QStringLiteral("gpt-5.4"), QStringLiteral("gpt-5-mini"),
    QStringLiteral("gpt-5.4-mini"), QStringLiteral("gpt-5.4-mini-2026-03-17"), QStringLiteral("gpt-6-nano"),
    QStringLiteral("gpt-5.4-nano"), QStringLiteral("gpt-4o-mini"), QStringLiteral("o4-mini"),
    QStringLiteral("text-embedding-3-small")};
// What ranking leaves of the list above: mini 5.4 beats mini 5, nano 6 beats nano 5.4, and
// gpt-4o-mini closes the list as the standby. The mini precedes the nano although its version is
// lower.
const QStringList kRanked{QStringLiteral("gpt-5.4-mini"), QStringLiteral("gpt-6-nano"), QStringLiteral("gpt-4o-mini")};

// The description is loaded on first use and then shared by the tests in this process. Callers
// check ok() before they rely on validate().
const OpenApiSchema& schema()
{
    static const OpenApiSchema s(QStringLiteral(OPENAI_OPENAPI_JSON));
    return s;
}

class OpenAIApiEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = makeEngine(fakeScript());
        // The standing answer for the model list. A reply queued with enqueue() is served first,
        // once, and later requests get this one again.
        server.route(QStringLiteral("/v1/models"),
            [](const HttpRequest&) { return HttpReply::json(200, wire::openaiModels(kAccountModels)); });
    }

    // Runs after each fixture test, so a request is checked for its key and schema even where the
    // test looks only at the result. It sees what the server recorded since the last
    // clearRequests().
    void TearDown() override
    {
        for (const HttpRequest& r : server.requests()) {
            EXPECT_EQ(r.header("authorization"), "Bearer " + openaiKey.toUtf8()) << r.target.constData();
            // The key may travel in the authorization header and nowhere else in the request.
            EXPECT_FALSE(keyOutsideHeader(r, openaiKey, "authorization")) << r.target.constData();
            if (r.path == QLatin1String("/v1/chat/completions")) {
                EXPECT_EQ(r.header("content-type"), "application/json");
                ASSERT_TRUE(schema().ok());
                // An empty list means that no violation was found.
                EXPECT_EQ(schema().validate(bodyOf(r), QStringLiteral("CreateChatCompletionRequest")), QStringList())
                    << r.body.constData();
            }
        }
    }

    // Each new engine starts without parked models, remembered effort refusals or a cached list,
    // so tests call this again to drop that state while keeping the server and clock.
    std::unique_ptr<OpenAIApiEngine> makeEngine(ScriptCall script, OpenAIApiEngine::Timeouts t = {1500, 1500, 1500})
    {
        AIEngineDeps deps;
        deps.nam = &nam;
        deps.clock = &clock;
        // The key, context and host are read from the fixture when the engine asks, not when it is
        // built. A test can thus change these members on an existing engine.
        deps.key = [this] { return key; };
        deps.context = [this] { return context; };
        // A fixed value that can be recognized in the prompts, where it shows up as [anime].
        deps.content = [] { return QStringLiteral("anime"); };
        deps.call = std::move(script);
        deps.host = [this] { return base; };
        return std::make_unique<OpenAIApiEngine>(std::move(deps), t);
    }

    // A timeout becomes an Ok result with the text "timed out". It matches none of the expected
    // results, not even unavailable, and so fails with a readable message.
    GemResult translate(const QString& line = QStringLiteral("Don't get cocky."))
    {
        return runCoro(engine->openai(line), 20000).value_or(GemResult{GemResult::Ok, QStringLiteral("timed out")});
    }

    // Chat requests in the order they arrived, without the requests for the model list.
    QList<HttpRequest> chats() const
    {
        QList<HttpRequest> out;
        for (const HttpRequest& r : server.requests())
            if (r.path == QLatin1String("/v1/chat/completions"))
                out.append(r);
        return out;
    }

    // The model of each chat request, with "+effort" when it carried one.
    QStringList asked() const
    {
        QStringList models;
        for (const HttpRequest& r : chats()) {
            const QJsonObject b = bodyOf(r);
            // The plus sign depends on the field being present, not on its value, so
            // "gpt-5.4-mini" without a suffix proves that the field was left out.
            models.append(b.value(QLatin1String("model")).toString()
                + (b.contains(QLatin1String("reasoning_effort"))
                        ? QLatin1Char('+') + b.value(QLatin1String("reasoning_effort")).toString()
                        : QString()));
        }
        return models;
    }

    // Answers chat requests per model from the given replies, in order, then with Thai.
    void answerChats(QMap<QString, QList<HttpReply>> replies)
    {
        // The lambda owns its copy of the replies and is mutable because each request consumes
        // one. Calling answerChats() again installs a new set, and unused replies of the old one
        // are gone.
        server.route(QStringLiteral("/v1/chat/completions"), [replies](const HttpRequest& r) mutable {
            const QString model = bodyOf(r).value(QLatin1String("model")).toString();
            // Looking up a model without an entry inserts an empty list, which leads to the
            // default answer below.
            if (!replies[model].isEmpty())
                return replies[model].takeFirst();
            return HttpReply::json(200, wire::openaiChat(model, QStringLiteral("อย่าเหลิงไป")));
        });
    }

    int listRequests() const { return server.count(QStringLiteral("/v1/models")); }

    // Seconds until the model may be asked again by the test clock, or -1 if it has no entry,
    // since value() then returns an invalid date. Milliseconds are divided as a double so that
    // 42.5 survives.
    double busySecs(const QString& model) const
    {
        const QDateTime until = engine->busy().value(model);
        return until.isValid() ? static_cast<double>(clock.now().msecsTo(until)) / 1000.0 : -1;
    }

    // Declaration order counts: base is initialized from the server's address, so the server has
    // to come first.
    HttpTestServer server;
    QString base = server.baseUrl() + QStringLiteral("/v1");
    QNetworkAccessManager nam;
    ManualClock clock;
    std::optional<QString> key = openaiKey;
    QStringList context;
    // Declared last and therefore destroyed first, while the network manager, clock and other
    // members it points to still exist.
    std::unique_ptr<OpenAIApiEngine> engine;
};

TEST(OpenAIRanking, KeepsTheNewestMiniAndNanoAndTheStandby)
{
    struct Case {
        const char* name;
        QStringList ids;
        QStringList ranked;
    };
    // Versions compare as numbers, major part first: nano 10 beats nano 5.10, which text order
    // would get wrong. The standby counts only under its exact id, so its dated snapshot is
    // dropped. The trailing newline is a case of its own because a pattern ending in $ would
    // accept it.
    const Case cases[] = {
        {"published list",
            {"gpt-5.4", "gpt-5-mini", "gpt-5.4-mini", "gpt-5.4-mini-2026-03-17", "gpt-6-nano", "gpt-5.4-nano",
                "gpt-4o-mini", "o4-mini"},
            {"gpt-5.4-mini", "gpt-6-nano", "gpt-4o-mini"}},
        {"nothing usable", {"gpt-5.4", "o3", "gpt-4o", "text-embedding-3-small"}, {}},
        {"only the standby", {"gpt-4o-mini-2024-07-18", "gpt-4o-mini"}, {"gpt-4o-mini"}},
        {"major before minor, ties keep order", {"gpt-5.10-nano", "gpt-5.9-mini", "gpt-10-nano", "gpt-5.9-nano"},
            {"gpt-5.9-mini", "gpt-10-nano"}},
        {"whole ids only", {"gpt-5-mini\n", " gpt-5-nano", "gpt-5-mini-high", "gpt-5-micro"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenAIModels::rank(c.ids), c.ranked);
    }
}

TEST_F(OpenAIApiEngineTest, ReasoningEffortByModelFamily)
{
    struct Case {
        const char* model;
        // No value means that the request must not carry the field at all.
        std::optional<QString> effort;
    };
    // Version 5 without a minor part takes "minimal", while 5.4 and 6 take "none". Version 4
    // models, the o series and a version that is not a number get no effort.
    const Case cases[] = {
        {"gpt-5.4-mini", QStringLiteral("none")},
        {"gpt-6-nano", QStringLiteral("none")},
        {"gpt-5-mini", QStringLiteral("minimal")},
        {"gpt-5-nano", QStringLiteral("minimal")},
        {"gpt-4.1-mini", std::nullopt},
        {"gpt-4o-mini", std::nullopt},
        {"o4-mini", std::nullopt},
        {"gpt-x-mini", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(engine->oaEffort(QString::fromLatin1(c.model)), c.effort);
    }
}

TEST_F(OpenAIApiEngineTest, SendsTheSpecifiedChatRequest)
{
    answerChats({});
    // Set after the engine was built, which works because the context is fetched for each
    // translation.
    context = {QStringLiteral("Keep your head down.")};
    EXPECT_EQ(translate(QStringLiteral("One wrong move and we're toast.")), GemResult::ok(QStringLiteral("อย่าเหลิงไป")));
    ASSERT_EQ(chats().size(), 1);
    // A copy, because chats() returns a temporary list that is gone after this statement.
    const HttpRequest r = chats().at(0);
    EXPECT_EQ(r.method, "POST");
    // The whole body is compared, so an extra field fails as much as a missing one. The fake
    // script wraps its inputs in brackets, which shows that the line, the context as a JSON array
    // and the content kind each reached the right place in the prompt.
    const QJsonObject expected{
        {QStringLiteral("model"), QStringLiteral("gpt-5.4-mini")},
        {QStringLiteral("messages"),
            QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                           {QStringLiteral("content"), QStringLiteral("SYS[anime]")}},
                QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                    {QStringLiteral("content"),
                        QStringLiteral("USER[One wrong move and we're toast.][[\"Keep your head down.\"]][anime]")}}}},
        {QStringLiteral("max_completion_tokens"), 300},
        {QStringLiteral("reasoning_effort"), QStringLiteral("none")},
    };
    EXPECT_EQ(bodyOf(r), expected);
    EXPECT_EQ(engine->lastModel(), QStringLiteral("gpt-5.4-mini"));
}

// Guards the schema check in TearDown, which would mean nothing if the validator accepted
// everything. One good body must pass, and then bodies with a single defect each must be refused.
TEST(OpenAIRequestSchema, TheValidatorCatchesWhatTheServiceWouldRefuse)
{
    ASSERT_TRUE(schema().ok()) << "tests/data/openai-openapi.json did not load";
    const auto body = [](const char* json) { return QJsonDocument::fromJson(json).object(); };
    const QString name = QStringLiteral("CreateChatCompletionRequest");
    EXPECT_EQ(
        schema().validate(
            body(
                R"({"model":"gpt-5-mini","messages":[{"role":"system","content":"a"},{"role":"user","content":"b"}],"max_completion_tokens":300,"reasoning_effort":"minimal"})"),
            name),
        QStringList());
    // An effort outside the listed values.
    EXPECT_FALSE(
        schema()
            .validate(
                body(
                    R"({"model":"gpt-5-mini","messages":[{"role":"user","content":"b"}],"reasoning_effort":"lowest"})"),
                name)
            .isEmpty());
    // A role that no message type allows.
    EXPECT_FALSE(schema()
                     .validate(body(R"({"model":"gpt-5-mini","messages":[{"role":"narrator","content":"b"}]})"), name)
                     .isEmpty());
    // The required model is missing.
    EXPECT_FALSE(schema().validate(body(R"({"messages":[{"role":"user","content":"b"}]})"), name).isEmpty());
    // A number sent as a string.
    EXPECT_FALSE(
        schema()
            .validate(
                body(
                    R"({"model":"gpt-5-mini","messages":[{"role":"user","content":"b"}],"max_completion_tokens":"300"})"),
                name)
            .isEmpty());
    // A misspelled field name. Plain JSON Schema lets unknown properties through unless told
    // otherwise, so the validator has to report them itself.
    EXPECT_FALSE(
        schema()
            .validate(
                body(
                    R"({"model":"gpt-5-mini","messages":[{"role":"user","content":"b"}],"max_tokens_completion":300})"),
                name)
            .isEmpty());
}

TEST_F(OpenAIApiEngineTest, ModelListIsCachedForADayAndFallsBackWithoutStoring)
{
    answerChats({});
    translate();
    translate();
    // Two translations but one list request: the second was served from the cache.
    EXPECT_EQ(listRequests(), 1);
    EXPECT_EQ(engine->models(), kRanked);
    // Tests both sides of the limit. At 86399 seconds the list still counts as fresh, and one
    // second later, at exactly 86400, it is fetched again.
    clock.advance(86399);
    translate();
    EXPECT_EQ(listRequests(), 1);
    clock.advance(1);
    translate();
    EXPECT_EQ(listRequests(), 2);
    engine->reset();
    EXPECT_TRUE(engine->models().isEmpty());
    translate();
    EXPECT_EQ(listRequests(), 3);

    struct Case {
        const char* name;
        HttpReply reply;
    };
    // Each of these leaves the engine without a usable list, including answers with status 200
    // whose content has no suitable id or the wrong shape.
    const Case failing[] = {
        {"no usable ids", HttpReply::json(200, wire::openaiModels({"gpt-5.4", "o3", "dall-e-3"}))},
        {"401", HttpReply::json(401, wire::openaiInvalidKey)},
        {"500", HttpReply::json(500, wire::openaiServerError)},
        {"not JSON", HttpReply::text(200, "<html>maintenance</html>")},
        {"data of another type", HttpReply::json(200, R"({"object":"list","data":{"id":"gpt-5-mini"}})")},
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.name);
        // Empties the cache; otherwise the list stored by the previous round would be returned and
        // the failing reply never requested.
        engine->reset();
        server.enqueue(QStringLiteral("/v1/models"), c.reply);
        // The server's count keeps growing over the rounds, so the checks compare against this
        // starting point.
        const int before = listRequests();
        EXPECT_EQ(runCoro(engine->oaModelList(openaiKey)), std::optional<QStringList>(OpenAIModels::fallback()));
        // The caller got the fallback, but it must not be cached, or one brief failure would hide
        // the account's real models for a day.
        EXPECT_TRUE(engine->models().isEmpty());
        EXPECT_EQ(listRequests(), before + 1);
        // Nothing was stored, so the next call asks again (and now gets the real list).
        EXPECT_EQ(runCoro(engine->oaModelList(openaiKey)), std::optional<QStringList>(kRanked));
        EXPECT_EQ(listRequests(), before + 2);
    }
}

TEST_F(OpenAIApiEngineTest, EffortRefusalIsRetriedWithoutTheFieldAndNeverSentAgain)
{
    answerChats({{"gpt-5.4-mini", {HttpReply::json(400, wire::openaiEffortRefused)}}});
    EXPECT_EQ(translate(), GemResult::ok(QStringLiteral("อย่าเหลิงไป")));
    // The refusal is remembered per model, so other models are still sent their effort.
    EXPECT_EQ(engine->noEffort(), QSet<QString>{QStringLiteral("gpt-5.4-mini")});
    translate();
    // Three requests for two translations: the refused one, its repeat without the field, and the
    // second translation, which leaves the field out from the start.
    EXPECT_EQ(asked(), (QStringList{"gpt-5.4-mini+none", "gpt-5.4-mini", "gpt-5.4-mini"}));
    // A refused effort alone does not park the model.
    EXPECT_EQ(busySecs(QStringLiteral("gpt-5.4-mini")), -1);

    // A second refusal on the repeat is an ordinary 400: parked for an hour, next model.
    engine = makeEngine(fakeScript());
    // The new engine has forgotten the refusal, so its first request carries the effort again.
    // Clearing the log keeps the earlier three requests out of the count below.
    server.clearRequests();
    answerChats({{"gpt-5.4-mini",
        {HttpReply::json(400, wire::openaiEffortRefused), HttpReply::json(400, wire::openaiEffortRefused)}}});
    EXPECT_EQ(translate(), GemResult::ok(QStringLiteral("อย่าเหลิงไป")));
    // The repeat without the field happens once. After it the walk moves on to the nano, which
    // still gets its own effort.
    EXPECT_EQ(asked(), (QStringList{"gpt-5.4-mini+none", "gpt-5.4-mini", "gpt-6-nano+none"}));
    EXPECT_EQ(busySecs(QStringLiteral("gpt-5.4-mini")), 3600);
}

TEST_F(OpenAIApiEngineTest, FailedCallsAreHandledByStatus)
{
    struct Case {
        const char* name;
        HttpReply first;
        GemResult result;
        QStringList asked;
        double busy; // seconds the first model is parked, -1 for not at all
        bool rejected;
        double noCredit; // seconds without credit, -1 for none
    };
    const GemResult ok = GemResult::ok(QStringLiteral("อย่าเหลิงไป"));
    // Trouble with one model sends the engine on to the next, so both are asked. Trouble with the
    // key or the credit would hit any model, so the walk stops after the first.
    const QStringList both{"gpt-5.4-mini+none", "gpt-6-nano+none"};
    const QStringList first{"gpt-5.4-mini+none"};
    // Shorter than the minimum of 20 seconds, so the case below expects 20 and not 3.
    HttpReply limited = HttpReply::json(429, wire::openaiRateLimit);
    limited.headers = {{"retry-after", "3"}};
    // Above the minimum, so it is used as it stands, fraction included.
    HttpReply limitedLong = HttpReply::json(429, wire::openaiRateLimit);
    limitedLong.headers = {{"retry-after", "42.5"}};
    // A retry value far out of range parks for a day; one that is not a usable number
    // counts as none.
    const auto limitedFor = [](const char* retryAfter) {
        // With the caller's text as retry-after, "1e308", "1e20" and "inf" are capped at 86400
        // seconds, while "nan" and "-5" fall back to the 20 seconds used when the header is
        // absent.
        HttpReply r = HttpReply::json(429, wire::openaiRateLimit);
        r.headers = {{"retry-after", retryAfter}};
        return r;
    };
    // The server takes the request but never answers, so the engine's own timeout has to end the
    // wait.
    HttpReply hang;
    hang.hang = true;
    // The two kinds of 429 differ only in their body: a rate limit parks the model, an exhausted
    // quota stops all sending for 600 seconds, as a 402 does. Other refusals of a request (400,
    // 403, 404) park the model for an hour. A server error, a blank answer or a timeout may pass
    // quickly and parks it for 15 seconds.
    const Case cases[] = {
        {"429 rate limit, retry-after 1e308", limitedFor("1e308"), ok, both, 86400, false, -1},
        {"429 rate limit, retry-after inf", limitedFor("inf"), ok, both, 86400, false, -1},
        {"429 rate limit, retry-after 1e20", limitedFor("1e20"), ok, both, 86400, false, -1},
        {"429 rate limit, retry-after nan", limitedFor("nan"), ok, both, 20, false, -1},
        {"429 rate limit, retry-after -5", limitedFor("-5"), ok, both, 20, false, -1},
        {"401 invalid key", HttpReply::json(401, wire::openaiInvalidKey), GemResult::unavailable(), first, -1, true,
            -1},
        {"402", HttpReply::json(402, wire::openaiBilling), GemResult::unavailable(), first, -1, false, 600},
        {"429 insufficient quota", HttpReply::json(429, wire::openaiInsufficientQuota), GemResult::unavailable(), first,
            -1, false, 600},
        {"429 rate limit, retry-after 3", limited, ok, both, 20, false, -1},
        {"429 rate limit, retry-after 42.5", limitedLong, ok, both, 42.5, false, -1},
        {"429 rate limit, no retry-after", HttpReply::json(429, wire::openaiRateLimit), ok, both, 20, false, -1},
        {"400",
            HttpReply::json(400,
                R"({"error":{"message":"Invalid 'messages[1].content': string too long.","type":"invalid_request_error","param":"messages[1].content","code":"string_above_max_length"}})"),
            ok, both, 3600, false, -1},
        {"403",
            HttpReply::json(403,
                R"({"error":{"message":"Country, region, or territory not supported","type":"request_forbidden","param":null,"code":"unsupported_country_region_territory"}})"),
            ok, both, 3600, false, -1},
        {"404 model not found", HttpReply::json(404, wire::openaiModelNotFound), ok, both, 3600, false, -1},
        {"500", HttpReply::json(500, wire::openaiServerError), ok, both, 15, false, -1},
        {"200 without content", HttpReply::json(200, wire::openaiChat("gpt-5.4-mini", "  ")), ok, both, 15, false, -1},
        {"no answer in time", hang, ok, both, 15, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock stands still in this test, so parked models and a rejected key would carry
        // over into the next case if the engine were kept.
        engine = makeEngine(fakeScript());
        server.clearRequests();
        // Only the first model gets the failure. The nano has no queued reply and answers in Thai,
        // which gives the ok result.
        answerChats({{"gpt-5.4-mini", {c.first}}});
        EXPECT_EQ(translate(), c.result);
        EXPECT_EQ(asked(), c.asked);
        EXPECT_DOUBLE_EQ(busySecs(QStringLiteral("gpt-5.4-mini")), c.busy);
        EXPECT_EQ(engine->rejected(), c.rejected);
        const qint64 noCreditMs = clock.now().msecsTo(engine->noCreditUntil());
        // Any difference that is not positive counts as no credit stop, which also covers a time
        // that was never set, because msecsTo() returns 0 for an invalid date.
        EXPECT_DOUBLE_EQ(noCreditMs > 0 ? static_cast<double>(noCreditMs) / 1000.0 : -1, c.noCredit);
    }
}

TEST_F(OpenAIApiEngineTest, RejectedAnswersWalkTheListThenGiveUp)
{
    // English where Thai is wanted, so the engine rejects the answer although the request itself
    // succeeded.
    const QString english = QStringLiteral("Sure! Here is the translation you asked for.");
    answerChats({{"gpt-5.4-mini", {HttpReply::json(200, wire::openaiChat("gpt-5.4-mini", english))}},
        {"gpt-6-nano", {HttpReply::json(200, wire::openaiChat("gpt-6-nano", english))}}});
    EXPECT_EQ(translate(), GemResult::unavailable());
    // The standby would have answered in Thai but is not asked: one translation tries two models
    // at most.
    EXPECT_EQ(asked(), (QStringList{"gpt-5.4-mini+none", "gpt-6-nano+none"}));
    // A rejected text says nothing about the model's availability, so neither model is parked, and
    // the next translation starts at the mini again.
    EXPECT_TRUE(engine->busy().isEmpty());
    EXPECT_EQ(engine->lastModel(), QString());

    // This marker is a verdict on the line itself. It ends the walk at once as garbage, where a
    // merely unusable answer would have moved on to the nano.
    answerChats({{"gpt-5.4-mini", {HttpReply::json(200, wire::openaiChat("gpt-5.4-mini", "NOT_A_SENTENCE"))}}});
    server.clearRequests();
    EXPECT_EQ(translate(), GemResult::garbage());
    EXPECT_EQ(asked(), QStringList{"gpt-5.4-mini+none"});
}

TEST_F(OpenAIApiEngineTest, BusyModelsAreSkippedWithoutARequest)
{
    const GemResult ok = GemResult::ok(QStringLiteral("อย่าเหลิงไป"));
    // The 404 parks the mini for 3600 seconds and the 500 parks the nano for 15, which sets up the
    // steps below.
    answerChats({{"gpt-5.4-mini", {HttpReply::json(404, wire::openaiModelNotFound)}},
        {"gpt-6-nano", {HttpReply::json(500, wire::openaiServerError)}}});
    // Unavailable although the standby is free, because the two attempts of this call are used up.
    EXPECT_EQ(translate(), GemResult::unavailable());
    EXPECT_EQ(asked(), (QStringList{"gpt-5.4-mini+none", "gpt-6-nano+none"}));

    // Both parked: the walk starts at the standby, which is sent no effort.
    server.clearRequests();
    // Parked models do not count as attempts, so the standby is now within reach.
    EXPECT_EQ(translate(), ok);
    EXPECT_EQ(asked(), QStringList{"gpt-4o-mini"});

    // The nano's 15 s are over, the mini's hour is not.
    clock.advance(15);
    // Exactly 15 seconds have passed, which is enough to free the nano. The mini still has 3585
    // seconds to go.
    server.clearRequests();
    EXPECT_EQ(translate(), ok);
    EXPECT_EQ(asked(), QStringList{"gpt-6-nano+none"});

    // With every model parked nothing is sent at all.
    answerChats({{"gpt-6-nano", {HttpReply::json(404, wire::openaiModelNotFound)}},
        {"gpt-4o-mini", {HttpReply::json(403, wire::openaiModelNotFound)}}});
    server.clearRequests();
    // The first call asks the nano and the standby, and both are parked for an hour. The second
    // finds all three parked, so the log still holds just two requests.
    EXPECT_EQ(translate(), GemResult::unavailable());
    EXPECT_EQ(translate(), GemResult::unavailable());
    EXPECT_EQ(asked(), (QStringList{"gpt-6-nano+none", "gpt-4o-mini"}));
}

TEST_F(OpenAIApiEngineTest, VerifyKeyReportsOneWord)
{
    // The list reply, the chat replies and the key are the input. The reported word, the model
    // that answered and the chat requests sent are the expected outcome.
    struct Case {
        const char* name;
        std::optional<HttpReply> list; // none: nothing listens
        QMap<QString, QList<HttpReply>> chat;
        std::optional<QString> key;
        QString word;
        QString lastModel;
        QStringList asked;
    };
    HttpReply limited = HttpReply::json(429, wire::openaiRateLimit);
    limited.headers = {{"retry-after", "3"}};
    const HttpReply list = HttpReply::json(200, wire::openaiModels(kAccountModels));
    // The list is requested first, and if that fails no chat request follows. A missing model or a
    // refused effort is worked around as in a translation, with two models at most. A rate limit
    // differs: here it ends the check as "busy" after the first model, whereas a translation would
    // go on to the next.
    const Case cases[] = {
        {"good key", list, {}, openaiKey, "ok", "gpt-5.4-mini", {"gpt-5.4-mini+none"}},
        {"first model missing", list, {{"gpt-5.4-mini", {HttpReply::json(404, wire::openaiModelNotFound)}}}, openaiKey,
            "ok", "gpt-6-nano", {"gpt-5.4-mini+none", "gpt-6-nano+none"}},
        {"effort refused", list, {{"gpt-5.4-mini", {HttpReply::json(400, wire::openaiEffortRefused)}}}, openaiKey, "ok",
            "gpt-5.4-mini", {"gpt-5.4-mini+none", "gpt-5.4-mini"}},
        {"refused key", HttpReply::json(401, wire::openaiInvalidKey), {}, openaiKey, "bad", "", {}},
        {"list rate limited", limited, {}, openaiKey, "busy", "", {}},
        {"list fails", HttpReply::json(503, wire::openaiServerError), {}, openaiKey, "offline", "", {}},
        {"no credit", list, {{"gpt-5.4-mini", {HttpReply::json(429, wire::openaiInsufficientQuota)}}}, openaiKey,
            "nocredit", "", {"gpt-5.4-mini+none"}},
        {"billing 402", list, {{"gpt-5.4-mini", {HttpReply::json(402, wire::openaiBilling)}}}, openaiKey, "nocredit",
            "", {"gpt-5.4-mini+none"}},
        {"chat rate limited", list, {{"gpt-5.4-mini", {limited}}}, openaiKey, "busy", "", {"gpt-5.4-mini+none"}},
        {"both models fail", list,
            {{"gpt-5.4-mini", {HttpReply::json(500, wire::openaiServerError)}},
                {"gpt-6-nano", {HttpReply::json(404, wire::openaiModelNotFound)}}},
            openaiKey, "offline", "", {"gpt-5.4-mini+none", "gpt-6-nano+none"}},
        {"no key", list, {}, std::nullopt, "offline", "", {}},
        {"offline", std::nullopt, {}, openaiKey, "offline", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        key = c.key;
        // A new engine has no cached list, so the reply queued below is really asked for and the
        // flags of the previous case are gone.
        engine = makeEngine(fakeScript());
        server.clearRequests();
        // Without a list reply the base points to a local port where nothing listens, so the
        // connection itself fails.
        base = c.list ? server.baseUrl() + QStringLiteral("/v1") : QStringLiteral("http://127.0.0.1:9/v1");
        if (c.list)
            server.enqueue(QStringLiteral("/v1/models"), *c.list);
        answerChats(c.chat);
        EXPECT_EQ(runCoro(engine->verifyOpenAIKey()), std::optional<QString>(c.word));
        EXPECT_EQ(engine->lastModel(), c.lastModel);
        EXPECT_EQ(asked(), c.asked);
        // The word and the engine's state must agree: only "bad" marks the key as rejected, and
        // only "nocredit" starts the pause for missing credit.
        EXPECT_EQ(engine->rejected(), c.word == QLatin1String("bad"));
        EXPECT_EQ(engine->noCreditUntil() > clock.now(), c.word == QLatin1String("nocredit"));
        for (const HttpRequest& r : chats()) {
            const QJsonArray messages = bodyOf(r).value(QLatin1String("messages")).toArray();
            // The check uses fixed prompts, not those of the script, so neither the context nor
            // the content kind appears in them. TearDown validates these bodies only for the last
            // case, since the log is cleared at the start of each one.
            EXPECT_EQ(messages.at(0).toObject().value(QLatin1String("content")).toString(),
                QStringLiteral("Reply with the Thai word only."));
            EXPECT_EQ(messages.at(1).toObject().value(QLatin1String("content")).toString(),
                QStringLiteral("Translate: hello"));
        }
    }
    key = openaiKey;
}

} // namespace
