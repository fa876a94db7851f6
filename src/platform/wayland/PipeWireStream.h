#pragma once

#include <QImage>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_hook;

// One video stream of a screen cast read through PipeWire on a thread of its own. Only the
// newest frame is kept, copied out of the stream's buffer as it arrives: compositors send
// frames only when the screen changes, so a still screen costs nothing, and a reader never
// waits for the next frame of a still screen.
class PipeWireStream {
public:
    enum class State { Connecting, Streaming, Ended, Failed };

    // `fd` is the connection to PipeWire the portal handed out (taken over and closed
    // here); `node` the stream's node. `changed` is called on the PipeWire thread after
    // every new frame and every change of state.
    PipeWireStream(int fd, quint32 node, std::function<void()> changed);
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    State state() const { return m_state.load(); }
    // Why the stream failed or ended, in English for the log.
    QString problem() const;

    // The newest frame (null before the first) and its number, counted from 1.
    QImage newest(quint64* serial = nullptr) const;
    quint64 serial() const { return m_serial.load(); }
    // When the newest frame was taken, on the monotonic clock in nanoseconds, as the
    // compositor stamped it; 0 when it did not (or its stamps are on another clock).
    qint64 newestTakenAt() const { return m_takenAt.load(); }

private:
    friend struct PipeWireEvents;
    void setState(State state, const QString& problem = {});
    void onFormat(const struct spa_pod* param);
    void onProcess();

    std::function<void()> m_changed;
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook* m_coreListener = nullptr;
    spa_hook* m_streamListener = nullptr;

    // Negotiated on the PipeWire thread, read there only.
    QSize m_size;
    QImage::Format m_format = QImage::Format_Invalid;

    mutable QMutex m_mutex;
    QImage m_frame; // guarded by m_mutex
    QString m_problem; // guarded by m_mutex
    std::atomic<quint64> m_serial = 0;
    std::atomic<qint64> m_takenAt = 0;
    std::atomic<State> m_state = State::Connecting;
};
