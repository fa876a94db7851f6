#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWindow>

#include <functional>

class QWidget;

// Our windows taken off the screen for a capture that sees every window.
struct Withdrawal {
    // Puts them back where they were.
    std::function<void()> putBack;
    // What each showed when it was taken away: its rectangle (root coordinates, physical
    // pixels) and its own picture, transparent where it lets the screen through.
    QList<std::pair<QRect, QImage>> shown;

    explicit operator bool() const { return static_cast<bool>(putBack); }

    // Whether `picture`, the screen over `area` (root coordinates, physical pixels, one
    // picture pixel per screen pixel), still shows a window taken away: a compositor
    // takes a window off its picture some time after it left, and until then the
    // picture holds our own text. Judged on the windows' light and dark pixels apart, so
    // that a white or a black scene under them is not taken for them.
    bool stillShown(const QImage& picture, const QRect& area) const;
};

// What the window kit needs from the window system for floating overlay panels: their
// window flags, whether translucency blends, keeping them stacked above every other
// client, and blur behind glass where a compositor offers it. One instance, built with
// the application; backends: X11 (x11/X11WindowSystem) and a plain Qt one for other
// platforms and the off-screen tests.
class WindowSystem : public QObject {
    Q_OBJECT
public:
    ~WindowSystem() override;

    // Whether translucent windows really blend (a compositing manager runs). Asked on
    // every use: a compositor can come and go while we run.
    virtual bool compositorRunning() const = 0;

    // Flags of a floating panel: frameless, never in the taskbar or window cycling, on
    // every desktop, above normal and full-screen windows, no shadow. Clicks pass through
    // to the windows below when clickThrough is set; without acceptsKeys the panel never
    // takes the keyboard focus.
    virtual Qt::WindowFlags floatingFlags(bool clickThrough, bool acceptsKeys) const;

    // Asks the compositor to blur what lies behind `area` (in the window's own pixels) of
    // a shown top-level window. Does nothing where no compositor offers it.
    virtual void requestBlurBehind(QWidget* window, const QRect& area);

    // The window of any program that has the keyboard focus now (the desktop's active
    // window), 0 when none is known; whether such a window is one of ours; and asking for
    // it to become active again.
    virtual WId activeWindow() const;
    virtual bool ownsWindow(WId window) const;
    virtual void activateWindow(WId window);

    // Sends every key press to `target` (a shown top-level window of ours) until
    // releaseKeyboard(), whichever window has the focus, a full-screen game included.
    // False when the keyboard could not be taken (another program holds it).
    virtual bool takeKeyboard(QWidget* target);
    virtual void releaseKeyboard();

    // Takes every shown window of ours that overlaps `rect` (root coordinates, physical
    // pixels) off the screen without the widgets noticing, for a capture that sees every
    // window. Empty when nothing was taken away (no window there, or a window system that
    // cannot do it).
    virtual Withdrawal withdrawOwn(const QRect& rect);
    // Where the shown windows of ours that overlap `rect` are (root coordinates, physical
    // pixels), without taking them away.
    virtual QList<QRect> ownWindowsOver(const QRect& rect) const;

    // Floating panels stack among themselves by level and above everything else.
    void addFloating(QWidget* panel, int level);
    void removeFloating(QWidget* panel);
    void setLevel(QWidget* panel, int level);
    // Shown floating panels, lowest level first (equal levels in the order they came).
    QList<QWidget*> visibleFloating() const;
    // Raises every shown floating panel, lowest level first.
    void restackAll();

protected:
    // Called once, when the first floating panel arrives: a backend whose panels other
    // clients can cover starts watching for that here and calls restackAll() when it
    // happens.
    virtual void watchStacking() { }

    // The window that has the keyboard through takeKeyboard(), if any.
    QPointer<QWidget> m_keyboard;

private:
    struct Entry {
        QPointer<QWidget> panel;
        int level = 0;
    };
    QList<Entry> m_floating;
    bool m_watching = false;
};
