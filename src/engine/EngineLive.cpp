// The live subtitle loop: read the band every 0.38 s, assemble the subtitle text and
// decide when a new line has settled enough to be translated.
#include "Engine.h"

#include "Async.h"
#include "Capturer.h"
#include "Clock.h"
#include "ComicOverlay.h"
#include "Kit.h"
#include "Panel.h"
#include "Recognizer.h"
#include "RegionBorder.h"
#include "RegionSelector.h"
#include "SceneryFilter.h"
#include "ScreenSource.h"
#include "Settings.h"
#include "SubtitleScreen.h"
#include "SubtitleWindow.h"
#include "TextCard.h"
#include "TextTools.h"

namespace {
constexpr std::chrono::milliseconds kTick{380};
} // namespace

Engine::Engine(Services s, QObject* parent)
    : QObject(parent)
    , m_translator(s.translator)
    , m_capturer(s.capturer)
    , m_recognizer(s.recognizer)
    , m_screens(s.screens)
    , m_speaker(s.speaker)
    , m_clock(s.clock)
    , m_subtitle(std::make_unique<SubtitleWindow>(s.screens, s.windows))
    , m_subScreen(s.subScreen)
{
    m_subTimer.setInterval(kTick);
    m_subTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_subTimer, &QTimer::timeout, this, [this] { spawn(subtitleTick(), lcEngine(), "a live tick"); });
    initRegions(s.screens, s.windows);
    // What the subtitle screen stops showing is no longer the line on screen.
    if (m_subScreen)
        m_subScreen->onCleared = [self = QPointer<Engine>(this)] {
            if (self)
                self->setCurrentText(QString());
        };
}

Engine::~Engine() = default;

void Engine::notifyState()
{
    if (onStateChange)
        onStateChange();
    Q_EMIT stateChanged();
}

void Engine::startSubtitle()
{
    subtitleOn = true;
    m_lastRead.clear();
    m_lastShown.clear();
    m_emptyReads = 0;
    m_changeStart.reset();
    m_subTimer.start();
    notifyState();
}

void Engine::stopSubtitle()
{
    subtitleOn = false;
    m_heal.reset();
    m_subTimer.stop();
    hideSubtitle();
    notifyState();
}

void Engine::toggleSubtitle()
{
    if (subtitleOn)
        stopSubtitle();
    else
        startSubtitle();
}

void Engine::resetReads()
{
    m_lastRead.clear();
    m_lastShown.clear();
    m_emptyReads = 0;
    m_changeStart.reset();
    m_pendingText.reset();
    m_heal.reset();
}

std::optional<QRectF> Engine::screenBox(const QRectF& band, const QList<QList<Line>>& rows) const
{
    // The picture is the band clipped to its screen: normalized boxes measure that clip.
    QRectF clip;
    try {
        clip = Capturer::plan(band, m_screens.screens(), m_screens.targetScreen(), m_screens.primaryHeight()).clip;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    QRectF box;
    for (const QList<Line>& row : rows) {
        for (const Line& l : row)
            box = box.isNull() ? l.box : box.united(l.box);
    }
    if (box.isNull())
        return std::nullopt;
    return QRectF(clip.x() + box.x() * clip.width(), clip.y() + box.y() * clip.height(), box.width() * clip.width(),
        box.height() * clip.height());
}

void Engine::retryIfDue()
{
    if (!m_heal || m_heal->seq != 0 || m_heal->text != m_lastShown)
        return;
    if (m_clock.now().toMSecsSinceEpoch() < m_heal->dueMs || m_inFlight >= maxInFlight || m_pendingText)
        return;
    ++m_reqSeq;
    m_heal->seq = m_reqSeq;
    spawn(translateAndShow(m_heal->text, m_reqSeq), lcEngine(), "a translation request");
}

QRectF Engine::defaultBand() const
{
    const std::optional<Screen> screen = m_screens.targetScreen();
    const QRectF f = screen ? screen->frame : QRectF();
    return {f.x() + 0.08 * f.width(), f.y(), 0.84 * f.width(), 0.32 * f.height()};
}

bool Engine::endsSentence(const QString& text)
{
    static const QString trimSet = QStringLiteral(" \"')]\u201D\u2019");
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimSet.contains(text.at(begin)))
        ++begin;
    while (end > begin && trimSet.contains(text.at(end - 1)))
        --end;
    const QStringView t = QStringView(text).mid(begin, end - begin);
    if (t.size() < 6)
        return false;
    if (t.endsWith(u"..."))
        return false;
    if (t.endsWith(u'.') || t.endsWith(u'!') || t.endsWith(u'?'))
        return true;
    return t.endsWith(u'\u2026');
}

QCoro::Task<std::optional<QList<Line>>> Engine::read(QRectF rect)
{
    QCoro::Task<std::optional<Engine::Reading>> reading = readPicture(rect, false);
    const std::optional<Reading> r = co_await std::move(reading);
    if (!r)
        co_return std::nullopt;
    co_return QList<Line>(r->lines);
}

