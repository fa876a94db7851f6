#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// The content view of a glass box: where callers put their subviews. It can carry its
// own rounded background colour (drawn over the glass).
class GlassContent : public QWidget {
    Q_OBJECT
public:
    explicit GlassContent(QWidget* parent = nullptr);
    void setBackground(const QColor& color, double radius);
    QColor background() const { return m_background; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor m_background = Qt::transparent;
    double m_radius = 0;
};

// A dark translucent rounded body with an optional tint and a hairline border. On KWin
// the window also asks for the desktop behind it to be blurred.
class GlassBox : public QWidget {
    Q_OBJECT
public:
    GlassBox(double radius, std::optional<QColor> tint, QWidget* parent = nullptr);

    GlassContent* content() const { return m_content; }
    double radius() const { return m_radius; }

    void setTint(std::optional<QColor> tint);
    std::optional<QColor> tint() const { return m_tint; }
    // Hides or shows the glass itself; the content stays visible either way.
    void setGlassVisible(bool visible);
    bool glassVisible() const { return m_glassVisible; }

    // Vertical offset of the box's drawing inside its own frame (Qt direction: positive
    // moves down); used by the "rise" animation.
    void setOffsetY(double dy);
    double offsetY() const { return m_offsetY; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void requestBlurBehind();

    GlassContent* m_content;
    double m_radius;
    std::optional<QColor> m_tint;
    bool m_glassVisible = true;
    double m_offsetY = 0;
};
