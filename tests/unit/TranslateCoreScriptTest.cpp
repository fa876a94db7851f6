// The translation core script, run in the same JavaScript engine the program embeds. The
// web translator is played by a table of plausible Thai answers for the pieces the script
// sends, so the round trips below are exactly what the free engine does with a line.
#include "TestEnv.h"

#include <QFile>
#include <QHash>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

// Readable failure messages for Thai text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QString readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

class TranslateCoreScript : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        source = readFile(QStringLiteral(SABREVANE_SCRIPT));
        engine = std::make_unique<QJSEngine>();
        engine->evaluate(source, QStringLiteral("translate-core.js"));
    }
    static void TearDownTestSuite() { engine.reset(); }

    // Calls a global function the way the program does: by name, with string arguments.
    static QJSValue callRaw(const QString& name, const QJSValueList& args)
    {
        QJSValue fn = engine->globalObject().property(name);
        EXPECT_TRUE(fn.isCallable()) << name.toStdString();
        return fn.call(args);
    }

    static QString call(const QString& name, const QStringList& args)
    {
        QJSValueList list;
        for (const QString& a : args)
            list << QJSValue(a);
        QJSValue r = callRaw(name, list);
        EXPECT_FALSE(r.isError()) << name.toStdString() << ": " << r.toString().toStdString();
        EXPECT_TRUE(r.isString()) << name.toStdString();
        return r.toString();
    }

    static QJsonObject callJson(const QString& name, const QStringList& args)
    {
        const QString text = call(name, args);
        QJsonParseError err;
        QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        EXPECT_EQ(err.error, QJsonParseError::NoError) << text.toStdString();
        EXPECT_TRUE(doc.isObject()) << text.toStdString();
        return doc.object();
    }

    static QString jsonText(const QJsonValue& v)
    {
        return v.isArray() ? QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact))
                           : QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }

    // One form of the line through the web translator and finish; none when finish gives
    // nothing back.
    static std::optional<QString> throughWeb(
        const QJsonObject& form, const QString& content, const QHash<QString, QString>& web, QStringList* sent)
    {
        EXPECT_TRUE(form.value("parts").isArray());
        QStringList merged;
        for (const QJsonValue& p : form.value("parts").toArray()) {
            EXPECT_TRUE(p.isString());
            if (sent)
                *sent << p.toString();
            merged << web.value(p.toString(), p.toString());
        }
        QJsonValue names = form.value("names");
        EXPECT_TRUE(names.isObject() || names.isArray());
        QJSValue r = callRaw(QStringLiteral("finish"), {merged.join(' '), jsonText(names), content});
        EXPECT_FALSE(r.isError()) << r.toString().toStdString();
        if (r.isUndefined())
            return std::nullopt;
        return r.toString();
    }

    // One free-engine round trip: prepare, the web translator on every piece, finish, and
    // the cut-up form when finish could not put the whole sentence back. Pieces the table
    // does not know come back untranslated, as when a request fails.
    static QString roundTrip(
        const QString& line, const QString& content, const QHash<QString, QString>& web, QStringList* sent = nullptr)
    {
        QJsonObject prepared = callJson(QStringLiteral("prepare"), {line, content});
        if (const std::optional<QString> th = throughWeb(prepared, content, web, sent))
            return *th;
        EXPECT_TRUE(prepared.value("cut").isObject()) << line.toStdString();
        return throughWeb(prepared.value("cut").toObject(), content, web, sent).value_or(QStringLiteral("(nothing)"));
    }

    static inline QString source;
    static inline std::unique_ptr<QJSEngine> engine;
};

