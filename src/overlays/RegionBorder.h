#pragma once

#include <QObject>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

class Panel;
class ScreenSource;
class WindowSystem;

// The marching pink dashes of a watched region, with their glow.
class BorderView : public QWidget {
    Q_OBJECT
public:
    explicit BorderView(QWidget* parent = nullptr);

    // How far the dashes have marched along the line (0 to 16, then again from 0).
    double dashPhase() const { return m_phase; }
    bool marching() const { return m_march.state() == QAbstractAnimation::Running; }
    // The line itself (without its glow), in view coordinates.
    QPainterPath linePath() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    double m_phase = 0;
    QVariantAnimation m_march;
};

// A click-through outline with moving dashes around a region of the screen: the pinned
// and the comic regions, and the short flash that confirms a new subtitle band. The
// 2-pixel line runs 3 pixels outside the region.
class RegionBorder : public QObject {
    Q_OBJECT
public:
    RegionBorder(ScreenSource& screens, WindowSystem& windows, QObject* parent = nullptr);
    ~RegionBorder() override;

    Panel* panel() const { return m_panel; }
    BorderView* view() const { return m_view; }

    // Draws the outline around rect (flipped global coordinates) and shows it; called
    // again, it moves.
    void show(const QRectF& rect);
    void hide();

    // The window frame of the last show(), in flipped global coordinates.
    QRectF frame() const { return m_frame; }

    // How far the window reaches beyond the region on every side.
    static constexpr double margin = 6;

private:
    ScreenSource& m_screens;
    Panel* m_panel;
    BorderView* m_view;
    QRectF m_frame;
};
