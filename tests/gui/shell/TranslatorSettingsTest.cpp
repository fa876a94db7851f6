// The translation settings panel over a real translator whose Google, Gemini and OpenAI
// are one loopback server: what a pasted or typed key turns into, what each provider's
// answer to a check reads like, the engine switch, the sample translation, and the
// panel's own behaviour (fit from a fixed top, Escape, the status refresh).
#include "TranslatorSettings.h"
#include "AITestSupport.h"
#include "AIWireBodies.h"
#include "CheckBox.h"
#include "KeyStore.h"
#include "Kit.h"
#include "MessageCapture.h"
#include "Panel.h"
#include "PillButton.h"
#include "QtWindowSystem.h"
#include "SegmentedControl.h"
#include "Settings.h"
#include "WaitUntil.h"
#include "translation/TranslationFixture.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace aitest;

namespace {

const QString kGoogleCheck = QStringLiteral("/v1beta/models");
const QString kOpenAIModels = QStringLiteral("/v1/models");
// The sample goes out with a space after it, as the live loop sends its lines.
const QString kSampleThai = TranslationFixture::echo(TranslatorSettings::sample() + QLatin1Char(' '));

// Each test drives the real panel and translator against the loopback server in fx. Key stores,
// settings and the clipboard live outside the fixture object, so what a test leaves in them can
// reach the next one. TearDown therefore removes both keys and clears the clipboard.
class TranslatorSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The routes are in place before the panel is built, so no request can arrive ahead of its
        // answer. They are the good-weather defaults; a test that needs another answer queues it
        // for one path.
        fx.serveAIToo();
        fx.server.route(kGoogleCheck, [](const HttpRequest&) { return HttpReply::json(200, wire::geminiModelList); });
        fx.server.route(kOpenAIModels, [](const HttpRequest&) {
            return HttpReply::json(200, wire::openaiModels({"gpt-5.4-mini", "gpt-5.4-nano"}));
        });
        // The reply names whichever model the request asked for, so the model shown in a success
        // message is the translator's own choice from the served list and not something fixed
        // here.
        fx.server.route(QStringLiteral("/v1/chat/completions"), [](const HttpRequest& r) {
            return HttpReply::json(200, wire::openaiChat(bodyOf(r)[QStringLiteral("model")].toString(), "สวัสดี"));
        });
        settings
            = std::make_unique<TranslatorSettings>(*fx.translator, KeyStore::gemini(), KeyStore::openai(), windows);
        // Replaces the opening of links, so a click on a steps button is recorded in opened and no
        // browser starts.
        settings->openUrl = [this](const QUrl& url) { opened.append(url); };
        // Counts notifications to the owner. Tests compare it with an earlier value or an exact
        // total, so a missing call and a doubled one both fail.
        settings->onChange = [this] { ++changes; };
    }

    void TearDown() override
    {
        // The key is in nothing the user or a log could read.
        for (const QString& key : {geminiKey, openaiKey, kNeither}) {
            // findChildren also returns hidden labels, so text on the side of the panel that is
            // not showing is searched too.
            for (const QLabel* l : settings->panel()->findChildren<QLabel*>())
                EXPECT_FALSE(l->text().contains(key)) << l->text().toStdString();
            EXPECT_FALSE(settings->keyField()->displayText().contains(key));
            for (const QString& line : warnings.lines())
                EXPECT_FALSE(line.contains(key)) << line.toStdString();
        }
        // The panel goes only after its labels and key field have been searched, and while the
        // translator and window system it was given by reference still exist.
        settings.reset();
        KeyStore::gemini().remove();
        KeyStore::openai().remove();
        QGuiApplication::clipboard()->clear();
    }

    QString keyState() const { return settings->keyState()->text(); }
    // The key line once a check has answered (anything but "saved, checking…").
    bool checked()
    {
        // Also true at once when no check was started, since a rejection message does not hold
        // these words. Rows that expect an error therefore pass straight through. False means ten
        // seconds went by without an answer.
        return waitUntil([this] { return !keyState().contains(QStringLiteral("กำลังตรวจ")); }, 10000);
    }
    void typeKey(const QString& text)
    {
        // setText replaces the whole content in one step, without key events; the keyboard path
        // has its own test below.
        settings->keyField()->setText(text);
        settings->saveKey();
    }
    void pasteKey(const QString& text)
    {
        QGuiApplication::clipboard()->setText(text);
        settings->pasteKey();
    }
    PillButton* button(const QString& title) const
    {
        // Matches the exact caption and searches hidden buttons too. An empty title finds the
        // close button, which has no text. The result is null when no caption matches.
        for (PillButton* b : settings->panel()->findChildren<PillButton*>()) {
            if (b->text() == title)
                return b;
        }
        return nullptr;
    }
    // isVisibleTo ignores whether the panel itself is on screen and tells only whether the widget
    // would show inside it, which is what choosing between the two step lists comes down to.
    bool shows(QWidget* w) const { return w->isVisibleTo(settings->panel()); }
    // No provider was asked: a request sent before a whole translation round trip would
    // have arrived by the time it is over.
    void expectNobodyAsked()
    {
        // The order matters: the sample starts after whatever the test did, so its finished round
        // trip is the fence behind which the counts can be read. Counting straight away would give
        // zero even with a request still on its way.
        settings->runTest();
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(waitUntil([this] { return settings->testOut()->text() == kSampleThai; }, 15000));
        EXPECT_EQ(fx.server.count(kGoogleCheck), 0);
        // Both OpenAI paths begin with this text. The Google path begins with /v1beta/ and so
        // needs the count of its own above.
        EXPECT_EQ(fx.server.count(QStringLiteral("/v1/")), 0);
    }

    // 40 characters of the key alphabet that start like neither provider's keys.
    static inline const QString kNeither = QStringLiteral("Zx9-Qm2_Lp7.Rt4-Wv8_Yb3.Nc6-Hd1_Kf5.Gj0A");

    // Declared first and so destroyed last, because the panel keeps using the translator that
    // lives in here.
    TranslationFixture fx;
    // Stands before settings so that messages logged while the panel is being built are captured
    // as well.
    MessageCapture warnings{QStringLiteral("sabrevane.translation")};
    QtWindowSystem windows;
    std::unique_ptr<TranslatorSettings> settings;
    QList<QUrl> opened;
    int changes = 0;
};

} // namespace

