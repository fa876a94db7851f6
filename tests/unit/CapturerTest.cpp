// Screen choice, clipping, enlargement and the content cache of Capturer, over virtual
// screens whose pictures the tests paint.
#include "Capturer.h"
#include "Coro.h"
#include "TestEnv.h"
#include "TestScreenSource.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

class CapturerTest : public ::testing::Test {
protected:
    void SetUp() override { TestEnv::resetSettings(); }

    // A picture whose every pixel tells where it is: red = x / 8, green = y / 8, and the
    // screen's own blue.
    static QImage paintedScreen(QSize size, int blue)
    {
        QImage img(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                line[x] = qRgb((x / 8) % 256, (y / 8) % 256, blue);
        }
        return img;
    }

    QImage capture(const QRectF& rect) { return runCoro(capturer.capture(rect)).value_or(QImage()); }

    void expectNoDisplay(const QRectF& rect)
    {
        try {
            capture(rect);
            ADD_FAILURE() << "no error for " << rect.x() << "," << rect.y() << " " << rect.width() << "x"
                          << rect.height();
        } catch (const CaptureError& e) {
            EXPECT_EQ(e.which(), CaptureError::noDisplay);
        }
    }

    TestScreenSource source;
    ManualClock clock;
    Capturer capturer{source, clock};
};

TEST_F(CapturerTest, AreaIsZeroForDisjointRectangles)
{
    EXPECT_EQ(Capturer::area(QRectF(0, 0, 10, 10).intersected(QRectF(20, 20, 5, 5))), 0.0);
    EXPECT_EQ(Capturer::area(QRectF(0, 0, 10, 10).intersected(QRectF(5, 5, 10, 10))), 25.0);
    EXPECT_EQ(Capturer::area(QRectF(3, 4, 6, 2)), 12.0);
}

TEST_F(CapturerTest, EnlargementTowards360Pixels)
{
    struct Case {
        double height;
        double scale;
        int pixels;
    };
    // (100 pt on 2×: 360; 300 pt on 1×: 360; 400 pt: never reduced; 50 pt: at most 2.5×)
    for (const Case c : {Case{100, 2.0, 360}, Case{300, 1.0, 360}, Case{400, 1.0, 400}, Case{50, 1.0, 125},
             Case{144, 1.0, 360}, Case{143, 1.0, 357}}) {
        source.clear();
        source.add(QStringLiteral("S"), QRectF(0, 0, 1000, 1000), c.scale);
        capturer.clearCache();
        const QImage img = capture(QRectF(100, 100, 200, c.height));
        EXPECT_EQ(img.height(), c.pixels) << c.height << " pt at " << c.scale;
        const double factor = Capturer::enlargement(c.height, c.scale);
        EXPECT_EQ(img.width(), static_cast<int>(200 * c.scale * factor));
        ASSERT_FALSE(source.grabs().isEmpty());
        EXPECT_EQ(source.grabs().last().rect.size(), QSize(int(200 * c.scale), int(c.height * c.scale)));
    }
}

TEST_F(CapturerTest, BandStraddlingTwoScreensComesFromTheLargerPartClippedToIt)
{
    // Left: 1000×800 at 1×, primary. Right: 1000×800 points at 2×, beside it.
    source.add(QStringLiteral("L"), QRectF(0, 0, 1000, 800), 1.0, true);
    source.add(QStringLiteral("R"), QRectF(1000, 0, 1000, 800), 2.0);
    source.setPicture(QStringLiteral("L"), paintedScreen({1000, 800}, 10));
    source.setPicture(QStringLiteral("R"), paintedScreen({2000, 1600}, 200));

    // 300 points on R, 100 on L: R wins, and only its part is read.
    const QImage img = capture(QRectF(900, 100, 400, 200));
    ASSERT_EQ(source.grabs().size(), 1);
    // Clip = x 1000..1300, y 100..300 flipped = 500..700 from the top; R's pixels start at x 1000.
    EXPECT_EQ(source.grabs()[0].rect, QRect(1000, 1000, 600, 400));
    EXPECT_EQ(img.size(), QSize(600, 400)); // 400 px high already: no enlargement
    EXPECT_EQ(qBlue(img.pixel(0, 0)), 200);
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, (1000 / 8) % 256, 200));
    EXPECT_EQ(img.pixel(599, 399), qRgb(599 / 8, (1399 / 8) % 256, 200));

    // 200 points on each: the tie goes to the earlier screen.
    capture(QRectF(800, 100, 400, 200));
    EXPECT_EQ(source.grabs().last().rect, QRect(800, 500, 200, 200));
}

