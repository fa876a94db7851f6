// The translator front: engine choice, cache, context, keys and status texts, with the
// free engine on a loopback server and AI engines that the test controls.
#include "Coro.h"
#include "KeyStore.h"
#include "Settings.h"
#include "TranslationFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// runCoro returns the translation's own optional inside another one, and value_or folds the two. A
// nullopt from here therefore means either that the run gave no result or that the line has no
// translation.
std::optional<QString> tr(Translator& t, const QString& text, const QString& lang, bool ai)
{
    return runCoro(t.translate(text, lang, ai)).value_or(std::nullopt);
}

// Both directories go, so a key left in the legacy place cannot stand in for a missing current
// one.
void clearKeys()
{
    QDir(KeyStore::dir()).removeRecursively();
    QDir(KeyStore::legacyDir()).removeRecursively();
}

// Puts raw bytes straight into the key file, so a test can include a trailing newline or store
// nothing but blanks. The directory is made again because clearKeys removes it. A failed ASSERT
// leaves only this helper, not the calling test. A translator that has already read its key needs
// a reload to see the new one.
void writeKey(const KeyStore& store, const QByteArray& bytes)
{
    QDir().mkpath(KeyStore::dir());
    QFile f(store.url());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Answers each line with whatever result the test has set and records what it was asked. The
// translator takes ownership, so a test takes a plain reference before the move and may use it
// only while the translator lives.
class FakeGemini final : public GeminiEngine {
public:
    GemResult result = GemResult::unavailable();
    bool rejected = false;
    // The first two numbers appear as 3/3 in the status line; StatusLines changes the values to
    // reach the texts for used-up quotas.
    Quota q{3, 3, 0, std::nullopt};
    QStringList asked;
    QStringList contextSeen;
    Translator* owner = nullptr;

    QCoro::Task<GemResult> gemini(QString line) override
    {
        asked << line;
        // The context is copied while the line is being asked, which shows what the engine could
        // see at that moment. Each ask overwrites the copy, and without an owner it stays empty.
        if (owner)
            contextSeen = owner->context();
        co_return result;
    }
    QCoro::Task<int> verifyKey() override { co_return 200; }
    bool keyRejected() const override { return rejected; }
    void reset() override { rejected = false; }
    Quota quota(const QDateTime&) const override { return q; }
};

// The same arrangement as FakeGemini, with a no-credit time and a model name that the status texts
// read.
class FakeOpenAI final : public OpenAIEngine {
public:
    GemResult result = GemResult::unavailable();
    QDateTime noCredit = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    QString model;
    QStringList asked;

    QCoro::Task<GemResult> openai(QString line) override
    {
        asked << line;
        // The model name is set only by a successful answer. Until then lastModel is empty and the
        // status shows the entry from models() instead.
        if (result.kind == GemResult::Ok)
            model = QStringLiteral("gpt-5.4-mini");
        co_return result;
    }
    QCoro::Task<QString> verifyOpenAIKey() override { co_return QStringLiteral("ok"); }
    bool rejected() const override { return false; }
    QDateTime noCreditUntil() const override { return noCredit; }
    QString lastModel() const override { return model; }
    QStringList models() const override { return {QStringLiteral("gpt-6-nano")}; }
    void reset() override { }
};

// The text is taken by value because a coroutine keeps its own copy across suspension, while the
// two pointers must outlive it. Appending after the await makes the list a record of finishing
// order, not starting order.
QCoro::Task<> translateInto(Translator* t, QString text, QStringList* finished)
{
    co_await t->translate(text, QStringLiteral("en"), true);
    finished->append(text);
}

// A QCoro task starts running when it is called, so both translations are under way before the
// first co_await. Awaiting the slow one first therefore does not hold the fast one back.
QCoro::Task<> both(Translator* t, QStringList* finished)
{
    auto slow = translateInto(t, QStringLiteral("Slow line"), finished);
    auto fast = translateInto(t, QStringLiteral("Fast line"), finished);
    co_await std::move(slow);
    co_await std::move(fast);
}

// Keys are files that outlive a fixture, so they are cleared before each test as well as after it,
// in case an earlier run stopped halfway.
class TranslatorTest : public ::testing::Test {
protected:
    void SetUp() override { clearKeys(); }
    void TearDown() override { clearKeys(); }
};

// The engine name reported for English lines from the free engine; other source languages report
// plain "Google".
const QString kFree = QStringLiteral("ฟรี · Google + คลังสแลง");

} // namespace

