#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>

class Panel;
class QLabel;
class QWidget;
class QPainter;

// Shared look of every window: fonts, labels, symbol images, panel fades and the
// damped spring used by the "rise" style animations.

// The UI font: Noto Sans for Latin text with Noto Sans Thai and Noto CJK behind it, at a
// pixel size (sizes in this program are logical pixels).
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::DemiBold);

// The "label" colour of the dark appearance and its secondary variant.
QColor labelColor();
QColor secondaryLabelColor();
// The dark appearance's red, orange and green, for failures, warnings and success.
QColor systemRed();
QColor systemOrange();
QColor systemGreen();

// A non-selectable wrapping label.
QLabel* label(const QString& text, double size, const QColor& color, QFont::Weight weight = QFont::DemiBold);
void setLabelColor(QLabel* label, const QColor& color);

// Puts a window in the middle of the primary screen's free area; one taller than that
// area keeps its top edge on the screen.
void centreOnScreen(QWidget* window);

// One of our own symbol images (resources/icons/<name>.svg) as a template: opaque black
// where the symbol is drawn, transparent elsewhere, sized for a font of `size` pixels and
// drawn heavier for heavier weights. Null when no such symbol exists.
QImage symbol(const QString& name, double size = 14, QFont::Weight weight = QFont::DemiBold, double dpr = 2.0);
// A template image coloured with `color` (alpha included).
QPixmap tinted(const QImage& templ, const QColor& color);

// Shows a floating panel with a short fade; brings an already fully visible one to the
// front without replaying the fade. Without a compositor (no window opacity) at once.
void fadeIn(Panel* panel, int ms = 180);
// Hides a floating panel with a short fade; a fadeIn started meanwhile keeps it shown.
void fadeOut(Panel* panel);

// Position (0 at the start, 1 at rest) of a unit-mass damped spring released at rest
// `t` seconds ago, and the time after which it stays within a thousandth of its rest.
double springValue(double t, double damping, double stiffness);
double springSettlingDuration(double damping, double stiffness);

// Converts a rectangle given with y upwards inside a parent of height `parentHeight` into
// the parent's Qt coordinates.
inline QRectF upRect(double parentHeight, double x, double y, double w, double h)
{
    return {x, parentHeight - y - h, w, h};
}

// Paints wrapped text (centred unless told otherwise) with a soft shadow below it.
// `shadowOffsetY` is in Qt coordinates (positive = down).
void paintShadowedText(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
    const QColor& shadow, double blurRadius, double shadowOffsetY, double lineSpacing = 0,
    Qt::Alignment alignment = Qt::AlignHCenter);

// Box-blurs the coverage (alpha) of an image in place three times (≈ a Gaussian); the
// result is an 8-bit alpha image.
void blurImage(QImage& img, int radius);

class QTextLayout;

// Lays `text` out within `width` (centred unless told otherwise), wrapping only between
// words (Thai words are found by the text engine's dictionary break iterator), with
// `lineSpacing` extra pixels between lines. Returns the fitting size: the widest line and
// the total height.
QSizeF layoutWrapped(
    QTextLayout& layout, double width, double lineSpacing = 0, Qt::Alignment alignment = Qt::AlignHCenter);
QSizeF fittingSize(const QString& text, const QFont& font, double width, double lineSpacing = 0,
    Qt::Alignment alignment = Qt::AlignHCenter);
