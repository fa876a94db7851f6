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

#include <algorithm>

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

// Scenery behind subtitles in real footage: what turns into stray symbols on the
// subtitle row when it is read as text.
enum class Scenery {
    Plain, // a flat dark ground
    LineArt, // anime cel shading: pale fills crossed by dark and white outlines
    Foliage, // leaves of many greens with bright edges
    Sparkles, // a night sky full of white stars, crosses and glints
    Gradient, // a sunset sky with a bright sun disc
    Photo, // a soft, noisy picture like a camera's, with a few hard edges
};

inline const char* sceneryName(Scenery s)
{
    switch (s) {
    case Scenery::Plain:
        return "plain";
    case Scenery::LineArt:
        return "line art";
    case Scenery::Foliage:
        return "foliage";
    case Scenery::Sparkles:
        return "sparkles";
    case Scenery::Gradient:
        return "gradient";
    case Scenery::Photo:
        return "photo";
    }
    return "?";
}

inline const QList<Scenery>& allSceneries()
{
    static const QList<Scenery> all{
        Scenery::Plain, Scenery::LineArt, Scenery::Foliage, Scenery::Sparkles, Scenery::Gradient, Scenery::Photo};
    return all;
}

// The scenery behind a picture, the same for the same seed; offset shifts it sideways,
// as a panning camera does.
inline void paintScenery(QPainter& p, const QRect& r, Scenery kind, quint32 seed = 7, int offset = 0)
{
    QRandomGenerator rng(seed);
    p.save();
    p.setClipRect(r);
    p.translate(r.x() - offset, r.y());
    const int w = r.width() + offset + 200;
    const int h = r.height();
    auto any = [&](int n) { return int(rng.bounded(std::max(1, n))); };
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case Scenery::Plain:
        p.fillRect(QRect(0, 0, w, h), QColor(24, 28, 36));
        break;
    case Scenery::LineArt: {
        p.fillRect(QRect(0, 0, w, h), QColor(196, 214, 232));
        p.setPen(Qt::NoPen);
        for (int i = 0; i < w / 60; ++i) {
            p.setBrush(QColor(150 + any(90), 150 + any(90), 160 + any(80)));
            QPolygon cel;
            const QPoint c(any(w), any(h));
            for (int k = 0; k < 5; ++k)
                cel << c + QPoint(any(220) - 110, any(120) - 60);
            p.drawPolygon(cel);
        }
        for (int i = 0; i < w / 18; ++i) {
            const bool light = i % 4 == 0;
            p.setPen(QPen(light ? QColor(250, 250, 250) : QColor(30 + any(40), 30 + any(30), 50 + any(40)),
                1.5 + any(3), Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            QPainterPath stroke;
            const QPointF a(any(w), any(h));
            stroke.moveTo(a);
            stroke.cubicTo(a + QPointF(any(80) - 40, any(60) - 30), a + QPointF(any(120) - 60, any(80) - 40),
                a + QPointF(any(160) - 80, any(100) - 50));
            p.drawPath(stroke);
        }
        break;
    }
    case Scenery::Foliage: {
        p.fillRect(QRect(0, 0, w, h), QColor(28, 52, 30));
        for (int i = 0; i < w / 4; ++i) {
            p.save();
            p.translate(any(w), any(h));
            p.rotate(any(360));
            const int len = 10 + any(34);
            p.setBrush(QColor(40 + any(90), 90 + any(120), 30 + any(60)));
            p.setPen(QPen(QColor(170 + any(80), 220, 140 + any(60)), i % 5 == 0 ? 1.5 : 0.5));
            p.drawEllipse(QRectF(-len / 2.0, -len / 6.0, len, len / 3.0));
            p.restore();
        }
        break;
    }
    case Scenery::Sparkles: {
        QLinearGradient sky(0, 0, 0, h);
        sky.setColorAt(0, QColor(20, 24, 70));
        sky.setColorAt(1, QColor(70, 40, 110));
        p.fillRect(QRect(0, 0, w, h), sky);
        for (int i = 0; i < w / 10; ++i) {
            const QPointF c(any(w), any(h));
            const double s = 1.5 + any(9);
            const QColor glint(235 + any(20), 235 + any(20), 200 + any(55));
            p.setPen(QPen(glint, i % 3 == 0 ? 2.0 : 1.0));
            if (i % 3 == 0) {
                p.drawLine(c - QPointF(s, 0), c + QPointF(s, 0));
                p.drawLine(c - QPointF(0, s * 1.4), c + QPointF(0, s * 1.4));
            } else if (i % 3 == 1) {
                p.setBrush(glint);
                p.drawEllipse(c, s / 3, s / 3);
            } else {
                p.drawLine(c - QPointF(s / 2, s / 2), c + QPointF(s / 2, s / 2));
            }
        }
        break;
    }
    case Scenery::Gradient: {
        QLinearGradient sky(0, 0, w, h);
        sky.setColorAt(0, QColor(250, 170, 90));
        sky.setColorAt(0.5, QColor(220, 90, 120));
        sky.setColorAt(1, QColor(70, 40, 110));
        p.fillRect(QRect(0, 0, w, h), sky);
        QRadialGradient sun(QPointF(w * 0.3, h * 0.6), h * 0.9);
        sun.setColorAt(0, QColor(255, 250, 220));
        sun.setColorAt(0.3, QColor(255, 230, 170, 200));
        sun.setColorAt(1, QColor(255, 200, 150, 0));
        p.fillRect(QRect(0, 0, w, h), sun);
        break;
    }
    case Scenery::Photo: {
        // A coarse random picture blown up smoothly, with grain: soft shapes and light.
        QImage coarse(w / 40 + 2, h / 20 + 2, QImage::Format_RGB32);
        for (int y = 0; y < coarse.height(); ++y)
            for (int x = 0; x < coarse.width(); ++x)
                coarse.setPixel(x, y, qRgb(60 + any(150), 60 + any(140), 50 + any(130)));
        QImage soft = coarse.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int y = 0; y < h; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(soft.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int n = any(31) - 15;
                row[x] = qRgb(std::clamp(qRed(row[x]) + n, 0, 255), std::clamp(qGreen(row[x]) + n, 0, 255),
                    std::clamp(qBlue(row[x]) + n, 0, 255));
            }
        }
        p.drawImage(0, 0, soft);
        p.setPen(QPen(QColor(20, 20, 20), 3));
        for (int i = 0; i < w / 300; ++i)
            p.drawLine(QPoint(any(w), 0), QPoint(any(w), h));
        break;
    }
    }
    p.restore();
}

// A subtitle strip cut from a video frame, as fansub subtitles are read: one row of text,
// white with a dark outline or yellow, over scenery. The text is centred; 74 pixels high
// at 1080p.
inline QImage strip(const QString& text, const QString& fontLang, Scenery scenery, QColor fill = Qt::white,
    QSize size = QSize(1920, 74), quint32 seed = 7, int offset = 0)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    paintScenery(p, img.rect(), scenery, seed, offset);
    if (!text.isEmpty()) {
        const int px = size.height() * 46 / 74;
        QFont font = fontFor(fontLang, px, QFont::Bold);
        const QFontMetricsF fm(font);
        const double baseline = (size.height() + fm.ascent() - fm.descent()) / 2.0;
        QPainterPath path;
        const double width = fm.horizontalAdvance(text);
        path.addText(size.width() / 2.0 - width / 2, baseline, font, text);
        p.setRenderHint(QPainter::Antialiasing);
        p.strokePath(
            path, QPen(QColor(10, 10, 10), std::max(3.0, px / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillPath(path, fill);
    }
    return img;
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