// Cache keys have the form content|tag|line, so "Hello" is stored as "game|f|Hello". The Japanese
// line gets the tag ja even though ai is true.
TEST_F(TranslatorTest, FreeTranslationsAreCachedByContentTagAndLine)
{
    TranslationFixture f;
    Translator& t = *f.translator;
    EXPECT_EQ(tr(t, QStringLiteral("Hello"), QStringLiteral("en"), false), TranslationFixture::echo("Hello"));
    EXPECT_EQ(t.lastEngine(), kFree);
    EXPECT_TRUE(t.isCached(QStringLiteral("game|f|Hello")));

    EXPECT_EQ(tr(t, QStringLiteral("こんにちは"), QStringLiteral("ja"), true), TranslationFixture::echo("こんにちは"));
    EXPECT_EQ(t.lastEngine(), QStringLiteral("Google"));
    EXPECT_TRUE(t.isCached(QStringLiteral("game|ja|こんにちは")));

    // A hit asks nobody and leaves the engine name alone.
    const auto asked = f.server.requests().size();
    EXPECT_EQ(tr(t, QStringLiteral("Hello"), QStringLiteral("en"), false), TranslationFixture::echo("Hello"));
    EXPECT_EQ(f.server.requests().size(), asked);
    EXPECT_EQ(t.lastEngine(), QStringLiteral("Google"));

    // The content type is part of the key.
    Settings::setContent(QStringLiteral("anime"));
    // The line and tag are unchanged, but "anime|f|Hello" is not in the cache yet, so exactly one
    // more request goes out.
    tr(t, QStringLiteral("Hello"), QStringLiteral("en"), false);
    EXPECT_EQ(f.server.requests().size(), asked + 1);
    EXPECT_TRUE(t.isCached(QStringLiteral("anime|f|Hello")));
}

TEST_F(TranslatorTest, TranslationsInterleaveAtNetworkWaits)
{
    // The slow reply is held for 800 ms, which is also the fixture's default timeout, so this test
    // needs a longer one.
    TranslationFixture f(QString(), 4000);
    // Takes the place of the fixture's own handler for this path and keeps its echo, adding a
    // delay chosen by how the line begins.
    f.server.route(QStringLiteral("/translate_a/single"), [](const HttpRequest& r) {
        const QString q = r.query.queryItemValue("q", QUrl::FullyDecoded);
        HttpReply reply = HttpReply::json(200, Wire::mainReply({TranslationFixture::echo(q)}));
        reply.delayMs = q.startsWith(QLatin1String("Slow")) ? 800 : 0;
        return reply;
    });
    QStringList finished;
    EXPECT_TRUE(runCoroVoid(both(f.translator.get(), &finished)));
    // The fast line did not wait behind the slow one.
    EXPECT_EQ(finished, (QStringList{"Fast line", "Slow line"}));
    EXPECT_TRUE(f.translator->isCached(QStringLiteral("game|f|Slow line")));
}

