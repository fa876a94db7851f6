#pragma once

#include <QPointF>
#include <QRectF>

// Global screen coordinates in this program are "flipped": origin at the lower-left
// corner of the primary screen, y upwards, in logical pixels. Qt and X11 put the origin
// at the top left with y downwards. These are the only two conversions; everything that
// is stored or computed stays in flipped coordinates until it reaches the window system.
//
// primaryHeight is the logical height of the primary screen.
inline QRectF flippedToQt(const QRectF& r, double primaryHeight)
{
    return {r.x(), primaryHeight - (r.y() + r.height()), r.width(), r.height()};
}

inline QRectF qtToFlipped(const QRectF& r, double primaryHeight)
{
    // The mapping is its own inverse.
    return flippedToQt(r, primaryHeight);
}

inline QPointF qtPointToFlipped(const QPointF& p, double primaryHeight) { return {p.x(), primaryHeight - p.y()}; }
