/*
 * Supplies the defaults a backend falls back on: a listing of its screens plus this process, and a
 * grab that fails through its future instead of throwing.
 */
#include "ScreenSource.h"

#include <QCoreApplication>

double ScreenSource::primaryHeight() const
{
    const QList<Screen> all = screens();
    for (const Screen& s : all) {
        if (s.primary)
            return s.frame.height();
    }
    // With no screen marked primary the first one gives the pivot; with no screens it is 0.
    return all.isEmpty() ? 0.0 : all.first().frame.height();
}

ShareableContent ScreenSource::basicContent() const
{
    ShareableContent content;
    for (const Screen& s : screens())
        content.displays.append(ShareableDisplay{s.id});
    content.applications.append(
        ShareableApplication{QCoreApplication::applicationPid(), QCoreApplication::applicationName()});
    return content;
}

QFuture<ShareableContent> ScreenSource::content() { return readyFuture(basicContent()); }

QFuture<QImage> ScreenSource::grab(const QRect&, const QSize&)
{
    return failedFuture<QImage>(QStringLiteral("no screen capture on this platform"));
}
