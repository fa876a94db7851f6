// The camera source over a device list the tests set: where the subtitle box is cut out
// of the newest frame, which device is chosen and what the user is told when none can be
// opened or the running one is pulled out.
#include "CameraSource.h"
#include "Coro.h"
#include "Settings.h"
#include "TestCameraDevices.h"
#include "TestEnv.h"

#include <QPainter>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const CameraDevice kPhone{QStringLiteral("/dev/video4"), QStringLiteral("DroidCam Source")};
const CameraDevice kCard{QStringLiteral("/dev/video2"), QStringLiteral("USB3.0 HD Video Capture")};
const CameraDevice kBuiltIn{QStringLiteral("/dev/video0"), QStringLiteral("Integrated Camera: Integrated C")};

// A frame whose lowest tenth is red and the rest blue: tells which way up a cut went.
QImage twoColourFrame(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QPainter p(&img);
    const int band = size.height() / 10;
    p.fillRect(0, size.height() - band, size.width(), band, Qt::red);
    return img;
}

QImage plain(QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

class CameraSourceTest : public ::testing::Test {
protected:
    void SetUp() override { TestEnv::resetSettings(); }
    void TearDown() override { TestEnv::resetSettings(); }

    std::optional<QString> start(std::optional<QString> id = std::nullopt)
    {
        return runCoro(source.start(std::move(id))).value_or(QStringLiteral("did not finish"));
    }

    TestCameraDevices devices;
    CameraSource source{&devices};
};

} // namespace

TEST_F(CameraSourceTest, SnapshotCutsTheBoxOutToWholePixelsAndEnlargesSmallOnes)
{
    struct Case {
        const char* name;
        QSize frame;
        QRectF box;
        std::optional<QSize> expected;
    };
    const QList<Case> cases{
        // Region 96, 43.2, 1728 × 324 → 1728 × 325 in whole pixels; × 360 / 325 ≈ 1.108.
        {"default box on a full-HD frame", {1920, 1080}, Settings::defaultCamBox(), QSize(1914, 360)},
        {"a box under 8 pixels high", {1920, 1080}, {0.05, 0.5, 0.9, 0.004}, std::nullopt},
        {"a box under 8 pixels wide", {1920, 1080}, {0.5, 0.5, 0.003, 0.3}, std::nullopt},
        // 216 pixels high: × 1.667.
        {"720p, bottom 0.3", {1280, 720}, {0, 0, 1, 0.3}, QSize(2133, 360)},
        // × 1.029 is within 5 %: left as it is.
        {"a 350-pixel region", {1920, 1080}, {0.1, 0.2, 0.5, 350.0 / 1080}, QSize(960, 350)},
        // Threefold at most.
        {"a tiny box", {640, 360}, {0.25, 0.1, 0.5, 0.1}, QSize(960, 108)},
        {"a box reaching off the picture", {1000, 1000}, {0.5, 0.5, 0.8, 0.8}, QSize(500, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.feed(plain(c.frame, Qt::darkGray));
        const std::optional<QImage> snap = source.snapshot(c.box);
        ASSERT_EQ(snap.has_value(), c.expected.has_value());
        if (snap) {
            EXPECT_EQ(snap->size(), *c.expected);
        }
    }
}

TEST_F(CameraSourceTest, TheBoxIsMeasuredFromTheBottomOfThePicture)
{
    EXPECT_FALSE(source.snapshot(Settings::defaultCamBox())) << "no frame yet";
    source.feed(twoColourFrame({1000, 500}));
    const std::optional<QImage> bottom = source.snapshot({0, 0, 1, 0.1});
    const std::optional<QImage> top = source.snapshot({0, 0.9, 1, 0.1});
    ASSERT_TRUE(bottom && top);
    EXPECT_EQ(bottom->pixelColor(bottom->rect().center()), QColor(Qt::red));
    EXPECT_EQ(top->pixelColor(top->rect().center()), QColor(Qt::blue));
    EXPECT_EQ(source.videoSize(), QSizeF(1000, 500));
    EXPECT_TRUE(source.running());
}

TEST_F(CameraSourceTest, DevicesAreKnownByTheirNamesAndAPhoneIsPreferred)
{
    struct Case {
        QString name;
        bool phone;
        bool builtIn;
    };
    const QList<Case> names{
        {QStringLiteral("DroidCam Source"), true, false},
        {QStringLiteral("Android Webcam"), true, false},
        {QStringLiteral("Camo Camera"), true, false},
        {QStringLiteral("iPhone Camera"), true, false},
        {QStringLiteral("Integrated Camera: Integrated C"), false, true},
        {QStringLiteral("Internal phone camera"), true, false}, // a phone is never built in
        {QStringLiteral("FaceTime HD Camera"), false, true},
        {QStringLiteral("USB3.0 HD Video Capture"), false, false},
        {QStringLiteral("HD Pro Webcam C920"), false, false},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.name.toStdString());
        const CameraDevice d{QStringLiteral("/dev/video9"), c.name};
        EXPECT_EQ(CameraSource::isPhone(d), c.phone);
        EXPECT_EQ(CameraSource::isBuiltIn(d), c.builtIn);
    }

    EXPECT_EQ(CameraSource::preferred({kBuiltIn, kCard, kPhone}), kPhone);
    EXPECT_EQ(CameraSource::preferred({kBuiltIn, kCard}), kCard);
    EXPECT_EQ(CameraSource::preferred({kBuiltIn}), kBuiltIn);
    EXPECT_EQ(CameraSource::preferred({}), std::nullopt);
}

TEST_F(CameraSourceTest, StartOpensTheChosenOrPreferredDeviceAndSaysWhyNot)
{
    EXPECT_EQ(start(), CameraSource::notFoundMessage());
    EXPECT_FALSE(source.running());

    devices.setDevices({kBuiltIn, kCard});
    devices.frameSize = QSize(1280, 720);
    // The stored device is gone: the preferred one is opened and remembered instead.
    Settings::setCameraID(QStringLiteral("/dev/video7"));
    EXPECT_EQ(start(Settings::cameraID()), std::nullopt);
    EXPECT_TRUE(source.running());
    EXPECT_EQ(devices.openId(), kCard.id);
    EXPECT_EQ(Settings::cameraID(), kCard.id);
    EXPECT_EQ(source.deviceName(), kCard.name);
    EXPECT_EQ(source.videoSize(), QSizeF(1280, 720));

    devices.busy.insert(kBuiltIn.id);
    EXPECT_EQ(start(kBuiltIn.id), QStringLiteral("เปิด Integrated Camera: Integrated C ไม่ได้ (อาจมีโปรแกรมอื่นใช้อยู่)"));
    EXPECT_FALSE(source.running());
    EXPECT_EQ(Settings::cameraID(), kCard.id) << "a device that failed is not remembered";
}

TEST_F(CameraSourceTest, OnlyTheNewestFrameIsKeptAndStopForgetsIt)
{
    devices.setDevices({kCard});
    // A still picture counts until the device delivers.
    source.feed(plain({1920, 1080}, Qt::green));
    ASSERT_EQ(start(), std::nullopt);
    EXPECT_EQ(source.snapshot({0, 0, 1, 1})->pixelColor(0, 0), QColor(Qt::green));

    // Frames from the framework's own thread, many more than the receiver looks at.
    QSignalSpy arrived(&source, &CameraSource::frameArrived);
    QThread* deliverer = QThread::create([this] {
        for (int i = 0; i < 200; ++i)
            devices.deliver(plain({640, 360}, i == 199 ? Qt::red : Qt::blue));
    });
    deliverer->start();
    deliverer->wait();
    delete deliverer;
    ASSERT_TRUE(arrived.wait(2000));
    EXPECT_LT(arrived.size(), 200);
    const std::optional<QImage> last = source.snapshot({0, 0, 1, 1});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->pixelColor(0, 0), QColor(Qt::red));

    source.stop();
    EXPECT_FALSE(source.running());
    EXPECT_FALSE(devices.openId());
    EXPECT_FALSE(source.snapshot({0, 0, 1, 1}));
    // A frame that was already on its way when the device stopped is dropped.
    devices.deliver(plain({640, 360}, Qt::red));
    EXPECT_FALSE(source.snapshot({0, 0, 1, 1}));
}

