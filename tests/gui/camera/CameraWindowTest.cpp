// The camera window: the device list it shows for the devices present, the subtitle box
// drawn by dragging on the preview, what it says while opening and reading, and live
// subtitles from the camera switched on and off there.
#include "CameraWindow.h"
#include "CameraFixture.h"
#include "CameraPreview.h"
#include "Coro.h"
#include "PillButton.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {

// Puts a CameraWindow over the fixture's camera source, recognizer and engine, with devices the
// test lists. Tests change the device list, the settings or the engine, then compare the picker,
// hint, reading line and run button with what the camera source and the engine report. Opening a
// device finishes later on the event loop, so tests wait for it; readings are taken by calling
// tick(). The window must go before the engine it was given.
class CameraWindowTest : public CameraFixture {
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        // The window is handed *engine, so it can be built only after the base SetUp() has made
        // the engine.
        window = std::make_unique<CameraWindow>(camera, recognizer, *engine, windows);
        engine->onStateChange = [this] { ++stateChanges; };
    }
    void TearDown() override
    {
        // Destroyed first, since the base TearDown() stops the camera and destroys the engine this
        // window works with.
        window.reset();
        CameraFixture::TearDown();
    }

    // Item texts in list order, so a comparison checks the order of the devices as well as their
    // labels.
    QStringList pickerItems() const
    {
        QStringList out;
        for (int i = 0; i < window->picker()->count(); ++i)
            out.append(window->picker()->itemText(i));
        return out;
    }
    QColor hintColour() const { return window->hint()->palette().color(QPalette::WindowText); }
    // The ASSERT leaves only this helper: a tick that does not finish is recorded as a failure,
    // but the calling test goes on.
    void tick() { ASSERT_TRUE(runCoroVoid(window->tick(), 30000)); }

    std::unique_ptr<CameraWindow> window;
    // Counted through engine->onStateChange, which SetUp() sets.
    int stateChanges = 0;
};

const QString kLine = QStringLiteral("We hit the bank at midnight.");
// The hint's text colour for errors; the ordinary hint must differ from it.
const QColor kRed(255, 69, 58);

} // namespace

