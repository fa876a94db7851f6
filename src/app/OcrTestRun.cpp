#include "DiagnosticRuns.h"

#include "Line.h"
#include "PictureFile.h"
#include "Recognizer.h"
#include "TextTools.h"

#include <QFileInfo>

#include <cmath>

namespace {

// The whole pixels that hold a fractional rectangle: edges rounded outwards, then kept
// inside the picture.
QRect outwardPixels(const QRectF& r, const QSize& size)
{
    const int left = int(std::floor(r.left()));
    const int top = int(std::floor(r.top()));
    const int right = int(std::ceil(r.right()));
    const int bottom = int(std::ceil(r.bottom()));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & QRect(QPoint(0, 0), size);
}

} // namespace

// Reads the subtitle band of each picture file (the lower 32 %, without 8 % at each
// side) as the live loop would, and prints everything read and the subtitle kept.
QCoro::Task<> ocrTestRun(QStringList files)
{
    const bool printBoxes = qEnvironmentVariableIsSet("QMR_BOXES");
    Recognizer recognizer;
    for (const QString& path : files) {
        const QImage image = PictureFile::read(path);
        if (image.isNull())
            continue;
        const double w = image.width();
        const double h = image.height();
        const QRectF band(0.08 * w, 0.68 * h, 0.84 * w, 0.32 * h);
        const QRect pixels = outwardPixels(band, image.size());
        if (pixels.isEmpty())
            continue;
        const QImage crop = image.copy(pixels);
        if (crop.isNull())
            continue;

        const QList<Line> lines = co_await recognizer.recognize(crop, QStringLiteral("en"));
        const QList<Line> cleaned = TextTools::clean(lines);
        const QList<TextTools::Row> rows = TextTools::rows(cleaned);
        const QString all = TextTools::join(rows);
        // The aspect of the band as cut, before rounding to whole pixels.
        const QString sub = TextTools::join(TextTools::subtitleRows(rows, band.width() / band.height()));
        printItem(QFileInfo(path).fileName() + QStringLiteral("\n  all: ") + all + QStringLiteral("\n  sub: ") + sub);

        if (printBoxes) {
            for (const Line& l : cleaned) {
                printItem(QString::asprintf("    %.3f-%.3f y%.3f h%.3f ", Norm::minX(l.box), Norm::maxX(l.box),
                              Norm::midY(l.box), l.box.height())
                    + l.text);
            }
        }
    }
}
