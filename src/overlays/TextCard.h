#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class GlassBox;
class Panel;
class PillButton;
class QLabel;
class QWidget;
class ScreenSource;
class WindowSystem;
class WrapLabel;

// A floating card with a Thai translation and, in small print under it, the text it was
// read from, placed next to the screen region it belongs to: below it, above it when
// there is no room, always inside the screen. It has a small header and a close button
// and can be dragged by its background.
class TextCard : public QObject {
    Q_OBJECT
public:
    TextCard(ScreenSource& screens, WindowSystem& windows, QObject* parent = nullptr);
    ~TextCard() override;

    Panel* panel() const { return m_panel; }
    GlassBox* box() const { return m_box; }
    QLabel* head() const { return m_head; }
    QWidget* dot() const { return m_dot; }
    WrapLabel* th() const { return m_th; }
    WrapLabel* orig() const { return m_orig; }
    PillButton* closeButton() const { return m_close; }

    // Fills, sizes, places and shows the card. `near` is the region in flipped global
    // coordinates; without it a shown card keeps its top-left corner and a hidden one
    // opens at the mouse pointer.
    void update(const QString& th, const QString& original, std::optional<QRectF> near);
    void closeTapped();
    void hide();

    // Called after the close button was pressed.
    std::function<void()> onClose;

    // The card's frame in flipped global coordinates, as the user may have moved it.
    QRectF frame() const;

private:
    ScreenSource& m_screens;
    Panel* m_panel;
    GlassBox* m_box;
    QWidget* m_dot;
    QLabel* m_head;
    WrapLabel* m_th;
    WrapLabel* m_orig;
    PillButton* m_close;
};
