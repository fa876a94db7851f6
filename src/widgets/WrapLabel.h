#pragma once

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QWidget>

// A non-selectable label whose text wraps only between words (Thai words included, as
// in the subtitle overlay) and starts at its top edge. Optionally it draws its own
// rounded background with a hairline border. Clicks pass to the widget behind it.
class WrapLabel : public QWidget {
    Q_OBJECT
public:
    explicit WrapLabel(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QFont textFont() const { return m_font; }
    void setTextFont(const QFont& font);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);
    // Room kept free at the left and the right of the text.
    void setInset(double inset);
    void setBackground(const QColor& fill, double radius, const QColor& border);

    // Size the text takes when the label is `width` wide: its widest line (inset
    // excluded) and its height.
    QSizeF fittingSize(double width) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_color = Qt::white;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    double m_inset = 0;
    QColor m_fill = Qt::transparent;
    QColor m_border = Qt::transparent;
    double m_radius = 0;
};