TEST_F(TranslateCoreScript, LoadsWithoutErrorAndIsCopiedBesideTheProgram)
{
    ASSERT_FALSE(source.isEmpty());
    QJSEngine fresh;
    QJSValue r = fresh.evaluate(source, QStringLiteral("translate-core.js"));
    EXPECT_FALSE(r.isError()) << r.toString().toStdString() << " line " << r.property("lineNumber").toInt();
    for (const char* fn : {"prepare", "finish", "wordCount", "sysPrompt", "geminiUserPrompt", "checkGemini"})
        EXPECT_TRUE(fresh.globalObject().property(QString::fromLatin1(fn)).isCallable()) << fn;
    // The program looks for the script beside its executable in a build tree.
    EXPECT_EQ(readFile(TestEnv::binDir() + "/translate-core.js"), source);
}

TEST_F(TranslateCoreScript, RoundTripKeepsNamesAndSlang)
{
    struct Case {
        const char* content;
        QString line;
        QHash<QString, QString> web; // the one sentence the line goes out as, and its Thai
        QString expected;
    };
    const QList<Case> cases = {
        {"game", QStringLiteral("Geralt, those crackheads stole my sword!"),
            {{"those drug addicts stole my sword!", QStringLiteral("พวกติดยาพวกนั้นขโมยดาบของฉัน!")}},
            QStringLiteral("Geralt พวกติดยาพวกนั้นขโมยดาบของฉัน!")},
        {"game", QStringLiteral("I saw Ciri at the inn."),
            {{"I saw {0} at the inn.", QStringLiteral("ฉันเห็น {0} ที่โรงเตี๊ยม")}}, QStringLiteral("ฉันเห็น Ciri ที่โรงเตี๊ยม")},
        // The Thai puts the name where Thai wants it.
        {"game", QStringLiteral("Where is Ciri?"), {{"Where is {0}?", QStringLiteral("{0} อยู่ที่ไหน?")}},
            QStringLiteral("Ciri อยู่ที่ไหน?")},
        {"game", QStringLiteral("Ciri's sword is broken."),
            {{"{0}'s sword is broken.", QStringLiteral("ดาบของ {0} หัก")}}, QStringLiteral("ดาบของ Ciri หัก")},
        // "Will" is a name here; sent as a word it would come back as the Thai for "will".
        {"game", QStringLiteral("Tell Will I said hello."),
            {{"Tell {0} I said hello.", QStringLiteral("บอก {0} ว่าฉันฝากสวัสดี")}},
            QStringLiteral("บอก Will ว่าฉันฝากสวัสดี")},
        {"game", QStringLiteral("Tell Yennefer and Triss I said hello."),
            {{"Tell {0} and {1} I said hello.", QStringLiteral("บอก {0} และ {1} ว่าฉันฝากสวัสดี")}},
            QStringLiteral("บอก Yennefer และ Triss ว่าฉันฝากสวัสดี")},
        {"game", QStringLiteral("Captain Price, we need backup now."),
            {{"we need backup now.", QStringLiteral("เราต้องการกำลังเสริมเดี๋ยวนี้")}},
            QStringLiteral("กัปตัน Price เราต้องการกำลังเสริมเดี๋ยวนี้")},
        {"game", QStringLiteral("Damn it, the door is locked."), {{"the door is locked.", QStringLiteral("ประตูล็อกอยู่")}},
            QStringLiteral("ให้ตายสิ ประตูล็อกอยู่")},
        {"game", QStringLiteral("Hey kid, come here."), {{"come here.", QStringLiteral("มานี่")}},
            QStringLiteral("เฮ้ ไอ้หนู มานี่")},
        // A form of address at the end is said in Thai after the question it closes.
        {"game", QStringLiteral("You gonna snitch on me, homie?"),
            {{"You gonna tell on me?", QStringLiteral("แกจะฟ้องฉันเหรอ?")}}, QStringLiteral("แกจะฟ้องฉันเหรอ เพื่อนซี้?")},
        // A gamer word keeps the Thai players use, in the middle of the sentence.
        {"game", QStringLiteral("We need to farm more gold."),
            {{"We need to {0} more gold.", QStringLiteral("เราต้อง {0} ทองเพิ่ม")}}, QStringLiteral("เราต้องฟาร์มทองเพิ่ม")},
        {"game", QStringLiteral("GG, well played!"), {}, QStringLiteral("GG เล่นดีมาก!")},
        {"game", QStringLiteral("Give me 50 bucks"), {{"Give me 50 dollars", QStringLiteral("ให้ฉัน 50 ดอลลาร์")}},
            QStringLiteral("ให้ฉัน 50 ดอลลาร์")},
        {"anime", QStringLiteral("Naruto-kun, you idiot!"), {}, QStringLiteral("Naruto-kun ไอ้งั่ง!")},
        {"anime", QStringLiteral("Senpai, wait for me!"), {{"wait for me!", QStringLiteral("รอฉันด้วย!")}},
            QStringLiteral("รุ่นพี่ รอฉันด้วย!")},
        {"anime", QStringLiteral("Oh my god, they killed Kenny!"),
            {{"they killed {0}!", QStringLiteral("พวกเขาฆ่า {0}!")}}, QStringLiteral("พระเจ้าช่วย พวกเขาฆ่า Kenny!")},
        // Names of several words stay whole; a capitalised order or a family word is translated.
        {"game", QStringLiteral("Geralt of Rivia is here."), {{"{0} is here.", QStringLiteral("{0} มาแล้ว")}},
            QStringLiteral("Geralt of Rivia มาแล้ว")},
        {"general", QStringLiteral("New York never sleeps."),
            {{"{0} never sleeps.", QStringLiteral("{0} ไม่เคยหลับใหล")}}, QStringLiteral("New York ไม่เคยหลับใหล")},
        {"game", QStringLiteral("Freeze!"), {{"Freeze!", QStringLiteral("หยุดนะ!")}}, QStringLiteral("หยุดนะ!")},
        {"general", QStringLiteral("Mom, where is Dad?"), {{"Mom, where is Dad?", QStringLiteral("แม่ พ่ออยู่ไหน?")}},
            QStringLiteral("แม่ พ่ออยู่ไหน?")},
        // A speaker label in capitals stays as the label.
        {"general", QStringLiteral("GERALT: I need to find Yennefer."),
            {{"I need to find {0}.", QStringLiteral("ฉันต้องไปหา {0}")}}, QStringLiteral("GERALT: ฉันต้องไปหา Yennefer")},
        // A line written in capitals is shouting, not a row of names.
        {"general", QStringLiteral("WHAT ARE YOU DOING?!"), {{"What are you doing?!", QStringLiteral("นายทำอะไรน่ะ?!")}},
            QStringLiteral("นายทำอะไรน่ะ?!")},
    };
    for (const Case& c : cases) {
        QStringList sent;
        EXPECT_EQ(roundTrip(c.line, QString::fromLatin1(c.content), c.web, &sent), c.expected) << c.line.toStdString();
        // The line went out whole, as the one sentence of the table, or not at all.
        EXPECT_LE(sent.size(), 1) << c.line.toStdString();
        for (const QString& piece : sent)
            EXPECT_TRUE(c.web.contains(piece))
                << c.line.toStdString() << ": unexpected piece \"" << piece.toStdString() << "\"";
    }
}

