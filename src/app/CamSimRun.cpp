#include "DiagnosticRuns.h"

#include "CameraSource.h"
#include "PictureFile.h"
#include "Recognizer.h"
#include "Settings.h"
#include "TextTools.h"
#include "Translator.h"

// Reads a picture as the camera path would a frame of a running device: the default
// subtitle box cut out, recognized as English and translated.
QCoro::Task<> camSimRun(QString picture)
{
    // No device is ever opened: the picture stands in for one.
    CameraSource camera(nullptr);
    camera.feed(PictureFile::read(picture));
    Recognizer recognizer;
    Translator translator;

    const QRectF box = Settings::defaultCamBox();
    const std::optional<QImage> snap = camera.snapshot(box);
    if (!snap) {
        printItem(QStringLiteral("no snapshot"));
        co_return;
    }
    const QList<Line> lines = co_await recognizer.recognize(*snap, QStringLiteral("en"));
    const QString text = TextTools::join(TextTools::rows(TextTools::clean(lines)));
    const auto n = [](double v) { return QString::number(v); };
    printItem(QStringLiteral("box (") + n(box.x()) + QStringLiteral(", ") + n(box.y()) + QStringLiteral(", ")
        + n(box.width()) + QStringLiteral(", ") + n(box.height()) + QStringLiteral(") → crop ")
        + QString::number(snap->width()) + QLatin1Char('x') + QString::number(snap->height())
        + QStringLiteral("\nread: ") + text);
    const std::optional<QString> th = co_await translator.translate(text, QStringLiteral("en"), true);
    printItem(QStringLiteral("thai: ") + th.value_or(QStringLiteral("nil")));
}