TEST_F(TranslatorTest, SourceLanguageDecidesTheEndpointLanguageAndTag)
{
    // Each row gives the language passed in and the text, then the sl parameter, cache tag and
    // engine name expected. With "auto" the text decides: "村の北" is sent as auto, while "Go north
    // now" is treated as English and gets sl en and tag f.
    const struct {
        const char* lang;
        const char* text;
        const char* sl;
        const char* tag;
        const char* engine;
    } cases[] = {
        {"zh", "前往北门", "zh-CN", "zh|", "Google"},
        {"ko", "북쪽 문으로", "ko", "ko|", "Google"},
        {"auto", "村の北", "auto", "auto|", "Google"},
        {"auto", "Go north now", "en", "f|", "ฟรี · Google + คลังสแลง"},
        {"en", "Go north now", "en", "f|", "ฟรี · Google + คลังสแลง"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.text);
        // Each row needs a fresh fixture. The last two rows share the key "game|f|Go north now",
        // so with a common cache the second would send no request.
        TranslationFixture f;
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(tr(*f.translator, text, QString::fromUtf8(c.lang), true), TranslationFixture::echo(text));
        // This has to be an ASSERT, because first() on an empty list is not allowed.
        ASSERT_EQ(f.server.requests().size(), 1);
        EXPECT_EQ(f.server.requests().first().query.queryItemValue("sl"), QString::fromUtf8(c.sl));
        EXPECT_TRUE(f.translator->isCached(QStringLiteral("game|") + QString::fromUtf8(c.tag) + text));
        EXPECT_EQ(f.translator->lastEngine(), QString::fromUtf8(c.engine));
        // Only English lines are remembered as context.
        EXPECT_EQ(f.translator->context().size(), QString::fromUtf8(c.sl) == QLatin1String("en") ? 1 : 0);
    }
}

TEST_F(TranslatorTest, ALongLineIsTranslatedAndCachedByItsFirst1500Characters)
{
    TranslationFixture f;
    // The 1500th character is a letter with a combining accent: it is kept whole.
    const QString head = QString(1499, QLatin1Char('x')) + QStringLiteral("e\u0301");
    // The head is 1500 characters as a reader counts them but 1501 QChars, since the accent is a
    // QChar of its own. A cut at 1500 QChars would send a bare "e" and fail the comparisons below.
    const QString line = head + QString(500, QLatin1Char('y'));
    EXPECT_EQ(tr(*f.translator, line, QStringLiteral("en"), true), TranslationFixture::echo(head));
    ASSERT_EQ(f.server.requests().size(), 1);
    EXPECT_EQ(f.server.requests().first().query.queryItemValue("q", QUrl::FullyDecoded), head);
    EXPECT_TRUE(f.translator->isCached(QStringLiteral("game|f|") + head));
    // The context holds the shortened line too, not the full text.
    EXPECT_EQ(f.translator->context(), QStringList{head});

    // Another line with the same beginning is the same line.
    EXPECT_EQ(
        tr(*f.translator, head + QStringLiteral("zzz"), QStringLiteral("en"), true), TranslationFixture::echo(head));
    // The second line is cut to the same head before the cache lookup, so it is a hit and the
    // count stays at one.
    EXPECT_EQ(f.server.requests().size(), 1);
}

TEST_F(TranslatorTest, ContextKeepsTheLastThreeEnglishLines)
{
    TranslationFixture f;
    // The backup answers with an empty list and the main endpoint's first reply is the rate limit,
    // so "one" finds no translation at either.
    f.server.route(QStringLiteral("/translate_a/t"), [](const HttpRequest&) { return HttpReply::json(200, "[]"); });
    f.server.enqueue(QStringLiteral("/translate_a/single"), Wire::rateLimited());
    // Untranslatable lines count as context too.
    EXPECT_EQ(tr(*f.translator, QStringLiteral("one"), QStringLiteral("en"), true), std::nullopt);
    // The engine name is set even though no translation came back.
    EXPECT_EQ(f.translator->lastEngine(), kFree);
    f.clock.advance(300);
    for (const char* line : {"two", "three", "four"})
        tr(*f.translator, QString::fromUtf8(line), QStringLiteral("en"), true);
    // Four lines were translated and three are kept, so "one" has dropped out. The results of the
    // other three are not checked because only their order matters here.
    EXPECT_EQ(f.translator->context(), (QStringList{"two", "three", "four"}));
}