TEST_F(TranslateCoreScript, MarkersComeBackOrTheLineGoesAgainCutUp)
{
    const QJsonObject prepared = callJson("prepare", {"I saw Ciri at the inn.", "game"});
    EXPECT_EQ(prepared.value("parts").toArray().toVariantList(), QVariantList{"I saw {0} at the inn."});
    const QString names = jsonText(prepared.value("names"));
    const QJsonObject cut = prepared.value("cut").toObject();
    EXPECT_EQ(cut.value("parts").toArray().toVariantList(), (QVariantList{"I saw", "{0}", "at the inn."}));
    const QString cutNames = jsonText(cut.value("names"));

    // A marker that still names its slot is read back in the whole sentence, wherever it went.
    const QList<QPair<QString, QString>> readable = {
        {QStringLiteral("ฉันเห็น {0} ที่โรงเตี๊ยม"), QStringLiteral("ฉันเห็น Ciri ที่โรงเตี๊ยม")},
        {QStringLiteral("ฉันเห็น { 0 } ที่โรงเตี๊ยม"), QStringLiteral("ฉันเห็น Ciri ที่โรงเตี๊ยม")},
        {QStringLiteral("ฉันเห็น ｛0｝ ที่โรงเตี๊ยม"), QStringLiteral("ฉันเห็น Ciri ที่โรงเตี๊ยม")},
        {QStringLiteral("ฉันเห็น {๐} ที่โรงเตี๊ยม"), QStringLiteral("ฉันเห็น Ciri ที่โรงเตี๊ยม")},
        {QStringLiteral("{0} ฉันเห็นที่โรงเตี๊ยม"), QStringLiteral("Ciri ฉันเห็นที่โรงเตี๊ยม")},
    };
    for (const auto& [in, out] : readable)
        EXPECT_EQ(call("finish", {in, names, "game"}), out) << in.toStdString();
    // Dropped, doubled, unknown or broken: finish gives nothing and the host sends the cut form.
    for (const QString& in : {QStringLiteral("ฉันเห็นที่โรงเตี๊ยม"), QStringLiteral("ฉันเห็น {0} {0}"),
             QStringLiteral("ฉันเห็น {1}"), QStringLiteral("ฉันเห็น {0 ที่โรงเตี๊ยม"), QStringLiteral("ฉันเห็น {0} ที่ (0) }")})
        EXPECT_TRUE(callRaw("finish", {in, names, "game"}).isUndefined()) << in.toStdString();

    // The cut form forgives: spaced or full-width braces, round brackets, a marker piece whose
    // request failed, a lost marker, a marker the names do not know and a missing names value
    // all end in a clean line.
    const QList<QPair<QString, QString>> joined = {
        {QStringLiteral("ฉันเห็น { 0 } ที่โรงเตี๊ยม"), QStringLiteral("ฉันเห็น Ciri ที่โรงเตี๊ยม")},
        {QStringLiteral("ฉันเห็น ｛0｝ ที่โรงเตี๊ยม"), QStringLiteral("ฉันเห็น Ciri ที่โรงเตี๊ยม")},
        {QStringLiteral("ฉันเห็น (0) ที่โรงเตี๊ยม"), QStringLiteral("ฉันเห็น Ciri ที่โรงเตี๊ยม")},
        {QStringLiteral("I saw {0} at the inn."), QStringLiteral("I saw Ciri at the inn.")},
        {QStringLiteral("ฉันเห็น ที่โรงเตี๊ยม"), QStringLiteral("ฉันเห็น ที่โรงเตี๊ยม Ciri")},
        {QStringLiteral("ฉันเห็น {0} ที่โรงเตี๊ยม {7}"), QStringLiteral("ฉันเห็น Ciri ที่โรงเตี๊ยม")},
    };
    for (const auto& [in, out] : joined)
        EXPECT_EQ(call("finish", {in, cutNames, "game"}), out) << in.toStdString();
    EXPECT_EQ(call("finish", {QStringLiteral("ฉันเห็น {0} ที่โรงเตี๊ยม"), "[]", "game"}), QStringLiteral("ฉันเห็น ที่โรงเตี๊ยม"));
    EXPECT_EQ(
        call("finish", {QStringLiteral("ฉันเห็น {0} ที่โรงเตี๊ยม"), "not json", "game"}), QStringLiteral("ฉันเห็น ที่โรงเตี๊ยม"));
    // An array of names is taken as the slots in marker order.
    EXPECT_EQ(call("finish", {QStringLiteral("{0} ไปไหน"), "[\"Ciri\"]", "game"}), QStringLiteral("Ciri ไปไหน"));

    // What the host clears as marker leftovers: every form a marker comes back in, nothing else.
    const QRegularExpression leftover(
        prepared.value("marker").toString(), QRegularExpression::UseUnicodePropertiesOption);
    ASSERT_TRUE(leftover.isValid()) << leftover.errorString().toStdString();
    for (const QString& m : {QStringLiteral("{0}"), QStringLiteral("{ 12 }"), QStringLiteral("｛0｝"),
             QStringLiteral("{๑}"), QStringLiteral("{3"), QStringLiteral("}")})
        EXPECT_TRUE(leftover.match(m).hasMatch()) << m.toStdString();
    for (const QString& m :
        {QStringLiteral("(0)"), QStringLiteral("[0]"), QStringLiteral("0"), QStringLiteral("ฉันเห็น 50 คน")})
        EXPECT_FALSE(leftover.match(m).hasMatch()) << m.toStdString();
}

