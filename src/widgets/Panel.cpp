/*
 * Implements a floating widget that registers itself with the window system, masks itself to its
 * visible body when nothing composites, and moves itself when dragged. Showing and resizing both
 * lead to updateShape(), which asks shape() for the region to keep. The three mouse handlers share
 * m_pressAt: a value there means a background press is being followed, and without one the move
 * and release handlers leave the event to QWidget.
 */
#include "Panel.h"

#include "GlassBox.h"
#include "Kit.h"
#include "WindowSystem.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>

Panel::Panel(WindowSystem& windows, bool clickThrough, bool acceptsKeys, QWidget* parent)
    : QWidget(parent)
    , m_windows(windows)
{
    setWindowFlags(windows.floatingFlags(clickThrough, acceptsKeys));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    if (!acceptsKeys)
        setAttribute(Qt::WA_ShowWithoutActivating);
    // Dark appearance: every palette colour the kit does not paint itself.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, labelColor());
    pal.setColor(QPalette::Text, labelColor());
    pal.setColor(QPalette::ButtonText, labelColor());
    setPalette(pal);
    m_windows.addFloating(this, m_level);
}

// Pairs with addFloating() in the constructor, so the window system has to outlive its panels.
Panel::~Panel() { m_windows.removeFloating(this); }

void Panel::setLevel(int level)
{
    m_level = level;
    m_windows.setLevel(this, level);
}

QRegion Panel::shape() const
{
    if (m_shape)
        return m_shape();
    // Only direct children are searched, so a glass box nested deeper does not shape the panel.
    if (auto* box = findChild<GlassBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        QPainterPath path;
        path.addRoundedRect(QRectF(box->geometry()), box->radius(), box->radius());
        return QRegion(path.toFillPolygon().toPolygon());
    }
    return QRegion(rect());
}

void Panel::updateShape()
{
    if (m_windows.compositorRunning()) {
        // A mask set while no compositor ran would go on cutting the blended edges, so it is
        // dropped here.
        if (!mask().isEmpty())
            clearMask();
        return;
    }
    QRegion r = shape();
    // An empty mask means "no mask" to Qt; keep one pixel-free region instead by hiding
    // everything outside a zero-size rectangle at the corner.
    if (r.isEmpty())
        r = QRegion(0, 0, 1, 1);
    setMask(r);
}

void Panel::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    updateShape();
    m_windows.restackAll();
}

void Panel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    updateShape();
}

void Panel::mousePressEvent(QMouseEvent* e)
{
    if (!m_movable || e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    m_pressAt = e->globalPosition().toPoint();
    m_startPos = pos();
    m_dragging = false;
}

void Panel::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pressAt) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    const QPoint delta = e->globalPosition().toPoint() - *m_pressAt;
    // The threshold counts only until the drag starts; afterwards even a one-pixel move is
    // followed, also back towards the press point.
    if (!m_dragging && delta.manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragging = true;
    // The delta is measured from the press, not from the last event: a panel at (100, 50) dragged
    // by (12, -3) lands at (112, 47).
    move(m_startPos + delta);
}

void Panel::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_pressAt) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    m_pressAt.reset();
    m_dragging = false;
}

void EscPanel::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    KeyPanel::keyPressEvent(e);
}

Panel* makePanel(WindowSystem& windows, const QRect& contentRect, bool clickThrough, bool key)
{
    Panel* p = key ? new KeyPanel(windows, clickThrough) : new Panel(windows, clickThrough);
    p->setGeometry(contentRect);
    return p;
}