// One table for both ways in. A key recognised by its form goes to its own provider whatever
// engine is chosen. One of neither form goes to the chosen engine, and the free engine counts as
// Gemini. Quotes and blanks around a key are dropped, while a blank or line break inside the text
// rejects it.
TEST_F(TranslatorSettingsTest, WhatAnEnteredKeyBecomes)
{
    enum Via { Field, Clipboard };
    struct Case {
        const char* name;
        QString engineBefore;
        Via via;
        QString text;
        // Expected: the message (a saved key is followed by its check), its colour, the
        // engine afterwards and the key each store holds.
        QString message;
        QColor colour;
        QString engineAfter;
        // nullopt means the store must be empty afterwards, so each row also proves that the key
        // did not land with the other provider.
        std::optional<QString> gemini, openai;
        QString checkedAt; // the check's request path; empty: nobody asked
    };
    // Only the last four characters of the key are quoted, which lets the user recognise it
    // without the panel giving it away.
    const QString saved
        = QStringLiteral("✓ Google ยืนยันว่า key …") + geminiKey.right(4) + QStringLiteral(" ใช้ได้ ตอนนี้แปลด้วย Gemini แล้ว");
    // The served list offers gpt-5.4-mini and gpt-5.4-nano; the message has to name the one the
    // translator settled on.
    const QString savedOpenAI = QStringLiteral("✓ OpenAI ยืนยันว่า key …") + openaiKey.right(4)
        + QStringLiteral(" ใช้ได้ ตอนนี้แปลด้วย OpenAI แล้ว (รุ่น gpt-5.4-mini)");
    const QString free = QStringLiteral("free");
    const QString gemini = QStringLiteral("gemini");
    const QString openai = QStringLiteral("openai");
    // Lengths in the messages are counted as seen on screen. The Thai row has 12 code units, but
    // two of them are marks written above a consonant, so the message says 10. Blank input gets a
    // different hint by route: the field points to the paste button, the clipboard back to the web
    // page.
    const Case cases[] = {
        {"curly quotes and a line break around the key", free, Clipboard,
            QStringLiteral("\u201C") + geminiKey + QStringLiteral("\u201D\n"), saved, systemGreen(), gemini, geminiKey,
            std::nullopt, kGoogleCheck},
        {"a straight-quoted key typed with spaces around", free, Field,
            QStringLiteral("  '") + geminiKey + QStringLiteral("'  "), saved, systemGreen(), gemini, geminiKey,
            std::nullopt, kGoogleCheck},
        {"a Google key while OpenAI is chosen", openai, Clipboard, geminiKey, saved, systemGreen(), gemini, geminiKey,
            std::nullopt, kGoogleCheck},
        {"an OpenAI key while the free engine is chosen", free, Field, openaiKey, savedOpenAI, systemGreen(), openai,
            std::nullopt, openaiKey, kOpenAIModels},
        {"a key of neither form while OpenAI is chosen", openai, Clipboard, kNeither,
            QStringLiteral("✓ OpenAI ยืนยันว่า key …") + kNeither.right(4)
                + QStringLiteral(" ใช้ได้ ตอนนี้แปลด้วย OpenAI แล้ว (รุ่น gpt-5.4-mini)"),
            systemGreen(), openai, std::nullopt, kNeither, kOpenAIModels},
        {"a key of neither form while the free engine is chosen", free, Clipboard, kNeither,
            QStringLiteral("✓ Google ยืนยันว่า key …") + kNeither.right(4) + QStringLiteral(" ใช้ได้ ตอนนี้แปลด้วย Gemini แล้ว"),
            systemGreen(), gemini, kNeither, std::nullopt, kGoogleCheck},
        {"a sentence holding the key", openai, Clipboard, QStringLiteral("my key is ") + geminiKey,
            QStringLiteral("✕ ข้อความที่วางมีช่องว่างหรือหลายบรรทัด ให้คัดลอกเฉพาะตัว key อย่างเดียว"), systemRed(), openai,
            std::nullopt, std::nullopt, {}},
        {"two lines", free, Clipboard, geminiKey + QStringLiteral("\n") + openaiKey,
            QStringLiteral("✕ ข้อความที่วางมีช่องว่างหรือหลายบรรทัด ให้คัดลอกเฉพาะตัว key อย่างเดียว"), systemRed(), free,
            std::nullopt, std::nullopt, {}},
        {"19 characters", free, Field, QStringLiteral("AIzaSyDq3Lx9-test-K"),
            QStringLiteral("✕ ข้อความนี้ไม่ใช่ API key (19 ตัวอักษร) ให้กดปุ่มคัดลอกข้าง key ในหน้าเว็บ"), systemRed(), free,
            std::nullopt, std::nullopt, {}},
        {"Thai text counted as the user counts it", free, Clipboard, QStringLiteral("กดคัดลอกแล้ว"),
            QStringLiteral("✕ ข้อความนี้ไม่ใช่ API key (10 ตัวอักษร) ให้กดปุ่มคัดลอกข้าง key ในหน้าเว็บ"), systemRed(), free,
            std::nullopt, std::nullopt, {}},
        {"an empty field", gemini, Field, QStringLiteral("  \n"),
            QStringLiteral("✕ ช่องยังว่างอยู่ ลองกดปุ่ม วางจากคลิปบอร์ดแล้วบันทึก แทน"), systemRed(), gemini, std::nullopt,
            std::nullopt, {}},
        {"an empty clipboard", gemini, Clipboard, QString(),
            QStringLiteral("✕ คลิปบอร์ดว่าง กลับไปกดคัดลอก key ในหน้าเว็บก่อน"), systemRed(), gemini, std::nullopt,
            std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both stores are emptied for every row; a key kept from the row before would satisfy the
        // expectations of the next.
        KeyStore::gemini().remove();
        KeyStore::openai().remove();
        Settings::setEngine(c.engineBefore);
        // The counts further down are per row, so requests of earlier rows must not be included.
        fx.server.clearRequests();
        settings->show();
        // The counter keeps running across the rows, hence the difference and not an absolute
        // number.
        const int changesBefore = changes;
        if (c.via == Field)
            typeKey(c.text);
        else
            pasteKey(c.text);
        // Taken from the field at once, whatever became of it; the clipboard is left.
        EXPECT_EQ(settings->keyField()->text(), QString());
        // Clearing the text is not enough: with undo history left, Ctrl+Z would bring the key back
        // into the field.
        EXPECT_FALSE(settings->keyField()->isUndoAvailable());
        // An expected key in either store marks the rows where saving succeeds. Only those pass
        // through the checking state.
        if (c.gemini || c.openai) {
            // Saved at once and the check under way before any answer.
            EXPECT_TRUE(keyState().startsWith(QStringLiteral("● บันทึก key "))) << keyState().toStdString();
            EXPECT_TRUE(keyState().endsWith(QStringLiteral(") กำลังตรวจ…"))) << keyState().toStdString();
            // Storing the key and switching the engine together make one notification, not two.
            EXPECT_EQ(changes, changesBefore + 1);
        }
        // From here the event loop runs and the answer can arrive. A timeout ends the whole test,
        // so the remaining rows are not tried.
        ASSERT_TRUE(checked()) << keyState().toStdString();
        EXPECT_EQ(keyState(), c.message);
        EXPECT_EQ(settings->keyStateColor(), c.colour);
        EXPECT_EQ(Settings::engine(), c.engineAfter);
        EXPECT_EQ(KeyStore::gemini().read(), c.gemini);
        EXPECT_EQ(KeyStore::openai().read(), c.openai);
        EXPECT_EQ(fx.server.count(kGoogleCheck), c.checkedAt == kGoogleCheck ? 1 : 0);
        EXPECT_EQ(fx.server.count(kOpenAIModels), c.checkedAt == kOpenAIModels ? 2 : 0); // the check, then the list
        // The panel follows the engine the key switched to.
        EXPECT_EQ(settings->seg()->selectedSegment(), c.engineAfter == openai ? 2 : c.engineAfter == gemini ? 1 : 0);
    }
}

// The provider's status and body together decide the wording. Red means the key was refused.
// Orange means the key stays usable or unproven but cannot translate now. Two answers with status
// 429 read differently: a rate limit calls the key good, while missing credit sends the user to
// billing.
TEST_F(TranslatorSettingsTest, ACheckSaysWhatTheProviderAnsweredInItsColour)
{
    struct Case {
        const char* name;
        QString engine;
        // Where the special answer is given. The row without credit sets it on the chat path while
        // the model list still succeeds, so an OpenAI check has to go on to a real chat request to
        // notice it.
        QString path;
        HttpReply reply;
        QString message;
        QColor colour;
    };
    const QString g = QStringLiteral("…") + geminiKey.right(4);
    const QString o = QStringLiteral("…") + openaiKey.right(4);
    const Case cases[] = {
        {"Google accepts", QStringLiteral("gemini"), kGoogleCheck, HttpReply::json(200, wire::geminiModelList),
            QStringLiteral("✓ Google ยืนยันว่า key ") + g + QStringLiteral(" ใช้ได้ ตอนนี้แปลด้วย Gemini แล้ว"), systemGreen()},
        {"Google refuses", QStringLiteral("gemini"), kGoogleCheck, HttpReply::json(400, wire::geminiKeyInvalid),
            QStringLiteral("✕ Google บอกว่า key ") + g
                + QStringLiteral(" ใช้ไม่ได้ เช็กว่าคัดลอกครบ หรือสร้าง key ใหม่ใน AI Studio"),
            systemRed()},
        {"Google out of quota", QStringLiteral("gemini"), kGoogleCheck,
            HttpReply::json(429, wire::geminiQuota(wire::perMinute, QStringLiteral("20s"))),
            QStringLiteral("✓ key ") + g + QStringLiteral(" ใช้ได้ แต่โควตาเต็มชั่วคราว ระหว่างนี้ใช้ตัวแปลฟรี"), systemOrange()},
        {"Google failing", QStringLiteral("gemini"), kGoogleCheck, HttpReply::json(500, wire::geminiInternal),
            QStringLiteral("● บันทึก key ") + g + QStringLiteral(" แล้ว แต่ตอนนี้ตรวจกับ Google ไม่ได้ (เช็กอินเทอร์เน็ต)"),
            systemOrange()},
        {"OpenAI refuses", QStringLiteral("openai"), kOpenAIModels, HttpReply::json(401, wire::openaiInvalidKey),
            QStringLiteral("✕ OpenAI บอกว่า key ") + o + QStringLiteral(" ใช้ไม่ได้ เช็กว่าคัดลอกครบ หรือสร้าง key ใหม่"),
            systemRed()},
        {"OpenAI without credit", QStringLiteral("openai"), QStringLiteral("/v1/chat/completions"),
            HttpReply::json(429, wire::openaiInsufficientQuota),
            QStringLiteral("✕ key ") + o
                + QStringLiteral(" ถูกต้อง แต่บัญชียังไม่มีเครดิต ไปเติมเงินที่ Billing ก่อน (ChatGPT Plus ใช้แทนไม่ได้) "
                                 "ระหว่างนี้ใช้ตัวแปลฟรี"),
            systemOrange()},
        {"OpenAI busy", QStringLiteral("openai"), kOpenAIModels, HttpReply::json(429, wire::openaiRateLimit),
            QStringLiteral("✓ key ") + o + QStringLiteral(" ใช้ได้ แต่ติดโควตาชั่วคราว ระหว่างนี้ใช้ตัวแปลฟรี"), systemOrange()},
    };
    // Both keys are written straight to the stores, so entering a key plays no part here and every
    // row has one to check, whichever engine it picks.
    ASSERT_TRUE(KeyStore::gemini().save(geminiKey));
    ASSERT_TRUE(KeyStore::openai().save(openaiKey));
    settings->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings::setEngine(c.engine);
        // Queued before the check starts, because verifyKey sends its request right away. Other
        // paths keep answering from the routes made in SetUp.
        fx.server.enqueue(c.path, c.reply);
        settings->verifyKey();
        // Read before the event loop has run, so this is the text the user sees while waiting, and
        // it names the provider being asked.
        EXPECT_EQ(keyState(),
            QStringLiteral("กำลังตรวจกับ ")
                + (c.engine == QLatin1String("openai") ? QStringLiteral("OpenAI") : QStringLiteral("Google"))
                + QStringLiteral("…"));
        // Waits for the exact message. A wrong one therefore shows up as a timeout, with the text
        // that was really there printed beside it.
        ASSERT_TRUE(waitUntil([&] { return keyState() == c.message; }, 10000)) << keyState().toStdString();
        EXPECT_EQ(settings->keyStateColor(), c.colour);
        // The check changes neither the engine nor the keys.
        EXPECT_EQ(Settings::engine(), c.engine);
        // Holds for the rows with status 400 and 401 as well: a refused key stays stored until the
        // user deletes or replaces it.
        EXPECT_EQ(KeyStore::gemini().read(), std::optional<QString>(geminiKey));
        EXPECT_EQ(KeyStore::openai().read(), std::optional<QString>(openaiKey));
        // The status line has caught up with what the check found.
        EXPECT_EQ(settings->status()->text(), fx.translator->status());
    }
}

