// The region modes: translate a dragged region once, watch a region and translate what
// appears in it, or paint translations over its text blocks; and choosing the band the
// live loop reads. Every await is followed by a look at whether the mode still runs on
// the same region, so a late answer never draws into a stopped or moved mode.
#include "Engine.h"

#include "Async.h"
#include "ComicOverlay.h"
#include "Kit.h"
#include "Panel.h"
#include "RegionBorder.h"
#include "RegionSelector.h"
#include "Settings.h"
#include "Speaker.h"
#include "TextCard.h"
#include "TextTools.h"
#include "TranslationService.h"

#include <QPointer>

#include <vector>

namespace {

constexpr std::chrono::milliseconds kPinTick{800};
constexpr std::chrono::milliseconds kComicTick{1000};
constexpr std::chrono::milliseconds kBandFlash{1200};
constexpr double kMinConfidence = 0.2;

QString readingText() { return QStringLiteral("กำลังอ่าน…"); }
QString noTextText() { return QStringLiteral("ไม่พบข้อความในกรอบนี้"); }
QString failedText() { return QStringLiteral("แปลไม่สำเร็จ (เช็กอินเทอร์เน็ต)"); }

// A translation that can be drawn: a blank answer is as good as none.
std::optional<QString> drawable(const std::optional<QString>& th)
{
    if (!th || th->trimmed().isEmpty())
        return std::nullopt;
    return th;
}

} // namespace

void Engine::initRegions(ScreenSource& screens, WindowSystem& windows)
{
    m_selector = std::make_unique<RegionSelector>(screens, windows);
    m_oneShotCard = std::make_unique<TextCard>(screens, windows);
    m_pinCard = std::make_unique<TextCard>(screens, windows);
    m_pinBorder = std::make_unique<RegionBorder>(screens, windows);
    m_comic = std::make_unique<ComicOverlay>(screens, windows);
    m_comicBorder = std::make_unique<RegionBorder>(screens, windows);
    m_bandBorder = std::make_unique<RegionBorder>(screens, windows);
    m_oneShotCard->panel()->setObjectName(QStringLiteral("oneShotCard"));
    m_pinCard->panel()->setObjectName(QStringLiteral("pinCard"));
    m_pinBorder->panel()->setObjectName(QStringLiteral("pinBorder"));
    m_comicBorder->panel()->setObjectName(QStringLiteral("comicBorder"));
    m_bandBorder->panel()->setObjectName(QStringLiteral("bandBorder"));

    m_pinCard->onClose = [self = QPointer<Engine>(this)] {
        if (self)
            self->stopPin();
    };

    m_bandFlash.setSingleShot(true);
    m_bandFlash.setTimerType(Qt::PreciseTimer);
    m_bandFlash.setInterval(kBandFlash);
    connect(&m_bandFlash, &QTimer::timeout, this, [this] { fadeOut(m_bandBorder->panel()); });
    m_pinTimer.setInterval(kPinTick);
    connect(&m_pinTimer, &QTimer::timeout, this, [this] { spawn(pinTick(), lcEngine(), "a pin tick"); });
    m_comicTimer.setInterval(kComicTick);
    connect(&m_comicTimer, &QTimer::timeout, this, [this] { spawn(comicTick(), lcEngine(), "a comic tick"); });
}

void Engine::chooseBand()
{
    m_selector->pick([self = QPointer<Engine>(this)](std::optional<QRectF> rect) {
        if (!self || !rect)
            return;
        Settings::setBand(*rect);
        // The next live tick judges the new band afresh.
        self->m_lastRead.clear();
        self->m_lastShown.clear();
        // A short flash of its outline confirms the band.
        self->m_bandBorder->show(*rect);
        self->m_bandFlash.start();
    });
}

void Engine::translateOnce()
{
    m_selector->pick([self = QPointer<Engine>(this)](std::optional<QRectF> rect) {
        if (self && rect)
            spawn(self->doOnce(*rect), lcEngine(), "a one-shot translation");
    });
}

QCoro::Task<> Engine::doOnce(QRectF rect)
{
    const int seq = ++m_onceSeq;
    m_oneShotCard->update(readingText(), QString(), rect);

    QCoro::Task<std::optional<QList<Line>>> reading = read(rect);
    const std::optional<QList<Line>> lines = co_await std::move(reading);
    if (seq != m_onceSeq)
        co_return;
    if (!lines) {
        fadeOut(m_oneShotCard->panel());
        co_return;
    }
    // Whatever the region holds is wanted: no junk filter, no subtitle rows.
    QList<Line> sure;
    for (const Line& l : *lines) {
        if (l.conf >= kMinConfidence)
            sure.append(l);
    }
    const QString text = TextTools::join(TextTools::rows(sure));
    if (text.isEmpty()) {
        m_oneShotCard->update(noTextText(), QString(), rect);
        co_return;
    }

    QCoro::Task<std::optional<QString>> translation = m_translator.translate(text, Settings::lang(), true);
    const std::optional<QString> th = co_await std::move(translation);
    if (seq != m_onceSeq)
        co_return;
    const QString shown = drawable(th).value_or(failedText());
    m_oneShotCard->update(shown, text, rect);
    // The failure text is spoken too: the user asked for this region and waits for it.
    if (Settings::speak() && m_speaker)
        m_speaker->say(shown);
}

