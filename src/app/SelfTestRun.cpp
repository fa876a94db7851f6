/*
 * Draws a sentence in each of four languages onto an image, then takes it through recognition,
 * text cleanup and translation. Each image is read twice, once with its language code and once
 * with auto, so a full run prints eight items. Nothing is compared with an expected result; the
 * reader judges the printed text.
 */
#include "DiagnosticRuns.h"

#include "Kit.h"
#include "Recognizer.h"
#include "TextTools.h"
#include "Translator.h"

#include <QImage>
#include <QPainter>

namespace {

struct Sample {
    QString code;
    QString text;
};

const QList<Sample> kSamples = {
    {QStringLiteral("en"),
        QStringLiteral("Find the missing crates near the old mill\nand return them to Elias before nightfall.")},
    {QStringLiteral("ja"), QStringLiteral("村の北にある古い水車小屋へ行け")},
    {QStringLiteral("ko"), QStringLiteral("북쪽 문으로 가세요")},
    {QStringLiteral("zh"), QStringLiteral("前往北门与队长对话")},
};

// Han characters take the regional glyph forms of the sample's language, as the desktop's
// own font fallback would for text in that language.
QFont sampleFont(const QString& code)
{
    QFont font = systemFont(44, QFont::Medium);
    const QString cjk = code == QLatin1String("zh") ? QStringLiteral("Noto Sans CJK SC")
        : code == QLatin1String("ko")               ? QStringLiteral("Noto Sans CJK KR")
                                                    : QStringLiteral("Noto Sans CJK JP");
    QStringList families = font.families();
    // Removed before it is inserted, so the family is listed once. It goes second, leaving Latin
    // text to the main font but coming ahead of the other fallbacks: for ko, A, B becomes A, Noto
    // Sans CJK KR, B.
    families.removeAll(cjk);
    families.insert(families.isEmpty() ? 0 : 1, cjk);
    font.setFamilies(families);
    return font;
}

// A dark 1400 × 220 card with the sample in white, 44 px medium, inset 30 px, wrapped.
QImage renderSample(const Sample& sample)
{
    const QString& text = sample.text;
    QImage image(1400, 220, QImage::Format_RGB32);
    // QImage is null when its memory cannot be allocated; the caller then skips the sample.
    if (image.isNull())
        return image;
    image.fill(QColor::fromRgbF(0.1f, 0.12f, 0.2f));
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(sampleFont(sample.code));
    p.setPen(Qt::white);
    p.drawText(QRect(30, 30, 1400 - 60, 220 - 60), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    return image;
}

} // namespace

QCoro::Task<> selfTestRun()
{
    Translator translator;
    Recognizer recognizer;

    for (const Sample& sample : kSamples) {
        const QImage image = renderSample(sample);
        if (image.isNull())
            continue;
        for (const QString& lang : {sample.code, QStringLiteral("auto")}) {
            const QList<Line> lines = co_await recognizer.recognize(image, lang);
            const QString text = TextTools::join(TextTools::rows(TextTools::clean(lines)));
            // The language passed on is the one given to the recognizer, so in the second round
            // the translator gets auto as well.
            const std::optional<QString> th = co_await translator.translate(text, lang, true);
            printItem(QStringLiteral("[") + lang + QStringLiteral("] OCR: ") + text + QStringLiteral("\n      TH: ")
                + th.value_or(QStringLiteral("(แปลไม่ได้)")));
        }
    }
}
