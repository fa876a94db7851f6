// Translations painted over their text blocks: where the labels go and how the font is
// fitted to each block.
#include "ComicOverlay.h"

#include "Kit.h"
#include "Panel.h"
#include "QtWindowSystem.h"
#include "TestEnv.h"
#include "TestScreenSource.h"
#include "WrapLabel.h"

#include <gtest/gtest.h>

namespace {

const QString kLong = QStringLiteral("ถ้าใครถามก็บอกว่าเรามาส่งของให้ร้านอาหารตรงหัวมุมถนน แล้วรีบกลับบ้านก่อนฟ้าสว่าง");

class ComicOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEnv::resetSettings();
        screens.add(QStringLiteral("HDMI-1"), QRectF(0, 0, 1920, 1080));
    }
    TestScreenSource screens;
    QtWindowSystem windows;
};

double heightAt(const QString& th, double size, double width)
{
    return fittingSize(th, systemFont(size, QFont::DemiBold), width - 4).height();
}

} // namespace

TEST_F(ComicOverlayTest, TheFontShrinksUntilTheTranslationFitsItsBlock)
{
    struct Case {
        const char* name;
        QString th;
        double width;
        double blockHeight;
        double size;
    };
    const QList<Case> cases{
        {"a short word starts at half the block's height", QStringLiteral("ใช่"), 120, 26, 13},
        {"a tall block starts at most at 26", QStringLiteral("ใช่"), 120, 80, 26},
        {"a sliver of a block starts at 10", QStringLiteral("ใช่"), 60, 3, 10},
        {"a long text in a short block stops shrinking at 10", kLong, 120, 26, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double fh = 0;
        EXPECT_DOUBLE_EQ(ComicOverlay::fitFont(c.th, c.width, c.blockHeight, &fh), c.size);
        EXPECT_DOUBLE_EQ(fh, heightAt(c.th, c.size, c.width));
    }

    // In between: the first size at which the text stands at most 10 above the block, and
    // the size just above it did not fit.
    const QString medium = QStringLiteral("เราต้องรีบออกไปจากที่นี่ก่อนที่พวกมันจะมา");
    const double f = ComicOverlay::fitFont(medium, 140, 40);
    EXPECT_LT(f, 20);
    EXPECT_GT(f, 10);
    EXPECT_LE(heightAt(medium, f, 140), 50);
    EXPECT_GT(heightAt(medium, f + 1, 140), 50);
}

TEST_F(ComicOverlayTest, LabelsCoverTheirBlocksAndReplaceWhatWasPainted)
{
    ComicOverlay comic(screens, windows);
    const QRectF region(100, 200, 400, 300);
    comic.show(region,
        {{QStringLiteral("สวัสดี"), QRectF(0.1, 0.5, 0.5, 0.2)}, {kLong, QRectF(0.6, 0.05, 0.1, 0.05)},
            {QStringLiteral("ใช่"), QRectF(0.2, 0.3, 0.0, 0.0)}});
    ASSERT_TRUE(comic.panel()->isVisible());
    // The window is the region itself.
    EXPECT_EQ(comic.panel()->geometry(), QRect(100, 1080 - 500, 400, 300));
    const QList<WrapLabel*> labels = comic.labels();
    ASSERT_EQ(labels.size(), 3);

    // The block (40, 150, 200, 60) grown by 4 and 3: its top lines up with the label's.
    EXPECT_EQ(labels[0]->geometry().topLeft(), QPoint(36, 300 - 213));
    EXPECT_EQ(labels[0]->width(), 208);
    EXPECT_GE(labels[0]->height(), 66);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("สวัสดี"));
    EXPECT_EQ(labels[0]->color(), QColor(Qt::black));
    // A long translation in a narrow block: at least 60 wide, 10 pixels, growing below.
    EXPECT_EQ(labels[1]->width(), 60);
    EXPECT_EQ(labels[1]->textFont().pixelSize(), 10);
    EXPECT_EQ(labels[1]->geometry().top(), qRound(300 - (0.1 * 300 + 3)));
    EXPECT_GT(labels[1]->height(), 0.05 * 300 + 6);
    // A block of no size still gets a readable label.
    EXPECT_EQ(labels[2]->width(), 60);

    // Clicks go to the game or reader underneath.
    EXPECT_TRUE(comic.panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));

    // An empty list leaves an empty, invisible overlay: the old labels are gone.
    comic.show(region, {});
    EXPECT_TRUE(comic.labels().isEmpty());
    comic.show(region, {{QStringLiteral("สวัสดี"), QRectF(0.1, 0.5, 0.5, 0.2)}});
    comic.hide();
    EXPECT_FALSE(comic.panel()->isVisible());
    EXPECT_TRUE(comic.labels().isEmpty());
}
