// Translation requests: at most two in flight, the newest waiting line parked, a quick
// free translation raced against the AI one, and results shown in request order.
#include "Engine.h"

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
template <typename T> using Operation = std::function<QCoro::Task<T>()>;

} // namespace

void Engine::requestTranslation(const QString& text)
{
    if (m_inFlight >= maxInFlight) {
        m_pendingText = text;
        return;
    }
    ++m_reqSeq;
    translateAndShow(text, m_reqSeq);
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

void Engine::setSubtitleScreen(SubtitleScreen* screen)
{
    m_subScreen = screen;
    // What the subtitle screen stops showing is no longer the line on screen.
    if (screen)
        screen->onCleared = [self = QPointer<Engine>(this)] {
            if (self)
                self->setCurrentText(QString());
        };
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
    ++m_inFlight;
    const QString lang = Settings::lang();
    const double start = m_clock.secs();
    TranslationService& translator = m_translator;

    Background<Translation> ai(translator.translate(text, lang, true));
    bool showedQuick = false;

    const QString engine = Settings::engine();
    if (Settings::quickPreview() && (engine == QLatin1String("gemini") || engine == QLatin1String("openai"))) {
        Background<Translation> quick(translator.translate(text, lang, false));
        // Every race is started as a statement of its own and awaited afterwards: GCC 12
        // destroys the captures of lambda temporaries inside a co_await expression twice.
        QCoro::Task<std::optional<bool>> headStart = firstOf<bool>(
            timeouts.aiWait,
            [ai]() -> QCoro::Task<bool> {
                co_await ai.result();
                co_return true;
            },
            [head = timeouts.headStart]() -> QCoro::Task<bool> {
                co_await sleepFor(head);
                co_return false;
            });
        const std::optional<bool> aiFirst = co_await std::move(headStart);
        if (!aiFirst.value_or(false)) {
            QCoro::Task<std::optional<Translation>> quickRace = firstOf<Translation>(
                timeouts.quickWait, [quick]() -> QCoro::Task<Translation> { co_return co_await quick.result(); },
                []() -> QCoro::Task<Translation> {
                    co_await sleepFor(9);
                    co_return std::nullopt;
                });
            const std::optional<Translation> q = co_await std::move(quickRace);
            bool aiRunning = false;
            if (q && *q && usable(*q) && subtitleOn && seq >= m_shownSeq) {
                QCoro::Task<bool> probe = isDone(ai);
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

    QCoro::Task<std::optional<Translation>> aiRace = firstOf<Translation>(
        timeouts.aiWait, [ai]() -> QCoro::Task<Translation> { co_return co_await ai.result(); },
        []() -> QCoro::Task<Translation> {
            co_await sleepFor(9);
            co_return std::nullopt;
        });
    const std::optional<Translation> waited = co_await std::move(aiRace);
    const Translation th = waited ? *waited : std::nullopt;

    const QString lastEngine = translator.lastEngine();
    const QString lastAIError = translator.lastAIError();
    const double ms = (m_clock.secs() - start) * 1000.0;
    QString note;
    if (Settings::engine() != QLatin1String("free") && !lastEngine.startsWith(QLatin1String("Gemini"))
        && !lastEngine.startsWith(QLatin1String("OpenAI")))
        note = lastAIError;
    SubLog::write(text, th, lastEngine, ms, note);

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

    --m_inFlight;
    if (subtitleOn && m_pendingText && m_inFlight <= 1) {
        const QString next = *m_pendingText;
        m_pendingText.reset();
        requestTranslation(next);
    }
}
