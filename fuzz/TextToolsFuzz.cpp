// Subtitle text assembly and the filters on arbitrary recognized pieces: any text, any
// confidence, boxes anywhere in and around the picture.
#include "FuzzSupport.h"
#include "TextTools.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    // Slightly past the picture on every side, as a recognizer's boxes can be.
    const auto coord = [&in] { return in.byte() / 255.0 * 1.2 - 0.1; };
    // Runs from 0.1 to 16.0375, so the aspect is never zero.
    const double aspect = 0.1 + in.byte() / 16.0;
    QList<Line> lines;
    while (!in.empty() && lines.size() < 64) {
        Line l;
        // Separate statements fix the order in which bytes are taken; as call arguments it would
        // be unspecified, and the layout must match piece() in Seeds.cpp.
        const double x = coord();
        const double y = coord();
        const double w = in.byte() / 255.0;
        const double h = in.byte() / 255.0 * 0.5;
        l.box = QRectF(x, y, w, h);
        l.conf = in.byte() / 255.0;
        l.text = QString::fromUtf8(in.until('\n', 200));
        lines.append(l);
    }

    const QList<Line> cleaned = TextTools::clean(lines);
    const QList<TextTools::Row> rows = TextTools::rows(cleaned);
    qsizetype inRows = 0;
    for (const TextTools::Row& r : rows)
        inRows += r.size();
    // Counted against the cleaned list, as that is what rows() was given; clean() itself may
    // change the number of pieces.
    if (inRows != cleaned.size())
        fuzz::fail("rows lost or doubled a piece");
    const QString all = TextTools::join(rows);
    const QString sub = TextTools::join(TextTools::subtitleRows(rows, aspect));
    // The results are dropped; these calls only have to return without a crash.
    TextTools::isJunk(all);
    TextTools::isJunk(sub);
    if (!TextTools::similar(all, all))
        fuzz::fail("a text is not similar to itself");
    TextTools::similar(all, sub);
    // The raw pieces go in here, so the filters also meet text that clean() would have changed or
    // removed.
    for (const Line& l : lines) {
        TextTools::isJunk(l.text);
        TextTools::isCJK(l.text);
        const TextTools::Chars n = TextTools::normalize(l.text);
        if (TextTools::distance(n, n) != 0)
            fuzz::fail("a text is at a distance from itself");
    }
    TextTools::blocks(lines);
    return 0;
}