TEST_F(TranslateCoreScript, FinishTidiesSpacingAndPunctuation)
{
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("  ไป  กัน  เถอะ  "), QStringLiteral("ไป กัน เถอะ")},
        {QStringLiteral("ไปกันเถอะ !!"), QStringLiteral("ไปกันเถอะ!")},
        {QStringLiteral("ไม่นะ ,, ไม่"), QStringLiteral("ไม่นะ ไม่")},
        {QStringLiteral("ขอบคุณ."), QStringLiteral("ขอบคุณ")},
        {QStringLiteral("เดี๋ยวก่อน..."), QStringLiteral("เดี๋ยวก่อน...")},
        {QStringLiteral("จริงเหรอ ? ?"), QStringLiteral("จริงเหรอ?")},
        {QStringLiteral(", แล้วไง"), QStringLiteral("แล้วไง")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(call("finish", {in, "[]", "general"}), out) << in.toStdString();
}

TEST_F(TranslateCoreScript, SlangIsWordedPerContentType)
{
    struct Case {
        QString line;
        QString game, anime, general;
    };
    const QList<Case> cases = {
        {"crackheads", QStringLiteral("พวกติดยา"), QStringLiteral("พวกติดยา"), QStringLiteral("พวกติดยา")},
        {"Damn it!", QStringLiteral("ให้ตายสิ!"), QStringLiteral("บ้าจริง!"), QStringLiteral("บ้าเอ๊ย!")},
        {"boss", QStringLiteral("บอส"), QStringLiteral("ลูกพี่"), QStringLiteral("หัวหน้า")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundTrip(c.line, "game", {}), c.game) << c.line.toStdString();
        EXPECT_EQ(roundTrip(c.line, "anime", {}), c.anime) << c.line.toStdString();
        EXPECT_EQ(roundTrip(c.line, "general", {}), c.general) << c.line.toStdString();
    }
    // Gamer words are only slang in games: a farm in a film goes to the translator as it is.
    QStringList sent;
    roundTrip("We need to farm more gold.", "game", {}, &sent);
    EXPECT_FALSE(sent.contains("We need to farm more gold."));
    sent.clear();
    roundTrip("We need to farm more gold.", "general", {}, &sent);
    EXPECT_EQ(sent, QStringList{"We need to farm more gold."});
    // Inside a sentence slang travels as plain English, in the content type's sense.
    sent.clear();
    roundTrip("The hackers ruined the match.", "game", {}, &sent);
    EXPECT_EQ(sent, QStringList{"The cheaters ruined the match."});
    sent.clear();
    roundTrip("The hackers ruined the match.", "general", {}, &sent);
    EXPECT_EQ(sent, QStringList{"The hackers ruined the match."});
    sent.clear();
    roundTrip("Crackheads stole my car.", "anime", {}, &sent);
    EXPECT_EQ(sent, QStringList{"Drug addicts stole my car."});
    // Interjections are taken only when they stand alone, so "damn" inside a sentence stays.
    sent.clear();
    roundTrip("Open the damn door.", "game", {}, &sent);
    EXPECT_EQ(sent, QStringList{"Open the damn door."});
}

