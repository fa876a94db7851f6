#pragma once

#include <QColor>
#include <QWidget>

// A filled circle the size of the widget, in one colour: the small status dots of the
// cards and the toolbar.
class Dot : public QWidget {
public:
    explicit Dot(const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color;
};
