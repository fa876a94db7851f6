/*
 * Draws a row of equal segments and lets the user pick one by mouse or keyboard. segmentRect()
 * holds the geometry for both sides: painting places the pill, hairlines and titles by it, and a
 * press is tested against the same rectangles. User input that picks a segment ends in activate(),
 * which stores the index, repaints and calls onActivated, while setSelectedSegment() changes the
 * index without that call.
 */
#include "SegmentedControl.h"

#include "Kit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kHeight = 30;
constexpr int kInset = 2; // room around the selected pill

} // namespace

SegmentedControl::SegmentedControl(QStringList titles, QWidget* parent)
    : QWidget(parent)
    , m_titles(std::move(titles))
{
    setFont(systemFont(13, QFont::Medium));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(m_titles.join(QStringLiteral(" / ")));
}

void SegmentedControl::setSelectedSegment(int i)
{
    // An index out of range is ignored and the old selection stays.
    if (i < 0 || i >= count() || i == m_selected)
        return;
    m_selected = i;
    update();
}

QRect SegmentedControl::segmentRect(int i) const
{
    // Guards the division below when there are no titles.
    if (count() == 0)
        return {};
    // Both edges are rounded rather than the width, so neighbours meet without gaps and the last
    // segment ends at the full width: 100 split in three has edges at 0, 33, 67 and 100.
    const double w = double(width()) / count();
    const int left = static_cast<int>(std::lround(w * i));
    const int right = static_cast<int>(std::lround(w * (i + 1)));
    return {left, 0, right - left, height()};
}

QSize SegmentedControl::sizeHint() const
{
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString& t : m_titles)
        widest = std::max(widest, fm.horizontalAdvance(t));
    // The widest title sets the width of all segments: titles 30 and 52 wide give (52 + 28) * 2 =
    // 160.
    return {(widest + 28) * std::max(1, count()), kHeight};
}

QSize SegmentedControl::minimumSizeHint() const { return sizeHint(); }

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = body.height() / 2;
    p.setPen(QPen(QColor(255, 255, 255, 36), 1));
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawRoundedRect(body, radius, radius);

    // Hairlines between unselected neighbours only, as the pill covers its own edges.
    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    for (int i = 1; i < count(); ++i) {
        // Line i parts segments i - 1 and i. With four segments and segment 1 selected, only the
        // line at 3 is drawn.
        if (i == m_selected || i - 1 == m_selected)
            continue;
        const double x = segmentRect(i).left() + 0.5;
        p.drawLine(QPointF(x, body.top() + 8), QPointF(x, body.bottom() - 8));
    }

    // m_selected is 0 even for an empty list, so the upper bound matters too.
    if (m_selected >= 0 && m_selected < count()) {
        const QRectF pill = QRectF(segmentRect(m_selected)).adjusted(kInset, kInset, -kInset, -kInset);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 60));
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        if (hasFocus()) {
            p.setPen(QPen(QColor(255, 94, 168, 200), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        }
    }

    p.setFont(font());
    for (int i = 0; i < count(); ++i) {
        p.setPen(i == m_selected ? QColor(255, 255, 255) : secondaryLabelColor());
        p.drawText(segmentRect(i), Qt::AlignCenter, m_titles.at(i));
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).contains(e->position().toPoint())) {
            activate(i);
            return;
        }
    }
}

void SegmentedControl::keyPressEvent(QKeyEvent* e)
{
    // At either end the arrow key goes on to QWidget; the selection does not wrap round.
    if (e->key() == Qt::Key_Left && m_selected > 0)
        activate(m_selected - 1);
    else if (e->key() == Qt::Key_Right && m_selected + 1 < count())
        activate(m_selected + 1);
    else
        QWidget::keyPressEvent(e);
}

// Does no range check of its own; both callers pass an index that exists. The index is stored
// before the callback, which can therefore read it through selectedSegment().
void SegmentedControl::activate(int i)
{
    // Choosing the selected segment again is still a choice, as with any such control.
    m_selected = i;
    update();
    if (onActivated)
        onActivated(i);
}
