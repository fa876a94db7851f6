#include "WindowSystem.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

WindowSystem::~WindowSystem() = default;

Qt::WindowFlags WindowSystem::floatingFlags(bool clickThrough, bool acceptsKeys) const
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
    if (!acceptsKeys)
        flags |= Qt::WindowDoesNotAcceptFocus;
    if (clickThrough)
        flags |= Qt::WindowTransparentForInput;
    return flags;
}

void WindowSystem::requestBlurBehind(QWidget*, const QRect&) { }

WId WindowSystem::activeWindow() const
{
    const QWindow* w = QGuiApplication::focusWindow();
    return w ? w->winId() : 0;
}

bool WindowSystem::ownsWindow(WId window) const
{
    const QWindowList all = QGuiApplication::allWindows();
    return std::any_of(
        all.begin(), all.end(), [window](const QWindow* w) { return w->handle() && w->winId() == window; });
}

void WindowSystem::activateWindow(WId window)
{
    for (QWindow* w : QGuiApplication::allWindows()) {
        if (w->handle() && w->winId() == window) {
            w->requestActivate();
            return;
        }
    }
}

bool WindowSystem::takeKeyboard(QWidget* target)
{
    // Without a window system of our own to ask, focus is what carries the keys.
    m_keyboard = target;
    target->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
    target->grabKeyboard();
    return true;
}

void WindowSystem::releaseKeyboard()
{
    if (m_keyboard)
        m_keyboard->releaseKeyboard();
    m_keyboard = nullptr;
}

void WindowSystem::addFloating(QWidget* panel, int level)
{
    m_floating.append({panel, level});
    if (!m_watching) {
        m_watching = true;
        watchStacking();
    }
}

void WindowSystem::removeFloating(QWidget* panel)
{
    m_floating.removeIf([panel](const Entry& e) { return e.panel == panel || !e.panel; });
}

void WindowSystem::setLevel(QWidget* panel, int level)
{
    for (Entry& e : m_floating) {
        if (e.panel == panel)
            e.level = level;
    }
    if (panel->isVisible())
        restackAll();
}

QList<QWidget*> WindowSystem::visibleFloating() const
{
    QList<Entry> shown;
    for (const Entry& e : m_floating) {
        if (e.panel && e.panel->isVisible())
            shown.append(e);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const Entry& a, const Entry& b) { return a.level < b.level; });
    QList<QWidget*> out;
    for (const Entry& e : shown)
        out.append(e.panel);
    return out;
}

void WindowSystem::restackAll()
{
    for (QWidget* p : visibleFloating())
        p->raise();
}

Withdrawal WindowSystem::withdrawOwn(const QRect&) { return {}; }

QList<QRect> WindowSystem::ownWindowsOver(const QRect&) const { return {}; }

bool Withdrawal::stillShown(const QImage& picture, const QRect& area) const
{
    // Every third pixel of each window that covers at least half of what lies under it.
    // Over an unknown scene such a pixel can only come out between its own colour over
    // black and over white; a picture that still shows the window has (nearly) all its
    // light pixels (the text) and all its dark ones (the glass, the text's outline) in
    // their ranges. A white scene fails the dark ones, a black one the light ones. A
    // window without enough of both kinds cannot be told from a scene and counts as gone.
    constexpr int kStep = 3;
    constexpr int kTolerance = 24;
    constexpr int kEnough = 20;
    const QImage screen = picture.convertToFormat(QImage::Format_RGB32);
    const auto inRange = [](int own, int alpha, int seen) {
        const int lo = own * alpha / 255;
        const int hi = lo + (255 - alpha);
        return seen >= lo - kTolerance && seen <= hi + kTolerance;
    };
    for (const auto& [rect, image] : shown) {
        const QImage own = image.convertToFormat(QImage::Format_ARGB32);
        const QRect common = rect.intersected(area).intersected(QRect(rect.topLeft(), own.size()));
        int light = 0, lightSame = 0, dark = 0, darkSame = 0;
        for (int y = common.top(); y <= common.bottom(); y += kStep) {
            const int sy = y - area.top();
            if (sy >= screen.height())
                break;
            const QRgb* ownLine = reinterpret_cast<const QRgb*>(own.constScanLine(y - rect.top()));
            const QRgb* screenLine = reinterpret_cast<const QRgb*>(screen.constScanLine(sy));
            for (int x = common.left(); x <= common.right(); x += kStep) {
                const QRgb o = ownLine[x - rect.left()];
                const int sx = x - area.left();
                const int alpha = qAlpha(o);
                if (alpha < 128 || sx >= screen.width())
                    continue;
                const QRgb s = screenLine[sx];
                const bool same = inRange(qRed(o), alpha, qRed(s)) && inRange(qGreen(o), alpha, qGreen(s))
                    && inRange(qBlue(o), alpha, qBlue(s));
                const int grey = qGray(o);
                if (grey >= 170) {
                    ++light;
                    lightSame += same ? 1 : 0;
                } else if (grey < 90) {
                    ++dark;
                    darkSame += same ? 1 : 0;
                }
            }
        }
        const auto mostly = [](int n, int same) { return same * 10 >= n * 9; };
        if (light >= kEnough && dark >= kEnough && mostly(light, lightSame) && mostly(dark, darkSame))
            return true;
    }
    return false;
}
