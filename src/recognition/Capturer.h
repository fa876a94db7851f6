#pragma once

#include "Clock.h"
#include "ScreenSource.h"

#include <QCoro/QCoroTask>

#include <QImage>
#include <QList>
#include <QMutex>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <exception>
#include <optional>

// Raised when a rectangle does not lie on any usable display. It carries no message: what
// the user is told is decided by the caller.
class CaptureError : public std::exception {
public:
    enum Case { noDisplay };
    explicit CaptureError(Case c = noDisplay)
        : m_case(c)
    {
    }
    Case which() const { return m_case; }
    const char* what() const noexcept override { return "noDisplay"; }

private:
    Case m_case;
};

// Still pictures of desktop rectangles for text recognition: from the one display holding
// most of the rectangle, without any window of ours and without the pointer, enlarged
// towards 360 pixels of height when the rectangle is low. Works over the screen source it
// is given; cache ages are read from the given clock.
class Capturer {
public:
    Capturer(ScreenSource& screens, Clock& clock);
    Capturer(const Capturer&) = delete;
    Capturer& operator=(const Capturer&) = delete;

    ScreenSource& screens() const { return m_screens; }

    // A picture of rect (flipped global coordinates) clipped to its screen. Throws
    // CaptureError (noDisplay) or the platform's ScreenCaptureError.
    QCoro::Task<QImage> capture(QRectF rect);

    // The window system's displays and programs, fetched at most once every 3 seconds.
    // Throws ScreenCaptureError. Safe to call from any thread.
    QCoro::Task<ShareableContent> content();

    // The "screen-recording permission" preflight: true when the capture can see the
    // screen. Never asks the user anything.
    bool hasScreenRecordingPermission() const;

    // Forgets the listing, so the next capture asks the window system again.
    void clearCache();

    // 0 for the null rectangle (two disjoint rectangles intersected), else width × height.
    static double area(const QRectF& r);

    // What capture() will read, worked out without touching the window system.
    struct Plan {
        Screen screen;
        QRectF clip; // flipped global coordinates, within screen.frame
        QRect source; // root window coordinates, physical pixels
        QSize output; // size of the picture handed back
    };
    // Throws CaptureError::noDisplay. fallback is used when screens is empty.
    static Plan plan(
        const QRectF& rect, const QList<Screen>& screens, const std::optional<Screen>& fallback, double primaryHeight);
    // How much a clip clipHeight points high on a screen of this scale is enlarged:
    // towards 360 pixels, at most 2.5×, never below native.
    static double enlargement(double clipHeight, double backingScale);

    static constexpr double contentMaxAge = 3.0; // seconds
    static constexpr double minSide = 4.0; // points
    static constexpr double targetHeight = 360.0; // pixels
    static constexpr double maxEnlargement = 2.5;

private:
    struct CachedContent {
        ShareableContent content;
        double fetched = 0.0;
    };

    ScreenSource& m_screens;
    Clock& m_clock;
    // The listing is slow to obtain and the live loops capture several times a second.
    // Guarded, so a capture from another thread cannot tear it.
    QMutex m_cacheMutex;
    std::optional<CachedContent> m_cached;
};