TEST_F(TranslatorTest, AIEnginesAnswerWhenUsableAndTheFreeEngineStandsIn)
{
    TranslationFixture f;
    Translator& t = *f.translator;
    auto gem = std::make_unique<FakeGemini>();
    // Taken before the move, since gem is empty afterwards; the object itself stays at the same
    // address.
    FakeGemini& g = *gem;
    g.owner = &t;
    t.setGemini(std::move(gem));
    Settings::setEngine(QStringLiteral("gemini"));

    // No key: free engine, cached as free, the reason recorded.
    EXPECT_EQ(tr(t, QStringLiteral("Go now"), QStringLiteral("en"), true), TranslationFixture::echo("Go now"));
    EXPECT_TRUE(g.asked.isEmpty());
    EXPECT_TRUE(t.isCached(QStringLiteral("game|f|Go now")));
    EXPECT_EQ(t.lastAIError(), QStringLiteral("อ่าน Gemini key ไม่ได้ (บันทึก key ใหม่ในหน้าตั้งค่าการแปล)"));

    // The newline checks that a key file ending in one is still usable.
    writeKey(KeyStore::gemini(), "AIza-test-1234\n");
    t.reloadKey();
    g.result = GemResult::ok(QStringLiteral("ไปเดี๋ยวนี้"));
    // The free translation of this line is cached under f, and with Gemini usable the lookup uses
    // g, so the earlier entry does not keep the engine from being asked.
    EXPECT_EQ(tr(t, QStringLiteral("Go now"), QStringLiteral("en"), true), QStringLiteral("ไปเดี๋ยวนี้"));
    EXPECT_EQ(t.lastEngine(), QStringLiteral("Gemini"));
    EXPECT_TRUE(t.isCached(QStringLiteral("game|g|Go now")));
    // "Go now" is here because of the earlier free translation of the same line, not because of
    // the present call.
    EXPECT_EQ(g.contextSeen, QStringList{"Go now"}); // the lines before this one

    // A single word never goes to an AI engine, but is cached under its tag.
    EXPECT_EQ(tr(t, QStringLiteral("Run"), QStringLiteral("en"), true), TranslationFixture::echo("Run"));
    EXPECT_EQ(g.asked.size(), 1);
    EXPECT_TRUE(t.isCached(QStringLiteral("game|g|Run")));

    // Not a sentence: nothing shown, nothing remembered.
    g.result = GemResult::garbage();
    const QStringList context = t.context();
    EXPECT_EQ(tr(t, QStringLiteral("HP 100 MP 50"), QStringLiteral("en"), true), std::nullopt);
    EXPECT_EQ(t.context(), context);
    EXPECT_FALSE(t.isCached(QStringLiteral("game|g|HP 100 MP 50")));
    EXPECT_EQ(t.lastEngine(), kFree);

    // Unavailable: the free translation is shown but not cached, so Gemini is asked again.
    g.result = GemResult::unavailable();
    EXPECT_EQ(tr(t, QStringLiteral("Stay close"), QStringLiteral("en"), true), TranslationFixture::echo("Stay close"));
    EXPECT_FALSE(t.isCached(QStringLiteral("game|g|Stay close")));
    tr(t, QStringLiteral("Stay close"), QStringLiteral("en"), true);
    // Counts this line alone, because the list also holds the lines asked earlier. A cached free
    // answer would have left the count at 1.
    EXPECT_EQ(g.asked.count(QStringLiteral("Stay close")), 2);

    // A refused key makes Gemini unusable and says why.
    g.rejected = true;
    tr(t, QStringLiteral("Hold on"), QStringLiteral("en"), true);
    EXPECT_EQ(t.lastAIError(), QStringLiteral("Google ปฏิเสธ key นี้"));
    // The result is still unavailable, so the free translation would appear even if Gemini had
    // been asked. Only the record of asked lines shows that it was skipped.
    EXPECT_FALSE(g.asked.contains(QStringLiteral("Hold on")));

    // ai false is the quick free preview whatever the engine.
    tr(t, QStringLiteral("Quick look"), QStringLiteral("en"), false);
    EXPECT_TRUE(t.isCached(QStringLiteral("game|f|Quick look")));
}

