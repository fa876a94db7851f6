/*
 * Provides the drawing and animation helpers as free functions; the state kept between calls is
 * one fade animation per panel, stored on the panel itself. Icons take two steps: symbol
 * rasterises an SVG into a template and tinted recolours it. fadeIn and fadeOut drive the same
 * animation, so either can take over from the other midway. paintShadowedText lays out its text
 * with layoutWrapped, blurs a mask of it with blurImage and paints the shadow before the text,
 * while fittingSize runs the same layout just to measure.
 */
#include "Kit.h"

#include "Panel.h"
#include "WindowSystem.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

QFont systemFont(double pixelSize, QFont::Weight weight)
{
    QFont f;
    // Noto Sans Thai has regular and bold only; fontconfig picks the nearest real weight
    // for semibold and medium.
    f.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Thai"), QStringLiteral("Noto Sans CJK JP")});
    // Qt takes whole pixel sizes above zero, so 10.4 becomes 10 and anything that rounds below 1
    // becomes 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QColor labelColor() { return QColor(255, 255, 255, 216); }
QColor secondaryLabelColor() { return QColor(255, 255, 255, 140); }
QColor systemRed() { return QColor(255, 69, 58); }
QColor systemOrange() { return QColor(255, 159, 10); }
QColor systemGreen() { return QColor(48, 209, 88); }

// The label has no parent yet: the caller owns it until it is put into a widget or layout. Plain
// text format shows markup characters in the text literally.
QLabel* label(const QString& text, double size, const QColor& color, QFont::Weight weight)
{
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(systemFont(size, weight));
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

void centreOnScreen(QWidget* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = window->size();
    // Uses the window's current size, so size it first. In a free area 1040 high from y = 0, a
    // window 1200 high would start at 519 - 600 = -81 and is held at 0.
    window->move(area.center().x() - size.width() / 2, std::max(area.top(), area.center().y() - size.height() / 2));
}

namespace {

double strokeForWeight(QFont::Weight weight)
{
    if (weight >= QFont::Bold)
        return 2.4;
    if (weight >= QFont::DemiBold)
        return 2.0;
    if (weight >= QFont::Medium)
        return 1.8;
    return 1.6;
}

} // namespace

// Gives a null image when the icon is missing, empty or not valid SVG; tinted passes that on as a
// null pixmap, so callers can test the final result.
QImage symbol(const QString& name, double size, QFont::Weight weight, double dpr)
{
    // Compiled-in resources are read straight from memory: no cache needed.
    QFile f(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The icons are drawn on a 24-unit grid with strokes of 2 units (semibold); other
    // weights only change the stroke.
    QByteArray svg = f.readAll();
    if (svg.isEmpty())
        return {};
    // This is a plain text replacement: only strokes written exactly as stroke-width="2" follow
    // the weight, and an icon that spells its width differently keeps it.
    if (weight != QFont::DemiBold)
        svg.replace(
            "stroke-width=\"2\"", QByteArray("stroke-width=\"") + QByteArray::number(strokeForWeight(weight)) + "\"");
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    // A symbol for a 14-pixel font is about 17 pixels square, like the font's cap height
    // plus its ascender room.
    const double side = std::round(size * 1.2);
    // Size 14 gives a side of 16.8, rounded to 17, and 34 real pixels at a ratio of 2.
    const int px = std::max(1, static_cast<int>(std::lround(side * dpr)));
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, px, px));
    }
    // Set after painting, because the renderer was given a rectangle in real pixels; with the
    // ratio already in place the painter would scale it up.
    img.setDevicePixelRatio(dpr);
    return img;
}

QPixmap tinted(const QImage& templ, const QColor& color)
{
    if (templ.isNull())
        return {};
    QImage img = templ.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&img);
        // SourceIn keeps the fill colour in proportion to the alpha already there, so the
        // template's shape and soft edges survive and its own colour is lost.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(0, 0, img.width(), img.height()), color);
    }
    img.setDevicePixelRatio(templ.devicePixelRatio());
    return QPixmap::fromImage(img);
}

namespace {

const char* const kFadeProperty = "sabrevaneFade";

// Finds the panel's single fade animation or creates it on first use. The panel is its parent and
// deletes it.
QPropertyAnimation* fadeAnimation(QWidget* panel)
{
    auto* anim = panel->property(kFadeProperty).value<QPropertyAnimation*>();
    if (!anim) {
        anim = new QPropertyAnimation(panel, "windowOpacity", panel);
        panel->setProperty(kFadeProperty, QVariant::fromValue(anim));
    }
    return anim;
}

} // namespace

