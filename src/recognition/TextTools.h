#pragma once

#include "Line.h"

#include <QList>
#include <QRectF>
#include <QString>

// A group of pieces that belong together on screen (a balloon, a caption box), with the
// text of its rows joined and the union of its boxes.
struct TextBlock {
    QString text;
    QRectF box;
};

// Pure functions that turn the recognized pieces of one picture into the text that gets
// translated, and decide whether a reading is worth translating or repeats the last one.
// Deterministic, stateless, callable from any thread.
class TextTools {
public:
    using Row = QList<Line>;
    // User-perceived characters (grapheme clusters), each in composed form so that
    // canonically equivalent characters compare equal.
    using Chars = QList<QString>;

    // Drops pieces that are unsure or hold too few letters.
    static QList<Line> clean(const QList<Line>& lines);
    // Groups pieces into visual rows, top to bottom, each left to right.
    static QList<Row> rows(const QList<Line>& lines);
    // Keeps the centred subtitle rows anchored at the lowest substantial row. aspect is
    // the picture's width divided by its height.
    static QList<Row> subtitleRows(const QList<Row>& rows, double aspect);
    // One string of the rows: spaces between Latin rows (a row-final hyphen rejoins the
    // word), nothing between rows when any row is CJK.
    static QString join(const QList<Row>& rows);
    // Any kana, CJK unified ideograph or Hangul syllable.
    static bool isCJK(const QString& text);

    // True when the text is not worth translating (HUD numbers, short capital labels).
    static bool isJunk(const QString& text);
    // Lower-cased letters and numbers only.
    static Chars normalize(const QString& text);
    // Levenshtein distance; canonically equivalent characters are equal.
    static int distance(const Chars& a, const Chars& b);
    // Same subtitle despite recognition noise (case, spacing, punctuation, a few letters).
    static bool similar(const QString& a, const QString& b);

    // Every text of the picture, clustered by proximity, highest block first.
    static QList<TextBlock> blocks(const QList<Line>& lines);
};