TEST_F(TranslateCoreScript, LexiconIsLargeAndMatchesPhrasesBeforeWords)
{
    QJSValue slang = engine->globalObject().property("SLANG");
    const int n = slang.property("length").toInt();
    EXPECT_GE(n, 300);
    QSet<QString> keys;
    for (int i = 0; i < n; ++i) {
        const QString key = slang.property(i).property(0).toString();
        EXPECT_FALSE(keys.contains(key)) << "duplicate " << key.toStdString();
        keys.insert(key);
        EXPECT_EQ(key, key.toLower().simplified()) << key.toStdString();
    }
    // Every plain-English rewrite belongs to a term of the lexicon.
    const QVariantMap plain = engine->globalObject().property("PLAIN").toVariant().toMap();
    EXPECT_GE(plain.size(), 150);
    for (auto it = plain.cbegin(); it != plain.cend(); ++it)
        EXPECT_TRUE(keys.contains(it.key())) << it.key().toStdString();
    QJSValue order = engine->globalObject().property("SLANG_ORDER");
    ASSERT_EQ(order.property("length").toInt(), n);
    int prevWords = 1000;
    for (int i = 0; i < n; ++i) {
        const int words = order.property(i).property("words").property("length").toInt();
        EXPECT_LE(words, prevWords) << i;
        prevWords = words;
    }
    // "what the fuck" is one phrase, not a swear word with "what the" around it.
    EXPECT_EQ(roundTrip("What the fuck?", "game", {}), QStringLiteral("อะไรวะเนี่ย?"));
    EXPECT_EQ(roundTrip("Good game, well played.", "game", {}), QStringLiteral("เกมดีมาก เล่นดีมาก"));
}