TEST_F(TranslatorSettingsTest, CheckingWithoutAKeyAsksNobody)
{
    settings->show();
    // The free engine has no key of its own and shows the Gemini side, so its message names
    // Gemini.
    for (const auto& [engine, name] : {std::pair{"free", "Gemini"}, {"gemini", "Gemini"}, {"openai", "OpenAI"}}) {
        Settings::setEngine(QString::fromLatin1(engine));
        settings->verifyKey();
        EXPECT_EQ(keyState(), QStringLiteral("○ ยังไม่มี key %1 ให้ตรวจ").arg(QLatin1String(name)));
        EXPECT_EQ(settings->keyStateColor(), secondaryLabelColor());
    }
    // The engine is still openai here, with no key stored. The sample nevertheless comes back, so
    // it must have gone through the free translator.
    expectNobodyAsked();
}

TEST_F(TranslatorSettingsTest, DeletingTheOpenAIKeyGoesBackToTheFreeEngineAndTheGeminiSide)
{
    ASSERT_TRUE(KeyStore::openai().save(openaiKey));
    Settings::setEngine(QStringLiteral("openai"));
    // The key went into the store behind the translator's back, so it is told to read it. Without
    // a key held in memory now, finding none after the delete would prove nothing.
    fx.translator->reloadOpenAIKey();
    settings->show();
    EXPECT_EQ(settings->keyCaps()->text(), QStringLiteral("OPENAI API KEY"));
    EXPECT_EQ(keyState(), QStringLiteral("● มี key ในเครื่องนี้แล้ว"));
    EXPECT_EQ(settings->keyStateColor(), systemGreen());
    EXPECT_TRUE(fx.translator->oaKey().has_value());

    const int before = changes;
    button(QStringLiteral("ลบ"))->click(); // no confirmation
    EXPECT_FALSE(KeyStore::openai().exists());
    EXPECT_EQ(Settings::engine(), QStringLiteral("free"));
    EXPECT_FALSE(fx.translator->oaKey().has_value()); // forgotten, not only deleted
    // Removing the key and falling back to the free engine count as a single change.
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(settings->seg()->selectedSegment(), 0);
    EXPECT_EQ(settings->keyCaps()->text(), QStringLiteral("GEMINI API KEY"));
    EXPECT_TRUE(shows(settings->geminiSteps()));
    EXPECT_FALSE(shows(settings->openaiSteps()));
    EXPECT_EQ(keyState(), QStringLiteral("○ ยังไม่มี key"));
    EXPECT_EQ(settings->status()->text(), QStringLiteral("ใช้ตัวแปลฟรี (Google + คลังสแลง)"));
}

