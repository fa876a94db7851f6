#pragma once

#include "PipeWireStream.h"
#include "QtScreenSource.h"
#include "WindowSystem.h"

#include <QCoro/QCoroTask>

#include <QDBusConnection>
#include <QObject>
#include <QRect>

#include <chrono>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The screens of a Wayland session read through the desktop portal's screen cast: one
// consent per session (none at all on a later start when the desktop honours the restore
// token kept from the last one), the monitor without the pointer, frames through PipeWire.
// The compositor's picture holds our own windows too: those over the rectangle being read
// are taken off the screen for the frame that is read and put back at once.
class PortalScreenSource : public QObject, public QtScreenSource {
    Q_OBJECT
public:
    enum class State { Idle, Asking, Running, Refused, Ended, NoPortal, NoScreenCast, NoPipeWire, Failed };

    struct Options {
        // The restore token of the last consent, and keeping the new one.
        std::function<std::optional<QString>()> loadToken;
        std::function<void(const QString&)> saveToken;
        // Takes our windows over a root rectangle off the screen.
        std::function<Withdrawal(const QRect&)> withdrawOwn;
        // Where our windows over a root rectangle are, without taking them away. With it,
        // a reading of a steady picture is reused while the screen around our windows
        // stays as it was, for at most `reuseFor`: they leave the screen at most that
        // often instead of at every reading.
        std::function<QList<QRect>(const QRect&)> ownOver;
        std::chrono::milliseconds reuseFor{1000};
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The portal's bus name (tests name one that is missing or is no portal).
        QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    };

    explicit PortalScreenSource(Options options);
    ~PortalScreenSource() override;

    // Asks the portal for the screen (at most one request at a time).
    void start();
    State state() const { return m_state; }
    // How many frames the streams have delivered so far.
    quint64 frames() const;
    // When the newest frame was taken (monotonic clock, nanoseconds); 0 when unknown.
    qint64 newestTakenAt() const;

    QFuture<ShareableContent> content() override;
    QFuture<QImage> grab(const QRect& rect, const QSize& outputSize) override;
    bool canCaptureScreen() override { return m_state == State::Running; }
    AccessProblem accessProblem() const override;
    bool askAgain() override;

    // The Thai texts for a state (empty for the states without a problem).
    static AccessProblem problemFor(State state);

Q_SIGNALS:
    void stateChanged();
    void frameArrived();

private:
    struct Cast {
        std::unique_ptr<PipeWireStream> stream;
        QRect area; // compositor coordinates; empty when the portal did not say
    };

    QCoro::Task<> openSession();
    QCoro::Task<> grabTask(QRect rect, QSize outputSize, std::shared_ptr<QPromise<QImage>> promise);
    void settle(State state, const QString& detail = {});
    void streamsChanged();
    void closeSession();
    QImage cut(const QRect& rect, const QSize& outputSize) const;
    // Whether the newest frame still shows a window the withdrawal took away.
    bool showsOwn(const Withdrawal& withdrawal) const;

    // The last reading taken with our windows away.
    struct Reading {
        QRect rect;
        QSize outputSize;
        QList<QRect> own; // our windows over the rectangle then
        QImage picture; // what the reading gave
        QImage bare; // the rectangle at one pixel per screen pixel
        qint64 at = 0;
        bool steady = false; // the same as the reading before it
    };
    // The last reading when it may stand for a new one of `rect`: our windows where they
    // were and the screen around them unchanged since.
    const Reading* reusable(const QRect& rect, const QSize& outputSize, const QList<QRect>& own) const;

    Options m_options;
    State m_state = State::Idle;
    QString m_session;
    std::vector<Cast> m_casts;
    QList<std::shared_ptr<QPromise<ShareableContent>>> m_waiting;
    // Readings under way that took our windows away, and how to put them back.
    int m_withdrawals = 0;
    QList<std::function<void()>> m_putBacks;
    std::optional<Reading> m_lastReading;
};
