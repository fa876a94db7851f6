/*
 * Replaces the style's drawing of a checkbox with its own box, check mark, focus ring and text,
 * while QCheckBox keeps the state and handles the clicks. sizeHint and paintEvent share the box
 * and gap sizes, so a change to the layout in one has to be matched in the other.
 */
#include "CheckBox.h"

#include "Constants.h"
#include "Kit.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int kBox = 16;
constexpr int kGap = 8;

} // namespace

CheckBox::CheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
    setFont(systemFont(13, QFont::Normal));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize CheckBox::sizeHint() const
{
    const QFontMetrics fm(font());
    // The text starts at 16 + 8 = 24 pixels, and the spare 2 keep its last glyph from being cut.
    return {kBox + kGap + fm.horizontalAdvance(text()) + 2, std::max(kBox + 2, fm.height())};
}

void CheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on whole pixels, so it stays sharp.
    const QRectF box(0.5, (height() - kBox) / 2.0 + 0.5, kBox - 1, kBox - 1);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawRoundedRect(box, 4, 4);
        const QPixmap check = tinted(symbol(QStringLiteral("checkmark"), 10, QFont::Bold), Qt::white);
        const QSizeF size = check.deviceIndependentSize();
        p.drawPixmap(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), check);
    } else {
        p.setPen(QPen(QColor(255, 255, 255, 90), 1));
        p.setBrush(QColor(255, 255, 255, 20));
        p.drawRoundedRect(box, 4, 4);
    }
    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 94, 168, 200), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 6, 6);
    }
    p.setFont(font());
    p.setPen(isEnabled() ? labelColor() : secondaryLabelColor());
    p.drawText(QRectF(kBox + kGap, 0, width() - kBox - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