TEST_F(TranslatorTest, OpenAIIsUsedWithAKeyAndCredit)
{
    TranslationFixture f;
    Translator& t = *f.translator;
    auto oa = std::make_unique<FakeOpenAI>();
    FakeOpenAI& o = *oa;
    t.setOpenAI(std::move(oa));
    Settings::setEngine(QStringLiteral("openai"));

    tr(t, QStringLiteral("Go now"), QStringLiteral("en"), true);
    EXPECT_EQ(t.lastAIError(), QStringLiteral("อ่าน OpenAI key ไม่ได้"));
    EXPECT_EQ(t.oaStatus(), QStringLiteral("○ ยังไม่มี key OpenAI จะใช้ตัวแปลฟรีไปก่อน"));

    writeKey(KeyStore::openai(), "sk-test-abcd");
    t.reloadOpenAIKey();
    // No OpenAI answer has come yet, so the model is the one from models() and the last engine is
    // the free one that translated "Go now" above.
    EXPECT_EQ(t.status(), QStringLiteral("● OpenAI พร้อม · รุ่น gpt-6-nano · แปลล่าสุดด้วย ") + kFree);
    o.result = GemResult::ok(QStringLiteral("ไปเลย"));
    EXPECT_EQ(tr(t, QStringLiteral("Go now"), QStringLiteral("en"), true), QStringLiteral("ไปเลย"));
    EXPECT_EQ(t.lastEngine(), QStringLiteral("OpenAI · gpt-5.4-mini"));
    EXPECT_TRUE(t.isCached(QStringLiteral("game|o|Go now")));
    EXPECT_EQ(t.status(), QStringLiteral("● OpenAI พร้อม · รุ่น gpt-5.4-mini · แปลล่าสุดด้วย OpenAI · gpt-5.4-mini"));

    // The fixture's clock moves only when told to, so a time 60 seconds ahead stays in the future
    // for the rest of the test.
    o.noCredit = f.clock.now().addSecs(60);
    tr(t, QStringLiteral("Wait here"), QStringLiteral("en"), true);
    EXPECT_EQ(t.lastAIError(), QStringLiteral("OpenAI ใช้ไม่ได้ (key ถูกปฏิเสธ หรือเครดิตหมด)"));
    // Only "Go now" reached the engine; "Wait here" was turned away before it was asked.
    EXPECT_EQ(o.asked.size(), 1);
    EXPECT_EQ(t.status(), QStringLiteral("● บัญชี OpenAI ไม่มีเครดิต (ต้องเติมเงิน API) ระหว่างนี้ใช้ตัวแปลฟรี"));
    EXPECT_EQ(t.oaKeyTail(), QStringLiteral("…abcd"));
}

