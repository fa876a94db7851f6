// Frames as Qt Multimedia delivers them: a camera without a device plays GStreamer's test
// pattern through the same pipeline a V4L2 device would, so real video frames (in the
// pipeline's own pixel format, from its streaming thread) reach the camera source.
#include "CameraSource.h"
#include "Coro.h"
#include "Settings.h"
#include "TestCameraDevices.h"
#include "TestEnv.h"
#include "WaitUntil.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QPainter>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <atomic>

TEST(VideoFrames, AreCutAndPaintedLikeStillPictures)
{
    TestEnv::resetSettings();
    TestCameraDevices devices;
    devices.setDevices({{QStringLiteral("/dev/video0"), QStringLiteral("Test pattern")}});
    CameraSource source(&devices);
    ASSERT_TRUE(runCoro(source.start()));

    QCamera camera; // no device: the test pattern
    QMediaCaptureSession session;
    QVideoSink sink;
    // The sink first, as the program does (see QtCameraDevices).
    session.setVideoSink(&sink);
    session.setCamera(&camera);
    std::atomic_int frames{0};
    QObject::connect(
        &sink, &QVideoSink::videoFrameChanged, &sink,
        [&](const QVideoFrame& f) {
            if (devices.onFrame && f.isValid()) {
                devices.onFrame(CameraFrame(f));
                ++frames;
            }
        },
        Qt::DirectConnection);
    camera.start();
    // A fresh cache folder makes GStreamer scan its plugins first: seconds on a busy machine.
    ASSERT_TRUE(waitUntil([&] { return frames >= 3; }, 60000)) << "no video frames from GStreamer";
    camera.stop();

    const CameraFrame frame = source.latestFrame();
    ASSERT_FALSE(frame.isNull());
    const QSize size = frame.size();
    const QImage pixels = frame.toImage();
    ASSERT_EQ(pixels.size(), size);
    // The test pattern's colour bars: not one flat colour.
    EXPECT_NE(pixels.pixelColor(size.width() / 16, size.height() / 4),
        pixels.pixelColor(size.width() * 15 / 16, size.height() / 4));

    // Cut exactly as the same pixels fed as a still picture are.
    const std::optional<QImage> snap = source.snapshot(Settings::defaultCamBox());
    CameraSource still(nullptr);
    still.feed(pixels);
    const std::optional<QImage> stillSnap = still.snapshot(Settings::defaultCamBox());
    ASSERT_TRUE(snap && stillSnap);
    EXPECT_EQ(*snap, *stillSnap);

    QImage painted(size, QImage::Format_RGB32);
    painted.fill(Qt::black);
    QPainter p(&painted);
    frame.paint(p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    EXPECT_NE(painted.pixelColor(size.width() / 16, size.height() / 4), QColor(Qt::black));
}
