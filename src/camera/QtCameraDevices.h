#pragma once

#include "CameraDevices.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

#include <atomic>
#include <memory>

// Video inputs through Qt Multimedia (V4L2 devices through GStreamer on Linux: webcams,
// capture cards, phones presented as video devices by a webcam app). Lives on the main
// thread; frames arrive on the framework's own streaming thread.
class QtCameraDevices : public CameraDevices {
    Q_OBJECT
public:
    QtCameraDevices();
    ~QtCameraDevices() override;

    QList<CameraDevice> devices() const override;
    QCoro::Task<std::optional<QSize>> open(CameraDevice device) override;
    void close() override;

    // How long an opened device may take for its first frame before it counts as
    // failed. Webcams need a second or two; a bound keeps a dead device from hanging the
    // caller.
    static constexpr int firstFrameTimeoutMs = 6000;

Q_SIGNALS:
    // Internal: an open came to its answer (first frame, or an error).
    void openSettled();

private:
    void settleOpen(bool opened);

    QMediaDevices m_media;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    std::atomic_bool m_awaitingFirst{false};
    bool m_opening = false;
    std::optional<bool> m_opened; // the answer of the open in progress, once known
};
