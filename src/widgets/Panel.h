#pragma once

#include <QRegion>
#include <QWidget>

#include <functional>
#include <optional>

class WindowSystem;

// A floating overlay panel: frameless, never in the taskbar or window cycling, on every
// desktop, above normal and full-screen windows, with a translucent background and no
// shadow. Panels stack among themselves by level (overlays 25, toolbar and camera window
// 26, settings 27, region selector 1000) and stay above other clients' windows; how that
// is done is the window system's business.
//
// Without a compositing manager translucent pixels turn opaque black, so the panel then
// shapes itself to its body (shape()) with a window mask.
class Panel : public QWidget {
    Q_OBJECT
public:
    Panel(WindowSystem& windows, bool clickThrough, bool acceptsKeys = false, QWidget* parent = nullptr);
    ~Panel() override;

    WindowSystem& windowSystem() const { return m_windows; }

    int level() const { return m_level; }
    void setLevel(int level);

    // Region of the panel that holds visible pixels, in panel coordinates; the rounded
    // body of its glass box unless set otherwise.
    void setShapeProvider(std::function<QRegion()> provider) { m_shape = std::move(provider); }
    QRegion shape() const;
    // Re-applies the shape (or removes it when a compositor blends the panel).
    void updateShape();

    // The panel follows the mouse when dragged by its background (any part that leaves
    // the press to it), once the drag is clearly a drag so that clicks still arrive.
    // Panels are outside the window manager's care, so they move themselves.
    void setMovableByBackground(bool movable) { m_movable = movable; }
    // A press on the background has turned into a move of the panel (until the release
    // has been handled): the release ends a drag, not a click.
    bool isDragging() const { return m_dragging; }

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    WindowSystem& m_windows;
    int m_level = 25;
    std::function<QRegion()> m_shape;
    bool m_movable = false;
    std::optional<QPoint> m_pressAt; // global position of a press on the background
    QPoint m_startPos;
    bool m_dragging = false;
};

// A panel that can take keyboard focus (text cards with buttons, settings).
class KeyPanel : public Panel {
    Q_OBJECT
public:
    explicit KeyPanel(WindowSystem& windows, bool clickThrough = false, QWidget* parent = nullptr)
        : Panel(windows, clickThrough, true, parent)
    {
    }
};

// A key panel that the Escape key hides (without closing it).
class EscPanel : public KeyPanel {
    Q_OBJECT
public:
    using KeyPanel::KeyPanel;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// A floating panel for a content rectangle given in Qt global coordinates: a KeyPanel
// when `key` is true. Clicks pass through to the windows below exactly when
// `clickThrough` is true.
Panel* makePanel(WindowSystem& windows, const QRect& contentRect, bool clickThrough, bool key = false);