// Walks one translator through its status texts in turn. The steps build on each other: the key,
// last engine and quota set by one are still in force in the next.
TEST_F(TranslatorTest, StatusLines)
{
    TranslationFixture f;
    Translator& t = *f.translator;
    auto gem = std::make_unique<FakeGemini>();
    FakeGemini& g = *gem;
    t.setGemini(std::move(gem));

    EXPECT_EQ(t.status(), QStringLiteral("ใช้ตัวแปลฟรี (Google + คลังสแลง)"));
    Settings::setEngine(QStringLiteral("gemini"));
    EXPECT_EQ(t.status(), QStringLiteral("○ ยังไม่มี key จะใช้ตัวแปลฟรีไปก่อน"));
    EXPECT_EQ(t.keyTail(), QString());

    // A file with only white space is not the same as no file: the status changes from the ○ text
    // for a missing key to the ✕ text for an unreadable one.
    writeKey(KeyStore::gemini(), " \n\t\n");
    t.reloadKey();
    EXPECT_EQ(t.status(), QStringLiteral("✕ อ่าน key ไม่ได้ วาง key แล้วกดบันทึกใหม่อีกครั้ง"));

    writeKey(KeyStore::gemini(), "AIzaSyTestKey9876\n");
    // The key is read once and kept until a reload.
    EXPECT_EQ(t.keyTail(), QString());
    t.reloadKey();
    EXPECT_EQ(t.keyTail(), QStringLiteral("…9876"));
    // Nothing has been translated yet, so the part naming the last engine is absent; it appears
    // after the answer below.
    EXPECT_EQ(t.status(), QStringLiteral("● Gemini พร้อม (3/3 รุ่นว่าง)"));

    g.result = GemResult::ok(QStringLiteral("ไป"));
    tr(t, QStringLiteral("Go on"), QStringLiteral("en"), true);
    EXPECT_EQ(t.status(), QStringLiteral("● Gemini พร้อม (3/3 รุ่นว่าง) · แปลล่าสุดด้วย Gemini"));

    // No model is free in either quota, but the third number decides the text: 1 of 3 gives the
    // per-minute message, and 3 of 3 gives the daily one with the time of return.
    g.q = {0, 3, 1, f.clock.now()};
    EXPECT_EQ(t.status(), QStringLiteral("● โควตาต่อนาทีเต็ม ใช้ตัวแปลฟรีชั่วคราว"));
    // Built in local time because the status prints a local hour; a UTC time would make the
    // expected 15:00 depend on the machine's time zone.
    const QDateTime threePm(f.clock.now().toLocalTime().date(), QTime(15, 0), Qt::LocalTime);
    g.q = {0, 3, 3, threePm};
    EXPECT_EQ(t.status(), QStringLiteral("● โควตาวันนี้หมด กลับมา 15:00 น. ระหว่างนี้ใช้ตัวแปลฟรี"));

    // The quota is still used up here, so this also shows that a refused key takes precedence over
    // the quota texts.
    g.rejected = true;
    EXPECT_EQ(t.status(), QStringLiteral("✕ key นี้ใช้ไม่ได้ (Google ปฏิเสธ) ตรวจ key แล้วบันทึกใหม่ ระหว่างนี้ใช้ตัวแปลฟรี"));
    t.reloadKey();
    // The fake clears this flag only in reset(), so the check proves that reloadKey resets the
    // engine as well as reading the file.
    EXPECT_FALSE(g.rejected);
}

TEST(OpenAIModels, RankKeepsTheNewestMiniAndNanoThenTheFallback)
{
    // The best mini comes first, then the best nano, then gpt-4o-mini if it is listed. The first
    // row puts gpt-5.4-mini ahead of gpt-6-nano, so the kind counts before the version. Versions
    // compare as numbers: 10 beats 4.1 in the second row. Names must match exactly, which rules
    // out dated models, capitals, a three-part version and a leading space. With no match the
    // result is empty, and the fallback is not added by itself.
    const struct {
        QStringList ids;
        QStringList want;
    } cases[] = {
        {{"gpt-5.4", "gpt-5-mini", "gpt-5.4-mini", "gpt-5.4-mini-2026-03-17", "gpt-6-nano", "gpt-5.4-nano",
             "gpt-4o-mini", "o4-mini"},
            {"gpt-5.4-mini", "gpt-6-nano", "gpt-4o-mini"}},
        {{"gpt-5-nano", "gpt-5.0-nano", "gpt-4.1-mini", "gpt-10-mini"}, {"gpt-10-mini", "gpt-5-nano"}},
        {{"gpt-4o", "o3-mini", "gpt-5.4-mini-2026-03-17", "text-embedding-3-small"}, {}},
        {{"GPT-5-mini", "gpt-5-micro", "gpt-5.4.1-mini", " gpt-5-mini"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ids.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(Translator::rankOpenAIModels(c.ids), c.want);
    }
}