// Switching sides swaps one step list for the other, and the panel must take up the difference at
// its bottom edge only. The top is measured once after the first show and compared after every
// switch.
TEST_F(TranslatorSettingsTest, TheEngineSwitchRedrawsThePanelDownwardFromAFixedTop)
{
    settings->show();
    EscPanel* panel = settings->panel();
    SegmentedControl* seg = settings->seg();
    struct Side {
        // Position in the switch: 0 is the free engine, 1 Gemini, 2 OpenAI.
        int segment;
        QString engine, caption;
        bool openaiSteps;
    };
    const Side sides[] = {
        {0, QStringLiteral("free"), QStringLiteral("GEMINI API KEY"), false},
        {2, QStringLiteral("openai"), QStringLiteral("OPENAI API KEY"), true},
        {1, QStringLiteral("gemini"), QStringLiteral("GEMINI API KEY"), false},
        {0, QStringLiteral("free"), QStringLiteral("GEMINI API KEY"), false},
    };
    const int top = panel->geometry().top();
    // One height per row of the table: index 0 is free, 1 OpenAI, 2 Gemini and 3 free again. Three
    // of them must be equal, which shows that no space stays behind after the taller OpenAI side.
    QList<int> heights;
    for (const Side& s : sides) {
        SCOPED_TRACE(s.engine.toStdString());
        // The first row describes the panel as it opens, so nothing is clicked for it. That is why
        // four rows make three changes.
        if (seg->selectedSegment() != s.segment)
            QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(s.segment).center());
        EXPECT_EQ(Settings::engine(), s.engine);
        EXPECT_EQ(seg->selectedSegment(), s.segment);
        EXPECT_EQ(settings->keyCaps()->text(), s.caption);
        EXPECT_EQ(settings->engineNoteLabel()->text(), TranslatorSettings::engineNote(s.engine));
        EXPECT_EQ(shows(settings->openaiSteps()), s.openaiSteps);
        EXPECT_EQ(shows(settings->geminiSteps()), !s.openaiSteps);
        EXPECT_EQ(settings->status()->text(), fx.translator->status());
        EXPECT_EQ(panel->geometry().top(), top);
        EXPECT_EQ(panel->width(), 540);
        heights.append(panel->height());
    }
    // The OpenAI steps are a row longer; going back gives back the same height.
    EXPECT_GT(heights.at(1), heights.at(0));
    EXPECT_EQ(heights.at(2), heights.at(0));
    EXPECT_EQ(heights.at(3), heights.at(0));
    EXPECT_EQ(changes, 3);

    // Rows that appear grow the panel, still from the same top.
    const int before = panel->height();
    // The rows for the result appear inside this call, before any answer, so the height can be
    // compared at once. The top is checked again after the answer, when the text in those rows has
    // changed.
    settings->runTest();
    EXPECT_GT(panel->height(), before);
    EXPECT_EQ(panel->geometry().top(), top);
    EXPECT_TRUE(waitUntil([&] { return settings->testOut()->text() == kSampleThai; }, 15000));
    EXPECT_EQ(panel->geometry().top(), top);
}

