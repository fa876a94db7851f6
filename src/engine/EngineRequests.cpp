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
        m_subtitle->show(th);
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
    const double ms = (m_clock.secs() - start) * 1000.0;
    QString note;
    if (Settings::engine() != QLatin1String("free") && !lastEngine.startsWith(QLatin1String("Gemini"))
        && !lastEngine.startsWith(QLatin1String("OpenAI")))
        note = lastAIError;
    if (!SubLog::write(text, th, lastEngine, ms, note)) {
        if (const auto held = m_logFailures.admit(QStringLiteral("sublog")))
            qCWarning(lcEngine) << "could not write the subtitle log" << SubLog::path() << "(" << *held
                                << "more records lost since the last warning)";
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