TEST_F(TranslateCoreScript, CheckGeminiJudgesModelOutput)
{
    const QString line = QStringLiteral("Where do you think you're going?");
    struct Case {
        QString output;
        bool garbage;
        QString th;
    };
    const QList<Case> cases = {
        {QStringLiteral("คิดว่าจะไปไหนกัน?"), false, QStringLiteral("คิดว่าจะไปไหนกัน?")},
        {QStringLiteral("Thai: \"คิดว่าจะไปไหนกัน?\""), false, QStringLiteral("คิดว่าจะไปไหนกัน?")},
        {QStringLiteral("**คำแปล:** 「คิดว่าจะไปไหน」\n\nหมายเหตุ: ใช้ภาษาพูด"), false, QStringLiteral("คิดว่าจะไปไหน")},
        {QStringLiteral("```\nคิดว่าจะไปไหน\n```"), false, QStringLiteral("คิดว่าจะไปไหน")},
        {QStringLiteral("คิดว่าจะไปไหน (literally: where are you going)"), false, QStringLiteral("คิดว่าจะไปไหน")},
        {QStringLiteral("Where do you think you're going? → คิดว่าจะไปไหน"), false, QStringLiteral("คิดว่าจะไปไหน")},
        {line, false, QString()},
        {QStringLiteral("Translation: Where do you think you're going? คิด"), false, QString()},
        {QStringLiteral("NOT_A_SENTENCE"), true, QString()},
        {QStringLiteral("This is not a sentence, just OCR noise."), true, QString()},
        {QString(), false, QString()},
        {QStringLiteral("คิดว่า").repeated(60), false, QString()},
    };
    for (const Case& c : cases) {
        QJsonObject r = callJson("checkGemini", {c.output, line});
        ASSERT_TRUE(r.value("garbage").isBool()) << c.output.toStdString();
        ASSERT_TRUE(r.value("th").isString()) << c.output.toStdString();
        EXPECT_EQ(r.value("garbage").toBool(), c.garbage) << c.output.toStdString();
        EXPECT_EQ(r.value("th").toString(), c.th) << c.output.toStdString();
    }
    // Names from the source may stay in Latin letters.
    QJsonObject named = callJson("checkGemini", {QStringLiteral("Geralt จะไปไหน?"), "Geralt, where are you going?"});
    EXPECT_EQ(named.value("th").toString(), QStringLiteral("Geralt จะไปไหน?"));
}