TEST_F(TranslatorSettingsTest, OpeningAgainKeepsThePlaceAndOneTimerAndEscapeOnlyHides)
{
    EscPanel* panel = settings->panel();
    settings->show();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(settings->timer().isActive());
    EXPECT_EQ(settings->timer().interval(), 1000);
    // Stands for the user dragging the panel away. A second show must leave it there instead of
    // placing it afresh.
    panel->move(40, 60);
    settings->show();
    EXPECT_EQ(panel->pos(), QPoint(40, 60));
    EXPECT_TRUE(settings->timer().isActive());

    // Sent to the key field and not to the panel, since that is where focus is likely to be; the
    // field must not swallow Escape.
    QTest::keyClick(settings->keyField(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(settings->timer().isActive()); // the next show replaces it

    settings->show();
    EXPECT_TRUE(panel->isVisible());
    button(QString())->click(); // the round close button
    EXPECT_FALSE(panel->isVisible());
    // Unlike Escape, the close button also stops the refresh timer.
    EXPECT_FALSE(settings->timer().isActive());
}

TEST_F(TranslatorSettingsTest, TheStatusLineFollowsTheTranslatorAndHandEditsWhileShown)
{
    settings->show();
    EXPECT_EQ(settings->status()->text(), QStringLiteral("ใช้ตัวแปลฟรี (Google + คลังสแลง)"));
    // Changed behind the panel's back (by hand, in the settings file): the next refresh
    // shows the engine and its status.
    QFile file(Settings::filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Written past the Settings setters, so the panel gets no notice and can learn of it only by
    // reading the settings again on its next tick.
    file.write("[General]\nengine=gemini\nquickPreview=false\n");
    // Closing flushes the text to disk; until then a tick could read an empty file.
    file.close();
    QSignalSpy ticks(&settings->timer(), &QTimer::timeout);
    // The timer fires once a second, so three seconds leave room for a slow machine. The panel's
    // own handler for the tick has finished when wait returns.
    ASSERT_TRUE(ticks.wait(3000));
    // The chosen engine is shown as selected although it has no key; the status line tells that
    // the free translator stands in.
    EXPECT_EQ(settings->status()->text(), QStringLiteral("○ ยังไม่มี key จะใช้ตัวแปลฟรีไปก่อน"));
    EXPECT_EQ(settings->seg()->selectedSegment(), 1);
    EXPECT_FALSE(settings->quickBox()->isChecked());
}

// Covers the whole way of the switch: a click stores the value and notifies once, and a second
// panel built on the same translator and stores reads it back.
TEST_F(TranslatorSettingsTest, TheQuickPreviewSwitchIsStored)
{
    settings->show();
    EXPECT_TRUE(settings->quickBox()->isChecked());
    QTest::mouseClick(settings->quickBox(), Qt::LeftButton);
    EXPECT_FALSE(Settings::quickPreview());
    EXPECT_EQ(changes, 1);
    // The next start shows it as stored.
    TranslatorSettings again(*fx.translator, KeyStore::gemini(), KeyStore::openai(), windows);
    again.show();
    EXPECT_FALSE(again.quickBox()->isChecked());
}

TEST_F(TranslatorSettingsTest, TheStepsButtonsOpenTheProvidersKeyPages)
{
    settings->show();
    button(QStringLiteral("เปิด aistudio.google.com/apikey"))->click();
    Settings::setEngine(QStringLiteral("openai"));
    // Setting the engine directly does not redraw the panel, so it is brought over to the OpenAI
    // side by hand.
    settings->refresh();
    button(QStringLiteral("เปิด platform.openai.com/api-keys"))->click();
    EXPECT_EQ(opened,
        (QList<QUrl>{QUrl(QStringLiteral("https://aistudio.google.com/apikey")),
            QUrl(QStringLiteral("https://platform.openai.com/api-keys"))}));
    EXPECT_EQ(Settings::engine(), QStringLiteral("openai")); // nothing else changed
}

TEST_F(TranslatorSettingsTest, TheSampleTranslationShowsResultEngineAndTime)
{
    // A port nobody listens on: the network is down.
    QTcpServer closed;
    // Listening without a port number makes the system pick a free one. After the close below,
    // that number is known and connections to it are refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();

    // The sample is escaped because it is ordinary text and may hold characters special to a
    // pattern. The end accepts seconds with one decimal, such as 0.4. The same line is expected
    // after a failure, so engine and time appear there too.
    const QRegularExpression meta(QStringLiteral("^") + QRegularExpression::escape(TranslatorSettings::sample())
        + QStringLiteral("  ·  แปลด้วย ฟรี · Google \\+ คลังสแลง  ·  \\d+\\.\\d วิ$"));
    struct Case {
        const char* name;
        bool up;
        QString result;
    };
    // Down first: a failure is not cached, a success would be.
    for (const Case& c : {Case{"network down", false, QStringLiteral("แปลไม่สำเร็จ (เช็กอินเทอร์เน็ต)")},
             Case{"network up", true, kSampleThai}}) {
        SCOPED_TRACE(c.name);
        // Both hosts are switched together: with only the main one down, the backup could still
        // answer. The running translator picks up the new addresses without being rebuilt.
        Settings::setHostMain(c.up ? fx.server.baseUrl() : down);
        Settings::setHostBackup(c.up ? fx.server.baseUrl() : down);
        settings->show();
        button(QStringLiteral("ลองแปลประโยคตัวอย่าง"))->click();
        // Set before the click returns. The wait below relies on it, since it takes the first text
        // other than this one as the result.
        EXPECT_EQ(settings->testOut()->text(), QStringLiteral("กำลังแปล…"));
        EXPECT_EQ(settings->testMeta()->text(), TranslatorSettings::sample());
        EXPECT_TRUE(shows(settings->testOut()));
        EXPECT_TRUE(shows(settings->testMeta()));
        ASSERT_TRUE(waitUntil([&] { return settings->testOut()->text() != QStringLiteral("กำลังแปล…"); }, 15000));
        EXPECT_EQ(settings->testOut()->text(), c.result);
        EXPECT_TRUE(meta.match(settings->testMeta()->text()).hasMatch()) << settings->testMeta()->text().toStdString();
        EXPECT_EQ(settings->status()->text(), fx.translator->status());
    }
}

TEST_F(TranslatorSettingsTest, TheKeyFieldIsMaskedAndTakesTheUsualEditingKeys)
{
    settings->show();
    QLineEdit* field = settings->keyField();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    field->setFocus();

    QGuiApplication::clipboard()->setText(openaiKey);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), openaiKey);
    EXPECT_NE(field->displayText(), openaiKey);
    // Undo still works on a key that has not been saved; the history is dropped only when the key
    // is taken from the field.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString());
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);

    // A masked field lets nothing out: copy leaves the clipboard alone, cut only deletes.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // The selection covers the real text behind the mask, so copy and cut below have the whole key
    // within reach and still must not hand it out.
    EXPECT_EQ(field->selectedText().size(), openaiKey.size());
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("something else"));
    // The marker text took the key's place on the clipboard and the cut emptied the field, so the
    // key is put back for the save.
    QGuiApplication::clipboard()->setText(openaiKey);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);

    // Enter saves, like the button.
    QTest::keyClick(field, Qt::Key_Return);
    // Saving happens within the key press; only the check that follows has to be waited for.
    EXPECT_EQ(KeyStore::openai().read(), std::optional<QString>(openaiKey));
    EXPECT_TRUE(checked());
}

