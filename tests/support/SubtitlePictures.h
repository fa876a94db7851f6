#pragma once

// Pictures of subtitles as games and videos show them, painted at run time so the
// recognition tests and benchmarks need no binary fixtures.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace SubtitlePictures {

// The font family that holds a language's script.
inline QString familyFor(const QString& lang)
{
    if (lang == QLatin1String("ja"))
        return QStringLiteral("Noto Sans CJK JP");
    if (lang == QLatin1String("zh"))
        return QStringLiteral("Noto Sans CJK SC");
    if (lang == QLatin1String("zh-Hant"))
        return QStringLiteral("Noto Sans CJK TC");
    if (lang == QLatin1String("ko"))
        return QStringLiteral("Noto Sans CJK KR");
    return QStringLiteral("Noto Sans");
}

// A dark, busy game scene: a gradient sky, scattered shapes of muted colours and a few
// bright highlights, the same for the same seed.
inline void paintBusyBackground(QPainter& p, const QRect& r, quint32 seed = 7)
{
    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0, QColor(40, 52, 78));
    sky.setColorAt(1, QColor(18, 22, 30));
    p.fillRect(r, sky);
    QRandomGenerator rng(seed);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 60; ++i) {
        const int w = 20 + rng.bounded(r.width() / 6);
        const int h = 10 + rng.bounded(r.height() / 3);
        const QRect shape(r.x() + rng.bounded(r.width()), r.y() + rng.bounded(r.height()), w, h);
        const QColor c(30 + rng.bounded(70), 30 + rng.bounded(70), 30 + rng.bounded(80));
        p.setBrush(c);
        if (i % 3 == 0)
            p.drawEllipse(shape);
        else
            p.drawRect(shape);
    }
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor(150 + rng.bounded(60), 140 + rng.bounded(60), 90));
        p.drawEllipse(QPoint(r.x() + rng.bounded(r.width()), r.y() + rng.bounded(r.height())), 3, 3);
    }
}

// Text with a dark outline, as subtitles are drawn over moving pictures. baselineCentre
// is the middle of the baseline.
inline QRectF paintOutlinedText(
    QPainter& p, const QString& text, const QFont& font, QPointF baselineCentre, QColor fill = Qt::white)
{
    const QFontMetricsF fm(font);
    const double width = fm.horizontalAdvance(text);
    QPainterPath path;
    path.addText(baselineCentre.x() - width / 2, baselineCentre.y(), font, text);
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(path, QPen(QColor(0, 0, 0), std::max(2.0, font.pixelSize() / 12.0)));
    p.fillPath(path, fill);
    return QRectF(baselineCentre.x() - width / 2, baselineCentre.y() - fm.ascent(), width, fm.height());
}

inline QFont fontFor(const QString& lang, int pixelSize, QFont::Weight weight = QFont::Medium)
{
    QFont f(familyFor(lang));
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

// A subtitle band as the live loop captures it: the subtitle rows centred near the
// bottom over a busy scene, optionally with a small HUD label in the upper right corner.
inline QImage band(const QStringList& rows, const QString& lang, QSize size = QSize(1613, 346),
    const QString& hudLabel = QString(), int pixelSize = 42)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    paintBusyBackground(p, img.rect());
    const QFont font = fontFor(lang, pixelSize);
    const double lineStep = pixelSize * 1.35;
    double baseline = size.height() - pixelSize * 0.9 - lineStep * double(rows.size() - 1);
    for (const QString& row : rows) {
        paintOutlinedText(p, row, font, QPointF(size.width() / 2.0, baseline));
        baseline += lineStep;
    }
    if (!hudLabel.isEmpty()) {
        const QFont hud = fontFor(QStringLiteral("en"), pixelSize / 2, QFont::Bold);
        paintOutlinedText(p, hudLabel, hud, QPointF(size.width() * 0.86, pixelSize * 0.9), QColor(250, 230, 120));
    }
    return img;
}

} // namespace SubtitlePictures
