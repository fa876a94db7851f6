/*
 * Lists Qt's screens with both rectangles flipped around the primary screen's full height, read
 * afresh on each call.
 */
#include "QtScreenSource.h"

#include "Geometry.h"

#include <QGuiApplication>
#include <QScreen>

QList<Screen> QtScreenSource::screens() const
{
    QList<Screen> out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen there is no pivot to flip around, so the list stays empty.
    if (!primary)
        return out;
    const double pivot = primary->geometry().height();
    for (const QScreen* qs : QGuiApplication::screens()) {
        Screen s;
        s.name = qs->name();
        s.id = displayIDForName(s.name);
        s.frame = qtToFlipped(QRectF(qs->geometry()), pivot);
        s.visibleFrame = qtToFlipped(QRectF(qs->availableGeometry()), pivot);
        s.scale = qs->devicePixelRatio();
        s.primary = qs == primary;
        out.append(s);
    }
    return out;
}