void Engine::togglePin()
{
    if (pinRect) {
        stopPin();
        return;
    }
    m_selector->pick([self = QPointer<Engine>(this)](std::optional<QRectF> rect) {
        if (self && rect && !self->pinRect)
            self->startPin(*rect);
    });
}

void Engine::startPin(QRectF rect)
{
    pinRect = rect;
    m_pinLast.clear();
    m_pinBorder->show(rect);
    m_pinCard->update(readingText(), QString(), rect);
    m_pinTimer.start();
    spawn(pinTick(), lcEngine(), "a pin tick");
    notifyState();
}

QCoro::Task<> Engine::pinTick()
{
    if (!pinRect || m_pinBusy)
        co_return;
    const QRectF rect = *pinRect;
    const ScopedFlag busy(m_pinBusy);

    QCoro::Task<std::optional<QList<Line>>> reading = read(rect);
    const std::optional<QList<Line>> lines = co_await std::move(reading);
    if (!lines || pinRect != rect)
        co_return;
    const QString text = TextTools::join(TextTools::rows(TextTools::clean(*lines)));
    // An empty read keeps what the card shows; a similar one was translated already.
    if (text.isEmpty() || TextTools::similar(text, m_pinLast))
        co_return;
    // Remembered before the answer: a failed translation is not asked again while the
    // region keeps showing the same text.
    m_pinLast = text;

    QCoro::Task<std::optional<QString>> translation = m_translator.translate(text, Settings::lang(), true);
    const std::optional<QString> th = drawable(co_await std::move(translation));
    if (!th || pinRect != rect)
        co_return;
    m_pinCard->update(*th, text, std::nullopt);
    if (Settings::speak() && m_speaker)
        m_speaker->say(*th);
}

void Engine::stopPin()
{
    pinRect.reset();
    m_pinTimer.stop();
    fadeOut(m_pinBorder->panel());
    fadeOut(m_pinCard->panel());
    notifyState();
}

void Engine::toggleComic()
{
    if (comicRect) {
        stopComic();
        return;
    }
    m_selector->pick([self = QPointer<Engine>(this)](std::optional<QRectF> rect) {
        if (self && rect && !self->comicRect)
            self->startComic(*rect);
    });
}

void Engine::startComic(QRectF rect)
{
    comicRect = rect;
    m_comicLast.clear();
    m_comicBorder->show(rect);
    m_comicTimer.start();
    spawn(comicTick(), lcEngine(), "a comic tick");
    notifyState();
}

namespace {

// One block's translation; a failure of any kind leaves just that block unpainted.
QCoro::Task<std::optional<QString>> translateBlock(TranslationService& translator, QString text, QString lang)
{
    try {
        QCoro::Task<std::optional<QString>> task = translator.translate(text, lang, false);
        co_return drawable(co_await std::move(task));
    } catch (const std::exception& e) {
        qCWarning(lcEngine) << "a comic block's translation failed:" << e.what();
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<> Engine::comicTick()
{
    if (!comicRect || m_comicBusy)
        co_return;
    const QRectF rect = *comicRect;
    const ScopedFlag busy(m_comicBusy);

    QCoro::Task<std::optional<QList<Line>>> reading = read(rect);
    const std::optional<QList<Line>> lines = co_await std::move(reading);
    if (!lines || comicRect != rect)
        co_return;
    const QList<TextBlock> blocks = TextTools::blocks(TextTools::clean(*lines));
    QStringList texts;
    for (const TextBlock& b : blocks)
        texts.append(b.text);
    const QString key = texts.join(QLatin1Char('\n'));
    // The empty key is remembered like any other: text that disappears hides the overlay
    // once, and later empty reads do nothing.
    if (TextTools::similar(key, m_comicLast))
        co_return;
    m_comicLast = key;
    if (blocks.isEmpty()) {
        m_comic->hide();
        co_return;
    }

    // Every block at once, with the free engine only; the tick waits for all of them.
    const QString lang = Settings::lang();
    std::vector<QCoro::Task<std::optional<QString>>> running;
    running.reserve(static_cast<size_t>(blocks.size()));
    for (const TextBlock& b : blocks)
        running.push_back(translateBlock(m_translator, b.text, lang));
    QList<std::optional<QString>> results;
    for (QCoro::Task<std::optional<QString>>& task : running)
        results.append(co_await std::move(task));
    if (comicRect != rect)
        co_return;

    QList<ComicItem> items;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (results.at(i))
            items.append(ComicItem{*results.at(i), blocks.at(i).box});
    }
    m_comic->show(rect, items);
}

void Engine::stopComic()
{
    comicRect.reset();
    m_comicTimer.stop();
    m_comic->hide();
    fadeOut(m_comicBorder->panel());
    notifyState();
}
