#include "QtCameraDevices.h"

#include "Async.h"
#include "Log.h"

#include <QCameraDevice>
#include <QCameraFormat>
#include <QVideoFrame>

#include <QCoro/QCoroSignal>

namespace {

// 1920 × 1080 at its best frame rate where offered, else the largest size.
QCameraFormat preferredFormat(const QCameraDevice& device)
{
    QCameraFormat best;
    const auto rank = [](const QCameraFormat& f) {
        const QSize r = f.resolution();
        const bool fullHd = r == QSize(1920, 1080);
        return std::make_tuple(fullHd, qint64(r.width()) * r.height(), f.maxFrameRate());
    };
    for (const QCameraFormat& f : device.videoFormats()) {
        if (best.isNull() || rank(f) > rank(best))
            best = f;
    }
    return best;
}

CameraDevice toDevice(const QCameraDevice& d) { return {QString::fromUtf8(d.id()), d.description()}; }

} // namespace

QtCameraDevices::QtCameraDevices()
{
    connect(&m_media, &QMediaDevices::videoInputsChanged, this, &CameraDevices::devicesChanged);
    // The sink joins the session before any camera does. Measured with GStreamer's test
    // pattern: with the camera set first, Qt 6.4's pipeline delivered no frame at all in
    // about one start in six; with the sink first, in none of fifty.
    m_session.setVideoSink(&m_sink);
    // Straight from the streaming thread: the source keeps only the newest frame, under
    // its own lock, so no frame waits in an event queue.
    connect(
        &m_sink, &QVideoSink::videoFrameChanged, this,
        [this](const QVideoFrame& frame) {
            if (!frame.isValid())
                return;
            if (onFrame)
                onFrame(CameraFrame(frame));
            if (m_awaitingFirst.exchange(false))
                QMetaObject::invokeMethod(
                    this, [this] { settleOpen(true); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

QtCameraDevices::~QtCameraDevices()
{
    m_session.setCamera(nullptr);
    m_camera.reset();
}

QList<CameraDevice> QtCameraDevices::devices() const
{
    QList<CameraDevice> out;
    for (const QCameraDevice& d : QMediaDevices::videoInputs())
        out.append(toDevice(d));
    return out;
}

QCoro::Task<std::optional<QSize>> QtCameraDevices::open(CameraDevice device)
{
    close();
    QCameraDevice chosen;
    for (const QCameraDevice& d : QMediaDevices::videoInputs()) {
        if (QString::fromUtf8(d.id()) == device.id)
            chosen = d;
    }
    if (chosen.isNull())
        co_return std::nullopt;

    m_camera = std::make_unique<QCamera>(chosen);
    const QCameraFormat format = preferredFormat(chosen);
    if (!format.isNull())
        m_camera->setCameraFormat(format);
    QCamera* camera = m_camera.get();
    connect(camera, &QCamera::errorOccurred, this, [this, camera](QCamera::Error, const QString& text) {
        if (camera != m_camera.get())
            return;
        qCWarning(lcCapture) << "video device" << camera->cameraDevice().description() << "failed:" << text;
        if (m_opening)
            settleOpen(false);
        else
            Q_EMIT failed();
    });
    m_session.setCamera(camera);

    // The device counts as open once its first frame arrives: a device another program
    // holds, or one that went away, fails only when the stream starts.
    m_opened.reset();
    m_opening = true;
    m_awaitingFirst = true;
    camera->start();
    if (!m_opened)
        co_await signalWithin(this, &QtCameraDevices::openSettled, std::chrono::milliseconds(firstFrameTimeoutMs));
    if (camera != m_camera.get())
        co_return std::nullopt; // closed or replaced meanwhile
    // No frame in time: a capture card without a signal still runs; anything else failed.
    const bool opened = m_opened.value_or(camera->isActive() && camera->error() == QCamera::NoError);
    m_opening = false;
    m_awaitingFirst = false;
    if (!opened) {
        close();
        co_return std::nullopt;
    }
    const QSize size = format.isNull() ? QSize(1920, 1080) : format.resolution();
    co_return size;
}

void QtCameraDevices::settleOpen(bool opened)
{
    if (!m_opening || m_opened)
        return;
    m_opened = opened;
    Q_EMIT openSettled();
}

void QtCameraDevices::close()
{
    m_awaitingFirst = false;
    const bool wasOpening = m_opening;
    m_opening = false;
    if (m_camera) {
        m_session.setCamera(nullptr);
        m_camera->stop();
        // Closing can be the answer to the camera's own error signal: it goes once that
        // signal has returned.
        m_camera.release()->deleteLater();
    }
    // An open still waiting for its first frame learns at once that it was closed.
    if (wasOpening)
        Q_EMIT openSettled();
}
