// Live subtitles read from the camera: the box of the newest frame is read, translated
// and shown in the overlay, and a new picture gives the next line.
#include "CameraFixture.h"
#include "Coro.h"

namespace {

class CameraLiveTest : public CameraFixture {
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        Settings::setSource(QStringLiteral("camera"));
        // Live mode without its timer: each test ticks by hand.
        engine->subtitleOn = true;
    }
    void tick() { ASSERT_TRUE(runCoroVoid(engine->subtitleTick(), 30000)); }
    // Ticks until the overlay shows `th`.
    bool showsAfterTicks(const QString& th)
    {
        for (int i = 0; i < 4 && engine->currentText() != th; ++i) {
            tick();
            waitUntil([&] { return engine->currentText() == th; }, 2000);
        }
        return engine->currentText() == th && overlayVisible();
    }
};

const QString kFirst = QStringLiteral("We hit the bank at midnight.");
const QString kSecond = QStringLiteral("Keep your head down and drive.");

} // namespace

TEST_F(CameraLiveTest, AFedPictureIsTranslatedAndANewPictureGivesTheNextLine)
{
    camera.feed(frame(kFirst));
    EXPECT_TRUE(showsAfterTicks(QStringLiteral("แปล: ") + kFirst)) << engine->currentText().toStdString();
    EXPECT_TRUE(devices.opens().isEmpty()) << "a fed picture needs no device";

    camera.feed(frame(kSecond));
    EXPECT_TRUE(showsAfterTicks(QStringLiteral("แปล: ") + kSecond)) << engine->currentText().toStdString();
    QStringList sent;
    for (const auto& c : translator.calls)
        sent.append(c->text);
    EXPECT_EQ(sent, (QStringList{kFirst, kSecond}));
    EXPECT_TRUE(screens.grabs().isEmpty()) << "the screen was not read";
}

TEST_F(CameraLiveTest, TheLoopOpensTheDeviceReadsItsFramesAndStopsWhenItIsPulledOut)
{
    devices.setDevices({kBuiltIn, kCard});
    tick();
    EXPECT_EQ(devices.openId(), kCard.id);
    EXPECT_TRUE(translator.calls.isEmpty()) << "no frame yet";

    devices.deliver(frame(kFirst));
    EXPECT_TRUE(showsAfterTicks(QStringLiteral("แปล: ") + kFirst)) << engine->currentText().toStdString();

    devices.unplug(kCard.id);
    const int recognitions = engine->recognitions();
    tick();
    tick();
    EXPECT_EQ(engine->recognitions(), recognitions) << "nothing is read after the device went";
    EXPECT_EQ(devices.opens(), QStringList{kCard.id}) << "the built-in camera was not opened in its place";
}