TEST_F(CapturerTest, RectangleOnNoScreenFallsToTheFirstThenNoDisplay)
{
    source.add(QStringLiteral("A"), QRectF(0, 0, 800, 600));
    source.add(QStringLiteral("B"), QRectF(800, 0, 800, 600));
    expectNoDisplay(QRectF(5000, 5000, 300, 100)); // first screen, empty clip
    expectNoDisplay(QRectF(-100, 100, 103, 300)); // on the first screen, but only 3 points of it
    expectNoDisplay(QRectF(100, 100, 400, 3)); // 3 points high
    expectNoDisplay(QRectF(100, 100, 3.9, 300)); // narrower than 4 points
    EXPECT_FALSE(capture(QRectF(100, 100, 4, 4)).isNull());
    EXPECT_TRUE(source.grabs().size() == 1);

    // A band hanging off the left edge: clipped to what lies on the screen.
    capture(QRectF(-50, 100, 100, 400));
    EXPECT_EQ(source.grabs().last().rect, QRect(0, 100, 50, 400));

    // No screens at all: nothing to fall back to.
    source.clear();
    expectNoDisplay(QRectF(0, 0, 100, 100));
}

TEST_F(CapturerTest, ContentIsListedOnceEveryThreeSeconds)
{
    source.add(QStringLiteral("A"), QRectF(0, 0, 800, 600));
    capture(QRectF(0, 0, 400, 100));
    clock.advance(2.9);
    capture(QRectF(0, 0, 400, 100));
    capture(QRectF(0, 0, 400, 100)); // the cached listing survives being handed out
    EXPECT_EQ(source.contentCalls(), 1);
    EXPECT_EQ(source.grabs().size(), 3);
    clock.advance(0.1);
    capture(QRectF(0, 0, 400, 100));
    EXPECT_EQ(source.contentCalls(), 2);

    // A failed listing passes through and leaves the cached one alone.
    clock.advance(3.0);
    source.setContentFails(true);
    EXPECT_THROW(capture(QRectF(0, 0, 400, 100)), ScreenCaptureError);
    EXPECT_EQ(source.contentCalls(), 3);
    source.setContentFails(false);
    clock.advance(-3.0);
    capture(QRectF(0, 0, 400, 100));
    EXPECT_EQ(source.contentCalls(), 3);
}

TEST_F(CapturerTest, ScreenMissingFromTheListingClearsTheCache)
{
    source.add(QStringLiteral("A"), QRectF(0, 0, 800, 600));
    ShareableContent stale;
    stale.displays.append(ShareableDisplay{displayIDForName(QStringLiteral("gone"))});
    source.setContent(stale);
    expectNoDisplay(QRectF(0, 0, 400, 100));
    EXPECT_TRUE(source.grabs().isEmpty());

    // Within the 3 seconds, the next capture asks afresh and finds the screen.
    source.setContent(std::nullopt);
    EXPECT_FALSE(capture(QRectF(0, 0, 400, 100)).isNull());
    EXPECT_EQ(source.contentCalls(), 2);
}

TEST_F(CapturerTest, PlatformFailuresPassThroughAndThePreflightAsksTheSource)
{
    source.add(QStringLiteral("A"), QRectF(0, 0, 800, 600));
    source.setGrabFails(true);
    EXPECT_THROW(capture(QRectF(0, 0, 400, 100)), ScreenCaptureError);

    EXPECT_TRUE(capturer.hasScreenRecordingPermission());
    source.setCanCapture(false);
    EXPECT_FALSE(capturer.hasScreenRecordingPermission());
}

TEST_F(CapturerTest, SecondaryScreenAboveThePrimaryMapsToItsOwnPixels)
{
    // A 2× screen stacked above a 1× primary: flipped y grows upwards, so it sits at
    // negative root y.
    source.add(QStringLiteral("P"), QRectF(0, 0, 1600, 900), 1.0, true);
    source.add(QStringLiteral("U"), QRectF(200, 900, 1000, 500), 2.0);
    source.setPicture(QStringLiteral("U"), paintedScreen({2000, 1000}, 77));
    const QImage img = capture(QRectF(300, 1000, 500, 200));
    // Points from U's top-left: x 100, y 1400 - 1200 = 200 → pixels (200, 400) of U.
    EXPECT_EQ(source.grabs().last().rect, QRect(200 + 200, -500 + 400, 1000, 400));
    EXPECT_EQ(img.size(), QSize(1000, 400));
    EXPECT_EQ(img.pixel(0, 0), qRgb(200 / 8, 400 / 8, 77));
}

} // namespace