// Boxes are fractions of the video picture with y measured from its bottom edge, while mouse
// points count down from the top of the view. So the first drag, (100, 150) to (120, 160), gives x
// = 100 / 572 = 0.175, y = (322 - 160 - 0.125) / 321.75 = 0.503, width 20 / 572 = 0.035 and height
// 10 / 321.75 = 0.031.
TEST_F(CameraWindowTest, DraggingOnThePreviewDrawsABoxOnTheVideoPicture)
{
    // 16:9 video in a 572 × 322 view: the picture is 321.75 high, 0.125 below the top.
    camera.feed(frame());
    CameraPreview* preview = window->preview();
    ASSERT_EQ(preview->size(), QSize(572, 322));
    // 572 × 9 / 16 = 321.75; the 0.25 left over in the 322 high view is split evenly above and
    // below the picture.
    const double vh = 321.75;
    const double top = 0.125;
    struct Case {
        const char* name;
        QPoint from, to;
        std::optional<QRectF> box; // none: the old box stays
    };
    // A drag 20 wide and 10 high counts, one 15 wide does not, though it is 20 high. Past the
    // right edge the box ends at 1, so its width is 72 / 572 and not the 200 / 572 that was
    // dragged. A drag up and to the left gives the same box as one between the same corners the
    // other way.
    const QList<Case> cases{
        {"20 × 10 points", {100, 150}, {120, 160}, QRectF(100 / 572.0, (322 - 160 - top) / vh, 20 / 572.0, 10 / vh)},
        {"15 points wide", {100, 150}, {115, 170}, std::nullopt},
        {"past the right edge", {500, 100}, {700, 140},
            QRectF(500 / 572.0, (322 - 140 - top) / vh, 1 - 500 / 572.0, 40 / vh)},
        {"up and to the left of its start", {300, 200}, {250, 170},
            QRectF(250 / 572.0, (322 - 200 - top) / vh, 50 / 572.0, 30 / vh)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preview and settings both start from the default box, so a refused drag can be told from
        // a box left by the case before.
        preview->setBox(Settings::defaultCamBox());
        Settings::setCamBox(Settings::defaultCamBox());
        QTest::mousePress(preview, Qt::LeftButton, {}, c.from);
        QTest::mouseMove(preview, c.to);
        QTest::mouseRelease(preview, Qt::LeftButton, {}, c.to);
        const QRectF expected = c.box.value_or(Settings::defaultCamBox());
        const QRectF got = preview->box();
        // 1e-3 of the picture is about half a point across and a third of a point down, so an
        // error of one whole point fails.
        EXPECT_NEAR(got.x(), expected.x(), 1e-3);
        EXPECT_NEAR(got.y(), expected.y(), 1e-3);
        EXPECT_NEAR(got.width(), expected.width(), 1e-3);
        EXPECT_NEAR(got.height(), expected.height(), 1e-3);
        // The box is kept when the drag ends.
        EXPECT_NEAR(Settings::camBox().width(), expected.width(), 1e-3);
        EXPECT_NEAR(Settings::camBox().y(), expected.y(), 1e-3);
    }
}

// The desk view is left out of the list. With nothing stored, the phone is chosen over the card
// and the built-in camera; a stored id wins over that, but only moves the selection, not the item.
TEST_F(CameraWindowTest, ThePickerListsTheDevicesWithTheirKindAndChoosesOne)
{
    const CameraDevice deskView{QStringLiteral("/dev/video6"), QStringLiteral("Desk View Camera")};
    struct Case {
        const char* name;
        QList<CameraDevice> devices;
        std::optional<QString> stored;
        QStringList items;
        int current;
        // Whether the picker carries the phone tip: only in the case where a built-in camera is
        // all that is listed. The empty list is not checked for it.
        bool phoneTip;
    };
    const QList<Case> cases{
        {"nothing plugged in", {}, std::nullopt, {CameraWindow::noDeviceItem()}, 0, false},
        {"a built-in camera and a desk view", {kBuiltIn, deskView}, std::nullopt,
            {QStringLiteral("💻 Integrated Camera: Integrated C")}, 0, true},
        {"a phone, a card and a built-in camera", {kBuiltIn, kCard, kPhone}, std::nullopt,
            {QStringLiteral("💻 Integrated Camera: Integrated C"), QStringLiteral("🎥 USB3.0 HD Video Capture"),
                QStringLiteral("📱 DroidCam Source")},
            2, false},
        {"the stored device first", {kBuiltIn, kCard, kPhone}, kCard.id,
            {QStringLiteral("💻 Integrated Camera: Integrated C"), QStringLiteral("🎥 USB3.0 HD Video Capture"),
                QStringLiteral("📱 DroidCam Source")},
            1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored before the devices change, because that change is what makes the window refill
        // the picker and choose.
        Settings::setCameraID(c.stored);
        devices.setDevices(c.devices); // reaches the window as a connect or disconnect
        EXPECT_EQ(pickerItems(), c.items);
        EXPECT_EQ(window->picker()->currentIndex(), c.current);
        if (!c.devices.isEmpty()) {
            EXPECT_EQ(window->picker()->toolTip(), c.phoneTip ? CameraWindow::phoneTip() : QString());
        }
    }
    EXPECT_TRUE(devices.opens().isEmpty()) << "a hidden window opens nothing";
}

TEST_F(CameraWindowTest, OpeningTheCameraShowsItsNameOrWhyNot)
{
    window->show();
    // The window was shown with no device present; the error arrives only once the attempt to open
    // has run.
    ASSERT_TRUE(waitUntil([this] { return window->hint()->text().startsWith(QStringLiteral("✕")); }));
    EXPECT_EQ(window->hint()->text(), QStringLiteral("✕ ไม่พบกล้องหรือการ์ดแคปเจอร์"));
    EXPECT_EQ(hintColour(), kRed);

    devices.setDevices({kBuiltIn, kCard});
    // Plugged in while the window is open: opened at once.
    ASSERT_TRUE(waitUntil([this] { return camera.running(); }));
    // The card is opened although the built-in camera comes first in the list.
    EXPECT_EQ(devices.openId(), kCard.id);
    EXPECT_EQ(window->hint()->text(), QStringLiteral("ลากบนภาพให้กรอบสีชมพูครอบแถวซับในเกม · USB3.0 HD Video Capture"));
    EXPECT_NE(hintColour(), kRed);

    // The built-in camera is item 0, as in the device list. Being busy, it cannot be opened when
    // picked.
    devices.busy.insert(kBuiltIn.id);
    window->picker()->setCurrentIndex(0);
    window->pick();
    ASSERT_TRUE(waitUntil([this] { return !camera.running(); }));
    // The hint before this was not an error, so the ✕ can come only from the failed pick. The card
    // is not opened again in its place.
    ASSERT_TRUE(waitUntil([this] { return window->hint()->text().startsWith(QStringLiteral("✕")); }));
    EXPECT_EQ(window->hint()->text(), QStringLiteral("✕ เปิด Integrated Camera: Integrated C ไม่ได้ (อาจมีโปรแกรมอื่นใช้อยู่)"));
    EXPECT_EQ(hintColour(), kRed);
}

TEST_F(CameraWindowTest, TheReadingShowsWhatTheBoxHoldsNow)
{
    // Nothing has been started or fed yet, so there is only a dash.
    tick();
    EXPECT_EQ(window->reading()->text(), QStringLiteral("—"));

    devices.setDevices({kCard});
    // The outer optional is empty if the coroutine did not finish in time; the inner one is the
    // result of start(), which is nullopt when the device opened.
    const std::optional<std::optional<QString>> started = runCoro(camera.start());
    ASSERT_TRUE(started);
    ASSERT_EQ(*started, std::nullopt);
    tick();
    EXPECT_EQ(window->reading()->text(), QStringLiteral("รอภาพจากกล้อง…"));

    devices.deliver(frame(kLine));
    tick();
    EXPECT_EQ(window->reading()->text(), kLine);

    // The same picture without a subtitle: the line read before must not stay on show.
    devices.deliver(frame());
    tick();
    EXPECT_EQ(window->reading()->text(), QStringLiteral("(ยังไม่เห็นตัวหนังสือในกรอบ)"));
}

TEST_F(CameraWindowTest, LiveSubtitlesFromTheCameraGoOnWhenTheWindowIsHidden)
{
    devices.setDevices({kCard});
    window->show();
    EXPECT_TRUE(window->timer().isActive());
    ASSERT_TRUE(waitUntil([this] { return camera.running(); }));

    // Switching on finishes later, so the test waits for the engine's flag before it looks at the
    // rest.
    window->toggleRun();
    ASSERT_TRUE(waitUntil([this] { return engine->subtitleOn; }));
    EXPECT_EQ(Settings::source(), QStringLiteral("camera"));
    EXPECT_TRUE(window->runBtn()->isOn());
    EXPECT_EQ(window->runBtn()->text(), QStringLiteral("กำลังแปลจากกล้อง · กดเพื่อหยุด"));
    EXPECT_GT(stateChanges, 0);

    window->hide();
    EXPECT_FALSE(window->panel()->isVisible());
    EXPECT_FALSE(window->timer().isActive());
    EXPECT_TRUE(camera.running()) << "live subtitles still read the camera";
    EXPECT_TRUE(engine->subtitleOn);

    // Switched off elsewhere (the hot key): the button follows.
    engine->stopSubtitle();
    // Checked without waiting: the button has to change within the engine's own call, even while
    // the window is hidden.
    EXPECT_FALSE(window->runBtn()->isOn());
    engine->startSubtitle();
    EXPECT_TRUE(window->runBtn()->isOn());

    // Back to the screen with the window hidden: the camera is let go.
    window->toggleRun();
    EXPECT_FALSE(engine->subtitleOn);
    EXPECT_EQ(Settings::source(), QStringLiteral("screen"));
    EXPECT_FALSE(camera.running());
    EXPECT_EQ(window->runBtn()->text(), QStringLiteral("ใช้กล้องนี้แปลซับ"));

    // Shown and hidden again while reading the screen: the camera stops with the window.
    window->show();
    ASSERT_TRUE(waitUntil([this] { return camera.running(); }));
    window->hide();
    EXPECT_FALSE(camera.running());
}

TEST_F(CameraWindowTest, ResetBoxPutsTheLowerBandBackAndTheNextReadingCountsAsNew)
{
    Settings::setSource(QStringLiteral("camera"));
    camera.feed(frame(kLine));
    // Only the flag is set, so no timer adds a reading of its own between the steps.
    engine->subtitleOn = true;
    ASSERT_TRUE(runCoroVoid(engine->subtitleTick(), 30000));
    // Must hold a line here, or finding it empty after the reset would prove nothing.
    ASSERT_EQ(engine->lastRead(), kLine);

    // A box unlike the default in both places, since the reset has to restore the stored one and
    // the one on the preview.
    Settings::setCamBox(QRectF(0.2, 0.5, 0.3, 0.1));
    window->preview()->setBox(Settings::camBox());
    window->resetBox();
    EXPECT_EQ(Settings::camBox(), QRectF(0.05, 0.04, 0.9, 0.3));
    EXPECT_EQ(window->preview()->box(), QRectF(0.05, 0.04, 0.9, 0.3));
    // With the last line forgotten, the same text read through the new box is not taken for a
    // repeat.
    EXPECT_TRUE(engine->lastRead().isEmpty());
    engine->subtitleOn = false;
}

TEST_F(CameraWindowTest, ADevicePulledOutWhileOpenIsReportedAndNotReplaced)
{
    devices.setDevices({kCard, kBuiltIn});
    window->show();
    ASSERT_TRUE(waitUntil([this] { return camera.running(); }));
    ASSERT_EQ(devices.openId(), kCard.id);

    devices.unplug(kCard.id);
    // Checked without waiting: the hint, the picker and the camera source have all changed by the
    // time unplug() returns.
    EXPECT_EQ(window->hint()->text(), QStringLiteral("✕ กล้อง USB3.0 HD Video Capture ถูกถอดออก"));
    EXPECT_EQ(hintColour(), kRed);
    EXPECT_EQ(pickerItems(), QStringList{QStringLiteral("💻 Integrated Camera: Integrated C")});
    EXPECT_FALSE(camera.running());
    // The list of opens still has one entry, so the remaining camera was not tried.
    EXPECT_EQ(devices.opens(), QStringList{kCard.id});

    // The user picks the other one.
    window->picker()->setCurrentIndex(0);
    // Item 0 is now the built-in camera, the only one left; it takes this pick to open it.
    window->pick();
    ASSERT_TRUE(waitUntil([this] { return camera.running(); }));
    EXPECT_EQ(devices.openId(), kBuiltIn.id);
}