TEST_F(TranslateCoreScript, PromptsFollowTheContentTypeAndUseContext)
{
    const QString game = call("sysPrompt", {"game"});
    const QString anime = call("sysPrompt", {"anime"});
    const QString general = call("sysPrompt", {"general"});
    EXPECT_NE(game, anime);
    EXPECT_NE(anime, general);
    EXPECT_TRUE(game.contains(QStringLiteral("เควสต์")));
    EXPECT_TRUE(anime.contains(QStringLiteral("รุ่นพี่")));
    EXPECT_EQ(call("sysPrompt", {"unknown"}), general);
    // Each prompt tells the model how to say that a line is not a sentence, and checkGemini
    // understands exactly that answer.
    for (const QString& p : {game, anime, general})
        EXPECT_TRUE(p.contains("NOT_A_SENTENCE"));

    const QString user = call(
        "geminiUserPrompt", {"Come on, move!", "[\"Where is Ciri?\",\"She went north.\",\"Come on, move!\"]", "game"});
    EXPECT_TRUE(user.contains("Where is Ciri?"));
    EXPECT_TRUE(user.contains("She went north."));
    EXPECT_TRUE(user.endsWith("Come on, move!"));
    EXPECT_EQ(user.count("Come on, move!"), 1); // the current line is not repeated as context
    const QString bare = call("geminiUserPrompt", {"Run!", "not json", "anime"});
    EXPECT_TRUE(bare.endsWith("Run!"));
    EXPECT_EQ(call("geminiUserPrompt", {"Run!", "[]", "anime"}), bare);
}

TEST_F(TranslateCoreScript, WordCount)
{
    const QList<QPair<QString, QString>> cases = {
        {"Run", "1"},
        {"two  words ", "2"},
        {"Wait... what?!", "2"},
        {"", "0"},
        {QStringLiteral("🎮 🔥 !!"), "0"},
        {"I'm gonna need backup.", "4"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(call("wordCount", {in}), out) << in.toStdString();
}

TEST_F(TranslateCoreScript, NoFunctionThrowsOnOddInput)
{
    const QString huge = QStringLiteral("Geralt, those crackheads stole my sword! ").repeated(5000);
    const QList<QJSValue> odd = {QJSValue(QString()), QJSValue(huge), QJSValue(QStringLiteral("🎮🔥😀 {0} ｛1｝ \u0000")),
        QJSValue(QJSValue::NullValue), QJSValue(QJSValue::UndefinedValue), QJSValue(42), engine->newObject(),
        QJSValue(QStringLiteral("\"]}{[\\"))};
    for (const char* fn : {"prepare", "finish", "wordCount", "sysPrompt", "geminiUserPrompt", "checkGemini"}) {
        for (const QJSValue& a : odd) {
            for (const QJSValueList& args : {QJSValueList{}, QJSValueList{a}, QJSValueList{a, a, a}}) {
                QJSValue r = callRaw(QString::fromLatin1(fn), args);
                ASSERT_FALSE(r.isError()) << fn << ": " << r.toString().toStdString();
                ASSERT_TRUE(r.isString()) << fn;
            }
        }
    }
    // JSON answers stay JSON whatever the input.
    for (const QJSValue& a : odd) {
        for (const char* fn : {"prepare", "checkGemini"}) {
            QJSValue r = callRaw(QString::fromLatin1(fn), {a, a});
            EXPECT_TRUE(QJsonDocument::fromJson(r.toString().toUtf8()).isObject()) << fn;
        }
    }
}

} // namespace
