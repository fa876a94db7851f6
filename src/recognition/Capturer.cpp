#include "Capturer.h"

#include "Geometry.h"

#include <QCoro/QCoroFuture>

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>

namespace {

struct CachedContent {
    ShareableContent content;
    double fetched = 0.0;
};

// Process-wide: the listing is slow to obtain and the live loops capture several times a
// second. Guarded, so a capture from another thread cannot tear it.
QMutex g_cacheMutex;
std::optional<CachedContent> g_cached;
Clock* g_clock = nullptr;

Clock& captureClock() { return g_clock ? *g_clock : Clock::system(); }

ScreenSource& source()
{
    ScreenSource* s = ScreenSource::shared();
    if (!s)
        throw ScreenCaptureError("no screen source installed");
    return *s;
}

} // namespace

double Capturer::area(const QRectF& r)
{
    if (r.isNull() || !r.isValid())
        return 0.0;
    return r.width() * r.height();
}

double Capturer::enlargement(double clipHeight, double backingScale)
{
    const double k = targetHeight / (clipHeight * backingScale);
    if (k >= maxEnlargement)
        return maxEnlargement;
    return std::max(k, 1.0);
}

Capturer::Plan Capturer::plan(
    const QRectF& rect, const QList<Screen>& screens, const std::optional<Screen>& fallback, double primaryHeight)
{
    // The screen holding most of the rectangle; ties keep the earlier screen, and a
    // rectangle on no screen falls to the first.
    std::optional<Screen> chosen;
    double best = 0.0;
    for (const Screen& s : screens) {
        const double a = area(s.frame.intersected(rect));
        if (!chosen || a > best) {
            chosen = s;
            best = a;
        }
    }
    if (!chosen)
        chosen = fallback;
    if (!chosen)
        throw CaptureError(CaptureError::noDisplay);

    const QRectF clip = chosen->frame.intersected(rect);
    if (area(clip) == 0.0 || clip.width() < minSide || clip.height() < minSide)
        throw CaptureError(CaptureError::noDisplay);

    Plan p;
    p.screen = *chosen;
    p.clip = clip;
    const double s = chosen->scale;
    const double factor = enlargement(clip.height(), s);
    p.output = QSize(static_cast<int>(clip.width() * s * factor), static_cast<int>(clip.height() * s * factor));

    // Points from the screen's top-left corner, then the screen's pixels: Qt keeps each
    // screen's origin where the window system has it and scales only within the screen.
    const QRectF screenQt = flippedToQt(chosen->frame, primaryHeight);
    const double dx = clip.x() - chosen->frame.x();
    const double dy = chosen->frame.y() + chosen->frame.height() - (clip.y() + clip.height());
    const int left = static_cast<int>(std::floor(screenQt.x() + dx * s + 1e-6));
    const int top = static_cast<int>(std::floor(screenQt.y() + dy * s + 1e-6));
    p.source = QRect(left, top, static_cast<int>(clip.width() * s), static_cast<int>(clip.height() * s));
    if (p.output.isEmpty() || p.source.isEmpty())
        throw CaptureError(CaptureError::noDisplay);
    return p;
}

QCoro::Task<ShareableContent> Capturer::content()
{
    std::optional<ShareableContent> cached;
    {
        QMutexLocker lock(&g_cacheMutex);
        if (g_cached && captureClock().secs() - g_cached->fetched < contentMaxAge)
            cached = g_cached->content;
    }
    // (QCoro 0.8 moves from a non-const lvalue given to co_return: hand it a copy, never
    // the cache itself.)
    if (cached)
        co_return std::move(*cached);
    // A failure passes through and leaves the cache as it was.
    ShareableContent fresh = co_await source().content();
    QMutexLocker lock(&g_cacheMutex);
    g_cached = CachedContent{fresh, captureClock().secs()};
    co_return fresh;
}

QCoro::Task<QImage> Capturer::capture(QRectF rect)
{
    ScreenSource& src = source();
    const Plan p = plan(rect, src.screens(), src.targetScreen(), src.primaryHeight());

    const ShareableContent listing = co_await content();
    bool listed = false;
    for (const ShareableDisplay& d : listing.displays)
        listed = listed || d.displayID == Settings::displayID(p.screen);
    if (!listed) {
        // The screens changed since the listing (a display unplugged or re-arranged).
        clearCache();
        throw CaptureError(CaptureError::noDisplay);
    }
    // Every window of this process is left out by the source itself, whichever of our
    // processes' entries the listing holds; the pointer never shows.
    co_return co_await src.grab(p.source, p.output);
}

bool Capturer::hasScreenRecordingPermission()
{
    ScreenSource* s = ScreenSource::shared();
    return s && s->canCaptureScreen();
}

void Capturer::setClock(Clock* c) { g_clock = c; }

void Capturer::clearCache()
{
    QMutexLocker lock(&g_cacheMutex);
    g_cached.reset();
}
