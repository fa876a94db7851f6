#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

// The inside of one region-selection window: it dims its screen, lets the user drag a
// rectangle, shows it cut out of the dimming with a pink outline and its size, and keeps a
// hint at the top. Reports the dragged rectangle, or none when the user cancels (Escape,
// right click, a click or a drag of 8 pixels or less either way).
class SelectView : public QWidget {
    Q_OBJECT
public:
    // `screenFrame` is the screen the view covers, in flipped global coordinates.
    explicit SelectView(const QRectF& screenFrame, QWidget* parent = nullptr);

    // Where the drag began and where it is now, in view coordinates.
    std::optional<QPointF> start;
    std::optional<QPointF> current;
    // Called when the selection ends, with the rectangle in flipped global coordinates.
    std::function<void(std::optional<QRectF>)> done;

    // The dragged rectangle in view coordinates, once a drag has begun.
    std::optional<QRectF> selection() const;
    // What the size badge reads ("320 × 48"); empty without a selection.
    QString badgeText() const;
    static QString hintText();

    // A picture of the screen under the view, taken as the selection opened. Without a
    // compositor the dimming cannot blend with what lies below (it would be opaque
    // black), so the view paints this still picture under it instead.
    void setBackdrop(const QImage& picture);
    bool hasBackdrop() const { return !m_backdrop.isNull(); }

    // Smallest width and height that still count as a selection (exclusive).
    static constexpr double minSide = 8;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void finish(std::optional<QRectF> rect);
    QRectF toGlobal(const QRectF& viewRect) const;
    const QImage& hintShadow(const QRectF& pill);

    QRectF m_screen;
    QImage m_backdrop;
    QImage m_hintShadow;
    QSizeF m_hintShadowFor;
};
