#pragma once

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>

#include <algorithm>

// One word of a piece as the recognizer saw it (a CJK character is a word of its own):
// where it stands in the piece's text (half-open range of UTF-16 positions), its box in
// the same coordinates as the piece's, and the recognizer's confidence in it, 0 to 1.
struct Word {
    qsizetype from;
    qsizetype to;
    QRectF box;
    double conf;
};

// One piece of recognized text. The box is in normalized coordinates of the picture it
// was read from: x from 0 (left) to 1 (right) as a fraction of the width, y from 0
// (bottom) to 1 (top) as a fraction of the height, so box.y() is the lower edge. conf is
// the confidence of the whole recognized line the piece came from, 0 to 1. words, left to
// right, where the recognizer tells them (empty otherwise): the scenery filter judges
// the ends of a row word by word.
struct Line {
    QString text;
    QRectF box;
    double conf;
    QList<Word> words = {};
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
