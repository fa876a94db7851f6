#pragma once

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>

#include <algorithm>

// One piece of recognized text. The box is in normalized coordinates of the picture it
// was read from: x from 0 (left) to 1 (right) as a fraction of the width, y from 0
// (bottom) to 1 (top) as a fraction of the height, so box.y() is the lower edge. conf is
// the confidence of the whole recognized line the piece came from, 0 to 1.
struct Line {
    QString text;
    QRectF box;
    double conf;
};

// The edges of a normalized box, named the way the y-up coordinates read (QRectF's own
// top()/bottom() assume y down and would read backwards here).
namespace Norm {
inline double minX(const QRectF& r) { return r.x(); }
inline double maxX(const QRectF& r) { return r.x() + r.width(); }
inline double minY(const QRectF& r) { return r.y(); }
inline double maxY(const QRectF& r) { return r.y() + r.height(); }
inline double midY(const QRectF& r) { return r.y() + r.height() / 2; }
// Smallest box holding both; unlike QRectF::united, a box of zero width still counts.
inline QRectF unite(const QRectF& a, const QRectF& b)
{
    const double x0 = std::min(minX(a), minX(b));
    const double y0 = std::min(minY(a), minY(b));
    return {x0, y0, std::max(maxX(a), maxX(b)) - x0, std::max(maxY(a), maxY(b)) - y0};
}
} // namespace Norm

Q_DECLARE_METATYPE(Line)
