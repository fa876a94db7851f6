#include "Capturer.h"

#include "Geometry.h"

#include <QCoro/QCoroFuture>

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>

Capturer::Capturer(ScreenSource& screens, Clock& clock)
    : m_screens(screens)
    , m_clock(clock)
{
}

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
        QMutexLocker lock(&m_cacheMutex);
        if (m_cached && m_clock.secs() - m_cached->fetched < contentMaxAge)
            cached = m_cached->content;
    }
    // (QCoro 0.8 moves from a non-const lvalue given to co_return: hand it a copy, never
    // the cache itself.)
    if (cached)
        co_return std::move(*cached);
    // A failure passes through and leaves the cache as it was.
    ShareableContent fresh = co_await m_screens.content();
    QMutexLocker lock(&m_cacheMutex);
    m_cached = CachedContent{fresh, m_clock.secs()};
    co_return fresh;
}

QCoro::Task<QImage> Capturer::capture(QRectF rect)
{
    ScreenSource& src = m_screens;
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

bool Capturer::hasScreenRecordingPermission() const { return m_screens.canCaptureScreen(); }

void Capturer::clearCache()
{
    QMutexLocker lock(&m_cacheMutex);
    m_cached.reset();
}