void fadeIn(Panel* panel, int ms)
{
    if (!panel)
        return;
    QPropertyAnimation* anim = fadeAnimation(panel);
    // The state check matters at the very start of a fadeOut, when the opacity is still above 0.99
    // but the panel is on its way out.
    if (panel->isVisible() && panel->windowOpacity() > 0.99 && anim->state() != QAbstractAnimation::Running) {
        panel->raise();
        return;
    }
    anim->stop();
    if (!panel->windowSystem().compositorRunning()) {
        // Without a compositor window opacity does nothing: show at once.
        panel->setWindowOpacity(1.0);
        panel->show();
        panel->raise();
        return;
    }
    // A hidden panel is made transparent before show() so it does not flash. One caught halfway
    // through a fadeOut, say at 0.4, keeps that opacity and climbs from there.
    if (!panel->isVisible())
        panel->setWindowOpacity(0.0);
    panel->show();
    panel->raise();
    anim->setStartValue(panel->windowOpacity());
    anim->setEndValue(1.0);
    anim->setDuration(ms);
    anim->start();
}

void fadeOut(Panel* panel)
{
    if (!panel || !panel->isVisible())
        return;
    QPropertyAnimation* anim = fadeAnimation(panel);
    anim->stop();
    if (!panel->windowSystem().compositorRunning()) {
        panel->setWindowOpacity(0.0);
        panel->hide();
        return;
    }
    anim->setStartValue(panel->windowOpacity());
    anim->setEndValue(0.0);
    anim->setDuration(150);
    // Stopping an animation before its end does not emit finished, so this connection can outlive
    // an interrupted fadeOut and fire when the next fade ends. That is why the handler tests the
    // opacity.
    QPointer<QWidget> guard(panel);
    QObject::connect(
        anim, &QAbstractAnimation::finished, panel,
        [guard] {
            // A fadeIn started meanwhile has raised the alpha again: keep the panel.
            if (guard && guard->windowOpacity() < 0.01)
                guard->hide();
        },
        Qt::SingleShotConnection);
    anim->start();
}

// Evaluates the exact solution, so frames can be sampled at any time and in any order. The
// stiffness must be above zero. With stiffness 100, w0 is 10: damping 12 gives zeta 0.6, which
// overshoots 1 and swings back, and damping 20 gives zeta 1, which does not overshoot.
double springValue(double t, double damping, double stiffness)
{
    if (t <= 0)
        return 0;
    const double w0 = std::sqrt(stiffness);
    const double zeta = damping / (2 * w0);
    // Displacement from rest, starting at 1 with no velocity.
    double x = 0;
    if (zeta < 1) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        x = std::exp(-zeta * w0 * t) * (std::cos(wd * t) + zeta * w0 / wd * std::sin(wd * t));
    } else if (zeta == 1) {
        x = std::exp(-w0 * t) * (1 + w0 * t);
    } else {
        const double r1 = -w0 * (zeta - std::sqrt(zeta * zeta - 1));
        const double r2 = -w0 * (zeta + std::sqrt(zeta * zeta - 1));
        // The two weights add up to 1 and cancel the starting velocity. With damping 25 and
        // stiffness 100, r1 is -5 and r2 is -20, so c2 is -1/3 and c1 is 4/3.
        const double c2 = -r1 / (r2 - r1);
        const double c1 = 1 - c2;
        x = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
    }
    return 1 - x;
}

double springSettlingDuration(double damping, double stiffness)
{
    // Walk forward until the spring stays within a thousandth of its rest for good
    // (checked over the next half second of motion).
    const double step = 1.0 / 240;
    // An oscillating spring passes through its rest point while still moving fast, so one sample
    // inside the limit proves nothing; each later sample outside moves this mark on. The walk
    // stops at 10 seconds at the latest.
    double lastOutside = 0;
    for (double t = 0; t < 10; t += step) {
        if (std::abs(1 - springValue(t, damping, stiffness)) > 0.001)
            lastOutside = t;
        else if (t - lastOutside > 0.5)
            break;
    }
    return lastOutside + step;
}

