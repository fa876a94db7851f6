#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QVariantAnimation>

// A borderless round (34 × 34) or pill-shaped (32 high) button that lights up white with
// a pink glow when on and shows a faint veil on hover.
class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    // An empty text with a symbol gives an image-only button whose accessible name is the
    // tooltip.
    PillButton(
        const QString& text, const QString& symbolName, const QString& tip, bool circle, QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool hovering() const { return m_hovering; }
    bool circle() const { return m_circle; }
    QString text() const { return m_text; }
    // A new title (the button's own, not QAbstractButton's); the accessible name follows.
    void setText(const QString& text);
    bool hasImage() const { return !m_symbol.isNull(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void restyle(bool animated);

    bool m_on = false;
    bool m_hovering = false;
    const bool m_circle;
    QString m_text;
    QImage m_symbol;
    // Animated background, border and glow strength.
    QColor m_bg = Qt::transparent;
    QColor m_border = Qt::transparent;
    double m_glow = 0;
    QVariantAnimation m_anim;
    QColor m_fromBg, m_toBg, m_fromBorder, m_toBorder;
    double m_fromGlow = 0, m_toGlow = 0;
};