TEST_F(CameraSourceTest, APulledOutDeviceIsReportedAndNotReplacedUntilChosenAgain)
{
    devices.setDevices({kCard, kBuiltIn});
    ASSERT_EQ(start(), std::nullopt);
    devices.deliver(plain({1920, 1080}, Qt::blue));
    QSignalSpy unplugged(&source, &CameraSource::deviceUnplugged);

    devices.unplug(kCard.id);
    ASSERT_EQ(unplugged.size(), 1);
    EXPECT_EQ(unplugged.at(0).at(0).toString(), QStringLiteral("✕ กล้อง USB3.0 HD Video Capture ถูกถอดออก"));
    EXPECT_FALSE(source.running());
    EXPECT_FALSE(source.snapshot(Settings::defaultCamBox()));

    // The live loop does not fall back to the built-in camera behind the user's back.
    ASSERT_TRUE(runCoroVoid(source.startForLiveLoop(Settings::cameraID())));
    EXPECT_FALSE(source.running());
    EXPECT_EQ(devices.opens(), QStringList{kCard.id});

    // Plugged back in, it is read again.
    devices.setDevices({kCard, kBuiltIn});
    EXPECT_FALSE(source.unplugged());
    ASSERT_TRUE(runCoroVoid(source.startForLiveLoop(Settings::cameraID())));
    EXPECT_TRUE(source.running());
    EXPECT_EQ(devices.openId(), kCard.id);

    // Pulled out again, and then the user picks another device.
    devices.unplug(kCard.id);
    EXPECT_EQ(start(kBuiltIn.id), std::nullopt);
    EXPECT_EQ(devices.openId(), kBuiltIn.id);
    EXPECT_FALSE(source.unplugged());
}

TEST_F(CameraSourceTest, ADeviceThatFailsBeforeTheListCatchesUpCountsAsPulledOut)
{
    devices.setDevices({kCard, kBuiltIn});
    ASSERT_EQ(start(), std::nullopt);
    devices.deliver(plain({1920, 1080}, Qt::blue));

    // It broke but is still listed: the next reader opens it again.
    devices.fail();
    EXPECT_FALSE(source.running());
    EXPECT_FALSE(source.snapshot(Settings::defaultCamBox())) << "a frozen last frame is not read";
    ASSERT_TRUE(runCoroVoid(source.startForLiveLoop(Settings::cameraID())));
    EXPECT_EQ(devices.openId(), kCard.id);

    // It broke and left the list without a change notice reaching us first.
    QSignalSpy unplugged(&source, &CameraSource::deviceUnplugged);
    devices.fail();
    devices.blockSignals(true);
    devices.unplug(kCard.id);
    devices.blockSignals(false);
    ASSERT_TRUE(runCoroVoid(source.startForLiveLoop(Settings::cameraID())));
    EXPECT_EQ(unplugged.size(), 1);
    EXPECT_FALSE(devices.openId()) << "the built-in camera was not opened in its place";
}
