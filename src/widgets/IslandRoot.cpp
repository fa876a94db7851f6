/*
 * Turns pointer events into optional callbacks; an empty one is skipped. Press and double-click
 * handlers record which click is under way, and the release handler reads that to decide whether
 * to report it.
 */
#include "IslandRoot.h"

#include <QMouseEvent>

IslandRoot::IslandRoot(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setAttribute(Qt::WA_Hover);
}

void IslandRoot::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    if (onEnter)
        onEnter();
}

void IslandRoot::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    if (onExit)
        onExit();
}

void IslandRoot::mousePressEvent(QMouseEvent* e)
{
    m_clickCount = 1;
    QWidget::mousePressEvent(e);
}

void IslandRoot::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends the second press of a double click here instead of as a press.
    m_clickCount = 2;
    // The base handler is not called because it forwards to mousePressEvent, which would set the
    // count back to 1.
    e->accept();
}

void IslandRoot::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_clickCount == 1 && onClick)
        onClick();
    QWidget::mouseReleaseEvent(e);
}
