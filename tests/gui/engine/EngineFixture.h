#pragma once

// The engine over virtual screens, a translator whose answers the test hands out, a
// silent voice and a manual clock; the real capture logic and recognizer.
#include "Capturer.h"
#include "Clock.h"
#include "Engine.h"
#include "Panel.h"
#include "QtWindowSystem.h"
#include "Race.h"
#include "Recognizer.h"
#include "Settings.h"
#include "Speaker.h"
#include "SpeechSynth.h"
#include "SubLog.h"
#include "SubtitleScreen.h"
#include "SubtitleWindow.h"
#include "TestEnv.h"
#include "TestScreenSource.h"
#include "TranslationService.h"

#include "Coro.h"
#include "SubtitlePictures.h"
#include "WaitUntil.h"

#include <QFile>
#include <QPainter>
#include <QPropertyAnimation>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Every call waits until the test releases it, unless autoAnswer answers it first.
class FakeTranslator : public TranslationService {
public:
    struct Call {
        QString text;
        QString lang;
        bool ai = false;
        bool done = false;
        std::optional<QString> result;
        QString engine;
        QString aiError;
        bool notASentence = false;
        race::Signal released;
    };
    struct Answer {
        race::Duration delay{0};
        std::optional<QString> th;
        QString engine; // empty: "Gemini 2.5 Flash" for AI calls, "Google" for free ones
        QString aiError;
        bool notASentence = false; // the AI engine judged the line not to be a sentence
    };
    std::function<std::optional<Answer>(const Call&)> autoAnswer;
    QList<std::shared_ptr<Call>> calls;

    static QString defaultEngine(bool ai) { return ai ? QStringLiteral("Gemini 2.5 Flash") : QStringLiteral("Google"); }

    void release(
        qsizetype i, std::optional<QString> th, QString engine = {}, QString aiError = {}, bool notASentence = false)
    {
        auto c = calls.at(i);
        if (c->done)
            return;
        c->done = true;
        c->result = std::move(th);
        c->engine = engine.isEmpty() ? defaultEngine(c->ai) : engine;
        c->aiError = std::move(aiError);
        c->notASentence = notASentence;
        Q_EMIT c->released.done();
    }
    // Answers everything still waiting, and every later call at once, with none.
    void releaseAll()
    {
        m_answerAll = true;
        for (qsizetype i = 0; i < calls.size(); ++i)
            release(i, std::nullopt);
    }
    qsizetype count(bool ai) const
    {
        return std::count_if(calls.begin(), calls.end(), [ai](const auto& c) { return c->ai == ai; });
    }

    QCoro::Task<std::optional<QString>> translate(QString text, QString lang, bool ai) override
    {
        auto c = std::make_shared<Call>();
        c->text = text;
        c->lang = lang;
        c->ai = ai;
        calls.append(c);
        if (m_answerAll) {
            c->done = true;
            c->engine = defaultEngine(ai);
        } else if (autoAnswer) {
            if (const std::optional<Answer> a = autoAnswer(*c)) {
                if (a->delay > race::Duration::zero())
                    co_await race::sleepFor(a->delay);
                if (!c->done) {
                    c->done = true;
                    c->result = a->th;
                    c->engine = a->engine.isEmpty() ? defaultEngine(ai) : a->engine;
                    c->aiError = a->aiError;
                    c->notASentence = a->notASentence;
                }
            }
        }
        if (!c->done)
            co_await qCoro(&c->released, &race::Signal::done);
        m_lastEngine = c->engine;
        m_lastAIError = c->aiError;
        m_lastOutcome = c->result ? Outcome::Translated : c->notASentence ? Outcome::NotASentence : Outcome::Failed;
        co_return c->result;
    }
    QString lastEngine() const override { return m_lastEngine; }
    QString lastAIError() const override { return m_lastAIError; }
    Outcome lastOutcome() const override { return m_lastOutcome; }
    QString status() override { return statusText; }

    // What status() says.
    QString statusText = QStringLiteral("ใช้ตัวแปลฟรี (Google + คลังสแลง)");

private:
    bool m_answerAll = false;
    QString m_lastEngine;
    QString m_lastAIError;
    Outcome m_lastOutcome = Outcome::Translated;
};

