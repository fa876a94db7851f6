#pragma once

#include "PipeWireStream.h"
#include "QtScreenSource.h"

#include <QCoro/QCoroTask>

#include <QDBusConnection>
#include <QObject>
#include <QRect>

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
        // Takes our windows over a root rectangle off the screen; the answer puts them back.
        std::function<std::function<void()>(const QRect&)> withdrawOwn;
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

    Options m_options;
    State m_state = State::Idle;
    QString m_session;
    std::vector<Cast> m_casts;
    QList<std::shared_ptr<QPromise<ShareableContent>>> m_waiting;
    // Readings under way that took our windows away, and how to put them back.
    int m_withdrawals = 0;
    QList<std::function<void()>> m_putBacks;
};