// Leaves the lines in the layout, ready to draw. Spacing goes between lines only: three lines of
// 20 with a spacing of 4 come to 68. A single word wider than the width is not broken, so the
// returned width can exceed it.
QSizeF layoutWrapped(QTextLayout& layout, double width, double lineSpacing, Qt::Alignment alignment)
{
    QTextOption opt(alignment);
    opt.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(opt);
    layout.setCacheEnabled(true);
    const QFontMetricsF fm(layout.font());
    double y = 0;
    double widest = 0;
    int lines = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line gets its text and height only here, so this must come before height() is read.
        line.setLineWidth(width);
        if (lines > 0)
            y += lineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
    }
    layout.endLayout();
    return {widest, y};
}

QSizeF fittingSize(const QString& text, const QFont& font, double width, double lineSpacing, Qt::Alignment alignment)
{
    QTextLayout layout(text, font);
    return layoutWrapped(layout, width, lineSpacing, alignment);
}

// Works in real image pixels, whatever the device pixel ratio. Pixels beyond the edges count as
// transparent, so ink near an edge fades; leave a margin around it.
void blurImage(QImage& img, int radius)
{
    if (radius < 1 || img.isNull())
        return;
    if (img.format() != QImage::Format_Alpha8)
        img = img.convertToFormat(QImage::Format_Alpha8);
    const int w = img.width();
    const int h = img.height();
    const int n = 2 * radius + 1;
    // Each pass writes over its own input, so the window sums are taken from this copy.
    std::vector<uchar> line(static_cast<size_t>(std::max(w, h)));
    // One running-sum box pass over `count` values spaced `step` bytes apart.
    auto pass = [&](uchar* first, int count, qsizetype step) {
        for (int i = 0; i < count; ++i)
            line[static_cast<size_t>(i)] = first[i * step];
        int sum = 0;
        for (int i = 0; i <= radius && i < count; ++i)
            sum += line[static_cast<size_t>(i)];
        for (int i = 0; i < count; ++i) {
            first[i * step] = static_cast<uchar>(sum / n);
            // Slides the window along by one: with radius 2, after pixel 3 is written, value 1
            // leaves and value 6 enters.
            const int out = i - radius;
            const int in = i + radius + 1;
            if (out >= 0)
                sum -= line[static_cast<size_t>(out)];
            if (in < count)
                sum += line[static_cast<size_t>(in)];
        }
    };
    // Rows are padded to a multiple of four bytes, so moving down a column takes the stride and
    // not the width.
    const qsizetype stride = img.bytesPerLine();
    uchar* bits = img.bits();
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < h; ++y)
            pass(bits + y * stride, w, 1);
        for (int x = 0; x < w; ++x)
            pass(bits + x, h, stride);
    }
}

void paintShadowedText(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
    const QColor& shadow, double blurRadius, double shadowOffsetY, double lineSpacing, Qt::Alignment alignment)
{
    QTextLayout layout(text, font);
    layoutWrapped(layout, rect.width(), lineSpacing, alignment);
    if (shadow.alpha() > 0) {
        const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        // Room for the blur to spread: radius 6 at a ratio of 2 gives a margin of 12, and three
        // passes of 6 pixels reach 18 real pixels, or 9 logical ones. The image is sized from
        // rect, which should therefore be as tall as the text.
        const int margin = static_cast<int>(std::ceil(blurRadius * 2));
        const QSize size(static_cast<int>(std::ceil((rect.width() + 2 * margin) * dpr)),
            static_cast<int>(std::ceil((rect.height() + 2 * margin) * dpr)));
        // The shadow is one colour: blur only the coverage, then colour it.
        QImage coverage(size, QImage::Format_Alpha8);
        coverage.setDevicePixelRatio(dpr);
        coverage.fill(0);
        {
            QPainter ip(&coverage);
            ip.setPen(Qt::black);
            layout.draw(&ip, QPointF(margin, margin));
        }
        // Three box passes of radius r/2 approximate a Gaussian of the given radius.
        blurImage(coverage, std::max(1, static_cast<int>(std::lround(blurRadius * dpr / 2))));
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(shadow);
        {
            QPainter ip(&img);
            ip.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            ip.drawImage(QPointF(0, 0), coverage);
        }
        p.drawImage(QPointF(rect.x() - margin, rect.y() - margin + shadowOffsetY), img);
    }
    p.setPen(color);
    layout.draw(&p, rect.topLeft());
}