class FakeSynth : public SpeechSynth {
public:
    void speak(const QString& text) override
    {
        spoken.append(text);
        m_speaking = true;
    }
    void stop() override
    {
        ++stops;
        m_speaking = false;
    }
    bool isSpeaking() const override { return m_speaking; }

    QStringList spoken;
    int stops = 0;

private:
    bool m_speaking = false;
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEnv::resetSettings();
        screens.add(QStringLiteral("HDMI-1"), QRectF(0, 0, 1920, 1080));
        QFile::remove(SubLog::path());
        auto s = std::make_unique<FakeSynth>();
        synth = s.get();
        speaker = std::make_unique<Speaker>(std::move(s));
        makeEngine(nullptr);
    }
    void TearDown() override
    {
        finishRequests();
        engine.reset();
        TestEnv::resetSettings();
    }

    // Builds the engine afresh, with a subtitle screen or without.
    void makeEngine(SubtitleScreen* subScreen)
    {
        // Replaced only before anything was asked of it.
        if (engine) {
            EXPECT_EQ(engine->inFlight(), 0);
        }
        engine.reset();
        engine = std::make_unique<Engine>(Engine::Services{
            .translator = service ? *service : translator,
            .capturer = capturer,
            .recognizer = recognizer,
            .screens = screens,
            .windows = windows,
            .clock = clock,
            .speaker = speaker.get(),
            .subScreen = subScreen,
        });
        QObject::connect(engine.get(), &Engine::shown, [this](const QString& th, const QString&) { shown.append(th); });
    }

    // Lets every request and region tick run out, so no late step touches an engine that
    // is going.
    void finishRequests()
    {
        engine->subtitleOn = false;
        engine->pinRect.reset();
        engine->comicRect.reset();
        translator.releaseAll();
        EXPECT_TRUE(
            waitUntil([this] { return engine->inFlight() == 0 && !engine->pinBusy() && !engine->comicBusy(); }, 15000));
    }

    // The whole screen: a dark video frame with the subtitle rows (none for a frame
    // without subtitle) outlined near the bottom. A plain scene keeps the recognizer's
    // noise out of tests that count reads.
    void showFrame(const QStringList& rows)
    {
        QImage screen(1920, 1080, QImage::Format_RGB32);
        screen.fill(QColor(20, 24, 32));
        QPainter p(&screen);
        paintSubtitleRows(p, rows);
        p.end();
        screens.setPicture(QStringLiteral("HDMI-1"), screen);
    }

    // Subtitle rows outlined near the bottom of a 1920 × 1080 screen.
    static void paintSubtitleRows(QPainter& p, const QStringList& rows)
    {
        const QFont font = SubtitlePictures::fontFor(QStringLiteral("en"), 42);
        double baseline = 1080 - 42 * 0.9 - 42 * 1.35 * double(rows.size() - 1) - 20;
        for (const QString& row : rows) {
            SubtitlePictures::paintOutlinedText(p, row, font, QPointF(960, baseline));
            baseline += 42 * 1.35;
        }
    }

    // One tick of live mode, run to its end.
    void tick() { ASSERT_TRUE(runCoroVoid(engine->subtitleTick(), 30000)); }

    bool overlayVisible() const { return engine->subtitle().panel()->isVisible(); }
    // Whether the overlay is on its way out: hiding it starts its fade at once, so this
    // tells without waiting whether it is going.
    bool overlayFadingOut() const
    {
        auto* anim = engine->subtitle().panel()->property("sabrevaneFade").value<QPropertyAnimation*>();
        return anim && anim->state() == QAbstractAnimation::Running && anim->endValue().toDouble() < 0.5;
    }

    // The records of the subtitle log, each split into its fields.
    static QList<QStringList> logRecords()
    {
        QFile f(SubLog::path());
        QList<QStringList> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out.append(line.split(QLatin1Char('\t')));
        return out;
    }

    ManualClock clock;
    TestScreenSource screens;
    QtWindowSystem windows;
    Capturer capturer{screens, clock};
    Recognizer recognizer;
    FakeTranslator translator;
    // Another translator for the engine instead of the fake one, set before makeEngine().
    TranslationService* service = nullptr;
    FakeSynth* synth = nullptr;
    std::unique_ptr<Speaker> speaker;
    std::unique_ptr<SubtitleScreen> subScreen; // outlives the engine that shows on it
    std::unique_ptr<Engine> engine;
    QStringList shown;
};