TEST_F(TranslatorSettingsTest, OnlyPlainTextIsTakenFromTheClipboard)
{
    settings->show();
    // Carries HTML and no plain text. The clipboard takes ownership in setMimeData, so it is not
    // deleted here.
    auto* rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>") + geminiKey + QStringLiteral("</b>"));
    QGuiApplication::clipboard()->setMimeData(rich);
    button(QStringLiteral("วางจากคลิปบอร์ดแล้วบันทึก"))->click();
    // The same message as for a clipboard with nothing on it: a key found only in markup counts as
    // absent.
    EXPECT_EQ(keyState(), QStringLiteral("✕ คลิปบอร์ดว่าง กลับไปกดคัดลอก key ในหน้าเว็บก่อน"));
    EXPECT_FALSE(KeyStore::gemini().exists());
}

TEST_F(TranslatorSettingsTest, AKeyThatCannotBeSavedChangesNothing)
{
    // Something that is not a folder stands where the keys are kept.
    QDir(KeyStore::dir()).removeRecursively();
    // An empty file with the folder's own name. The folder can then not be created, so the save
    // fails whatever rights the user running the tests has.
    QFile blocker(KeyStore::dir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    settings->show();
    pasteKey(openaiKey);
    EXPECT_EQ(keyState(), QStringLiteral("✕ บันทึก key ไม่สำเร็จ ลองอีกครั้ง"));
    EXPECT_EQ(settings->keyStateColor(), systemRed());
    // An OpenAI key would normally switch the engine. The switch has to wait for a successful
    // save, or the user would end up on an engine without a key.
    EXPECT_EQ(Settings::engine(), QStringLiteral("free"));
    EXPECT_EQ(changes, 0);
    expectNobodyAsked();
    // Later tests need the folder again, and they could not save a key while this file stands in
    // its place.
    QFile::remove(KeyStore::dir());
}