QCoro::Task<std::optional<Engine::Reading>> Engine::readPicture(QRectF rect, bool byText)
{
    QImage image;
    try {
        image = co_await m_capturer.capture(rect);
    } catch (const std::exception& e) {
        // The kind of failure is its type and message: one line a minute for each.
        const QString kind = QString::fromUtf8(e.what());
        if (const auto held = m_captureFailures.admit(kind))
            qCWarning(lcCapture) << "could not capture" << Settings::rectToString(rect) << "-" << kind << "(" << *held
                                 << "more held back)";
        permissionProblem();
        co_return std::nullopt;
    }
    QCoro::Task<QList<Line>> recognizing
        = recognizeCached(QStringLiteral("screen ") + Settings::rectToString(rect), image, byText);
    QList<Line> lines = co_await std::move(recognizing);
    co_return Reading{image, lines};
}

QCoro::Task<QList<Line>> Engine::recognizeCached(QString source, QImage image, bool byText)
{
    // A still scene gives the same pixels tick after tick: recognizing them again would
    // only burn the user's CPU for the same answer. Behind a still subtitle the scene may
    // move; while the text layer matches the one last read, so does the reading.
    const QString lang = Settings::lang();
    const QString key = source + QLatin1Char('|') + lang;
    const bool sameSource = key == m_readCache.key;
    // A copy on purpose: QCoro moves out of an lvalue handed to co_return, which would
    // empty the cache on its first use.
    if (sameSource && image == m_readCache.image)
        co_return QList<Line>(m_readCache.lines);
    TextMask mask = byText ? TextMask::of(image) : TextMask();
    if (byText && sameSource && mask.sameText(m_readCache.mask))
        co_return QList<Line>(m_readCache.lines);
    ++m_recognitions;
    QList<Line> lines = co_await m_recognizer.recognize(image, lang);
    // Compared with the text last read, not the previous tick's: a line that changes a
    // little on every tick is read again once the changes add up.
    m_readCache = {key, image, std::move(mask), lines};
    co_return lines;
}

QCoro::Task<> Engine::subtitleTick()
{
    if (!subtitleOn || m_subBusy)
        co_return;
    const ScopedFlag busy(m_subBusy);

    QList<Line> lines;
    QImage picture;
    double aspect = 1.0;
    std::optional<QRectF> band;
    if (Settings::source() == QLatin1String("camera")) {
        const QRectF box = Settings::camBox();
        if (cameraRunning && cameraStart && !cameraRunning())
            co_await cameraStart();
        const std::optional<QImage> snap = cameraSnapshot ? cameraSnapshot(box) : std::nullopt;
        if (!snap || snap->isNull())
            co_return;
        picture = *snap;
        lines = co_await recognizeCached(QStringLiteral("camera ") + Settings::rectToString(box), *snap, true);
        aspect = box.width() / std::max(0.01, box.height()) * 16.0 / 9.0;
    } else {
        band = Settings::band().value_or(defaultBand());
        const std::optional<Reading> read = co_await readPicture(*band, true);
        if (!read)
            co_return;
        lines = read->lines;
        picture = read->image;
        aspect = band->width() / std::max(1.0, band->height());
    }
    if (!subtitleOn)
        co_return;

    // What the scenery behind the subtitle added to its row goes before the assembly.
    const QList<Line> subtitle = SceneryFilter::apply(lines, picture);
    const QList<TextTools::Row> rows = TextTools::subtitleRows(TextTools::rows(TextTools::clean(subtitle)), aspect);
    const QString text = TextTools::join(rows);
    if (text.isEmpty()) {
        ++m_emptyReads;
        if (m_emptyReads >= 5) {
            hideSubtitle();
            m_lastShown.clear();
            m_heal.reset();
            if (m_emptyReads == 5 && m_subScreen && m_subScreen->isOpen())
                m_subScreen->clearSoon();
        }
        m_lastRead.clear();
        co_return;
    }
    m_emptyReads = 0;
    if (TextTools::isJunk(text))
        co_return;

    const bool stable = TextTools::similar(text, m_lastRead);
    m_lastRead = text;
    // The overlay covers the game's own line: where it is, camera pictures aside.
    m_lineBox = band ? screenBox(*band, rows) : std::nullopt;
    if (TextTools::similar(text, m_lastShown)) {
        m_changeStart.reset();
        retryIfDue();
        co_return;
    }
    // Whole milliseconds: epoch seconds as doubles put 0.8 s a hair below 0.8.
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    if (!m_changeStart)
        m_changeStart = now;
    const qint64 settle = Settings::content() == QLatin1String("general") ? 800 : 1200;
    if (!stable && !endsSentence(text) && now - *m_changeStart < settle)
        co_return;

    m_changeStart.reset();
    m_lastShown = text;
    m_heal.reset();
    requestTranslation(text);
}
