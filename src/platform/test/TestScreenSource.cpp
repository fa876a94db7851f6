/*
 * Serves screens, listings and pictures from what a test has set, counting content calls and
 * recording grabs so the test can check them afterwards. Failures come back through the futures,
 * as from a real backend.
 */
#include "TestScreenSource.h"

#include "Geometry.h"

#include <cmath>

Screen& TestScreenSource::add(const QString& name, const QRectF& flippedFrame, double scale, bool primary)
{
    if (primary) {
        for (Screen& s : m_screens)
            s.primary = false;
    }
    Screen s;
    s.name = name;
    s.id = displayIDForName(name);
    s.frame = flippedFrame;
    s.scale = scale;
    // The first screen is primary even when the caller passes false; a later one marked primary
    // has already cleared the others above.
    s.primary = primary || m_screens.isEmpty();
    m_screens.append(s);
    // The reference points into the list, so use it before the next add() or clear().
    return m_screens.last();
}

QRect TestScreenSource::physicalRect(const Screen& screen) const
{
    // As Qt lays screens out: each keeps its origin, its size is scaled.
    const QRectF qt = flippedToQt(screen.frame, primaryHeight());
    return QRect(static_cast<int>(std::floor(qt.x())), static_cast<int>(std::floor(qt.y())),
        static_cast<int>(screen.frame.width() * screen.scale), static_cast<int>(screen.frame.height() * screen.scale));
}

QFuture<ShareableContent> TestScreenSource::content()
{
    ++m_contentCalls;
    if (m_contentFails)
        return failedFuture<ShareableContent>(QStringLiteral("listing refused"));
    return readyFuture(m_content ? *m_content : basicContent());
}

QFuture<QImage> TestScreenSource::grab(const QRect& rect, const QSize& outputSize)
{
    // Recorded before the failure check, so refused grabs are counted too.
    m_grabs.append({rect, outputSize});
    if (m_grabFails)
        return failedFuture<QImage>(QStringLiteral("capture refused"));
    for (const Screen& s : m_screens) {
        const QRect pixels = physicalRect(s);
        if (!pixels.contains(rect))
            continue;
        QImage picture = m_pictures.value(s.name);
        if (picture.isNull()) {
            picture = QImage(pixels.size(), QImage::Format_RGB32);
            picture.fill(Qt::gray);
        }
        // From root to picture coordinates: with the screen at x 1920, a rect at x 2000 is cut
        // from x 80.
        QImage part = picture.copy(rect.translated(-pixels.topLeft()));
        if (part.size() != outputSize)
            part = part.scaled(outputSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return readyFuture(part);
    }
    return failedFuture<QImage>(QStringLiteral("rectangle not on one screen"));
}
