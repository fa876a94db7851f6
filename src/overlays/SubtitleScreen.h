#pragma once

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class Clock;
class GlassBox;
class PillButton;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QPropertyAnimation;
class ScreenSource;

// The black subtitle screen's drawing: the current Thai line large and centred, the
// previous line dimmed above it and, optionally, the source line small below.
class SubScreenView : public QWidget {
    Q_OBJECT
public:
    explicit SubScreenView(QWidget* parent = nullptr);

    QString cur;
    QString prev;
    QString en;
    bool showEN() const;

    // The base size the last paint chose (after the user's scale).
    double lastSize() const { return m_lastSize; }
    // The base size that fits the block into a W × H view before the user's scale.
    double fitSize(double w, double h) const;
    // Height of the whole block at base size s in a view W wide.
    double blockHeight(double s, double w) const;

    // Keeps a picture of what is shown now; fadeToNew() then cross-fades from it to the
    // lines set in between over `ms`.
    void beginFade();
    void fadeToNew(int ms);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const QImage& textImage();

    QImage m_image;
    QString m_imageKey;
    QImage m_before;
    double m_fade = 1;
    QVariantAnimation* m_fadeAnim;
    double m_lastSize = 0;
};

// A movable, resizable black window for subtitles on a second display or full screen.
// While it is open the translations come here instead of the bottom overlay. Its round
// buttons fade when the mouse rests; single keys do the same as the buttons.
class SubtitleScreen : public QWidget {
    Q_OBJECT
public:
    // Placed on the screens of `screens`; the controls fade on `clock`'s time.
    SubtitleScreen(ScreenSource& screens, Clock& clock, QWidget* parent = nullptr);
    ~SubtitleScreen() override;

    // Wired by the application: hides the bottom overlay when this screen opens, and
    // reports that the screen opened or closed.
    std::function<void()> fadeOverlay;
    std::function<void()> onStateChange;
    // The screen stopped showing a translation: cleared after silence, or closed.
    std::function<void()> onCleared;

    SubScreenView* view() const { return m_view; }
    GlassBox* controlsBox() const { return m_controlsBox; }
    PillButton* pinBtn() const { return m_pinBtn; }
    PillButton* enBtn() const { return m_enBtn; }
    QList<PillButton*> buttons() const { return m_buttons; }
    double controlsAlpha() const;
    const QTimer* clearTimer() const { return &m_clearTimer; }
    bool keptOnTop() const;

    void open();
    bool isOpen() const { return isVisible(); }
    void show(const QString& th, const QString& en, bool replace);
    void clearSoon();

    void closeIt();
    void fullscreen();
    void toggleEN();
    void togglePin();
    void smaller();
    void larger();
    void refreshButtons();

    void poke();
    void idle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool handle(QEvent* event);
    void setLevel(bool onTop);
    void placeControls();
    void rememberFrame();
    void restoreFrame();
    void animateControls(double to, int ms);
    QDateTime now() const;

    ScreenSource& m_screens;
    Clock& m_clock;
    SubScreenView* m_view;
    QWidget* m_controls;
    GlassBox* m_controlsBox;
    QGraphicsOpacityEffect* m_controlsOpacity;
    QPropertyAnimation* m_controlsAnim;
    QDateTime m_hideControlsAt;
    QTimer m_clearTimer;
    QTimer m_tick;
    PillButton* m_pinBtn = nullptr;
    PillButton* m_enBtn = nullptr;
    QList<PillButton*> m_buttons;
    bool m_monitor = false;
    bool m_restoring = false;
    bool m_cursorHidden = false;
    QPoint m_pressAt;
    bool m_pressed = false;
};
