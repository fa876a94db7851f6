// Translation requests: at most two in flight, the newest waiting line parked, a quick
// free translation raced against the AI one, and results shown in request order.
#include "Engine.h"

#include "Async.h"
#include "Clock.h"
#include "Kit.h"
#include "Panel.h"
#include "Race.h"
#include "Settings.h"
#include "Speaker.h"
#include "SubLog.h"
#include "SubtitleScreen.h"
#include "SubtitleWindow.h"
#include "TextTools.h"
#include "TranslationService.h"

#include <QPointer>

namespace {

// At least two letters: digits, punctuation and spaces alone are a failed translation.
bool usable(const std::optional<QString>& th)
{
    if (!th)
        return false;
    int letters = 0;
    for (const char32_t cp : th->toUcs4()) {
        if (QChar::isLetter(cp) && ++letters >= 2)
            return true;
    }
    return false;
}

using Translation = std::optional<QString>;

} // namespace

const QString Engine::noTranslationText = QStringLiteral("แปลไม่สำเร็จ (เช็กอินเทอร์เน็ต)");

void Engine::setFailure(const QString& text)
{
    if (text == m_failure)
        return;
    m_failure = text;
    notifyState();
}

void Engine::requestTranslation(const QString& text)
{
    if (m_inFlight >= maxInFlight) {
        m_pendingText = text;
        return;
    }
    ++m_reqSeq;
    spawn(translateAndShow(text, m_reqSeq), lcEngine(), "a translation request");
}

void Engine::display(const QString& th, const QString& en, bool replace)
{
    if (m_subScreen && m_subScreen->isOpen())
        m_subScreen->show(th, en, replace);
    else
        m_subtitle->show(th, TextTools::similar(en, m_lastRead) ? m_lineBox : std::nullopt);
    setCurrentText(th);
    Q_EMIT shown(th, en);
}

void Engine::hideSubtitle()
{
    fadeOut(m_subtitle->panel());
    if (!(m_subScreen && m_subScreen->isOpen()))
        setCurrentText(QString());
}

void Engine::setCurrentText(const QString& th)
{
    if (th == m_currentText)
        return;
    m_currentText = th;
    Q_EMIT currentTextChanged(th);
}

QCoro::Task<> Engine::translateAndShow(QString text, int seq)
{
    std::optional<ScopedCount> inFlight(m_inFlight);
    // A failed line asked again while it stays on screen: only its success is logged.
    const bool retry = m_heal && m_heal->seq == seq;
    const QString lang = Settings::lang();
    const double start = m_clock.secs();
    TranslationService& translator = m_translator;

    race::Background<Translation> ai(translator.translate(text, lang, true));
    bool showedQuick = false;

    const QString engine = Settings::engine();
    if (Settings::quickPreview() && (engine == QLatin1String("gemini") || engine == QLatin1String("openai"))) {
        race::Background<Translation> quick(translator.translate(text, lang, false));
        // Every wait is started as a statement of its own and awaited afterwards: GCC 12
        // destroys the captures of lambda temporaries inside a co_await expression twice.
        QCoro::Task<std::optional<Translation>> headStart = ai.within(timeouts.headStart);
        const bool aiFirst = (co_await std::move(headStart)).has_value();
        if (!aiFirst) {
            QCoro::Task<std::optional<Translation>> quickWait = quick.within(timeouts.quickWait);
            const std::optional<Translation> q = co_await std::move(quickWait);
            bool aiRunning = false;
            if (q && *q && usable(*q) && subtitleOn && seq >= m_shownSeq) {
                QCoro::Task<bool> probe = race::isDone(ai);
                aiRunning = !(co_await std::move(probe));
            }
            if (aiRunning) {
                // Re-checked after the probe: the probe itself let other work run.
                if (subtitleOn && seq >= m_shownSeq) {
                    m_shownSeq = seq;
                    display(**q, text, false);
                    showedQuick = true;
                }
            }
        }
    }

    QCoro::Task<std::optional<Translation>> aiWait = ai.within(timeouts.aiWait);
    const std::optional<Translation> waited = co_await std::move(aiWait);
    const Translation th = waited ? *waited : std::nullopt;

    const QString lastEngine = translator.lastEngine();
    const QString lastAIError = translator.lastAIError();
    // An AI answer that never came is a failure whatever the translator last did.
    const TranslationService::Outcome outcome = waited ? translator.lastOutcome() : TranslationService::Outcome::Failed;
    const double ms = (m_clock.secs() - start) * 1000.0;
    const bool aiChosen = Settings::engine() != QLatin1String("free");
    const bool aiAnswered
        = lastEngine.startsWith(QLatin1String("Gemini")) || lastEngine.startsWith(QLatin1String("OpenAI"));
    QString note;
    if (aiChosen && !aiAnswered)
        note = lastAIError;
    if ((!retry || th) && !SubLog::write(text, th, lastEngine, ms, note)) {
        if (const auto held = m_logFailures.admit(QStringLiteral("sublog")))
            qCWarning(lcEngine) << "could not write the subtitle log" << SubLog::path() << "(" << *held
                                << "more records lost since the last warning)";
    }

    // What the status says until the next line: nothing, or what is wrong. A line that is
    // not a sentence says nothing either way.
    if (th || showedQuick) {
        const QString status = aiChosen && !aiAnswered ? translator.status() : QString();
        setFailure(status.startsWith(QStringLiteral("✕")) ? status : QString());
    } else if (outcome != TranslationService::Outcome::NotASentence) {
        setFailure(aiChosen && !lastAIError.isEmpty() ? lastAIError : noTranslationText);
    }

    // A line that got nothing is asked again while it stays on screen, sooner at first.
    const bool stillRetrying = retry && m_heal && m_heal->seq == seq;
    if (th) {
        if (m_heal && m_heal->text == text)
            m_heal.reset();
    } else if (!showedQuick && outcome != TranslationService::Outcome::NotASentence && subtitleOn && text == m_lastShown
        && (stillRetrying || !m_heal || m_heal->text != text)) {
        const qint64 firstMs = firstRetry.count();
        const qint64 wait = stillRetrying ? std::min(m_heal->waitMs * 2, qint64(lastRetry.count())) : firstMs;
        m_heal = Heal{text, wait, m_clock.now().toMSecsSinceEpoch() + wait, 0};
    } else if (stillRetrying) {
        m_heal.reset();
    }

    if (subtitleOn && seq >= m_shownSeq) {
        if (usable(th)) {
            m_shownSeq = seq;
            display(*th, text, showedQuick);
            if (Settings::speak() && m_speaker)
                m_speaker->say(*th);
        } else if (!showedQuick && seq == m_reqSeq && !m_pendingText && !(m_subScreen && m_subScreen->isOpen())) {
            // The previous line's translation must not stay under a line that was not
            // translated.
            hideSubtitle();
        }
    }

    inFlight.reset();
    if (subtitleOn && m_pendingText && m_inFlight <= 1) {
        const QString next = *m_pendingText;
        m_pendingText.reset();
        requestTranslation(next);
    }
}
