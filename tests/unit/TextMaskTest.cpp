// The text layer the live loop compares to tell a moving scene from changed text.
#include "TextMask.h"
#include "SubtitlePictures.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Paints subtitle bands in memory, turns each into a TextMask and checks whether sameText finds
// the same words in two of them. band shifts the scene by offset but places the text without it,
// so a case can pan the background behind a still line or change the line over a still background.
// Each table row holds two such bands and the expected answer.
enum class Ground { Night, LightBox };

// A band with a subtitle over a scene panned sideways by offset pixels: a dim night
// scene with white outlined text, or dark text in a light dialogue box.
QImage band(const QString& text, int offset, Ground ground = Ground::Night, QSize size = QSize(1613, 346))
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    const QFont font = SubtitlePictures::fontFor(QStringLiteral("en"), 42);
    if (ground == Ground::Night) {
        img.fill(QColor(22, 26, 38));
        QLinearGradient glow(0, 0, 0, size.height());
        glow.setColorAt(0, QColor(60, 50, 90));
        glow.setColorAt(1, QColor(20, 24, 30));
        p.fillRect(img.rect(), glow);
        // The stripes start left of the picture so that no bare strip opens at its edge. 400 is
        // five steps of 80, so the wrap keeps the pattern seamless; offset 37 puts a stripe at x
        // 37.
        for (int x = -400 + offset % 400; x < size.width(); x += 80)
            p.fillRect(QRect(x, 0, 36, size.height()), QColor(44, 52, 70));
        SubtitlePictures::paintOutlinedText(p, text, font, QPointF(size.width() / 2.0, size.height() - 40));
    } else {
        img.fill(QColor(70, 110, 60));
        for (int x = -400 + offset % 400; x < size.width(); x += 80)
            p.fillRect(QRect(x, 0, 36, size.height()), QColor(90, 130, 70));
        // At the default size the box spans x 60 to 1553 and y 216 to 326; offset moves only the
        // stripes around it.
        const QRect box(60, size.height() - 130, size.width() - 120, 110);
        p.fillRect(box, QColor(245, 242, 230));
        p.setFont(font);
        p.setPen(QColor(30, 30, 40));
        p.drawText(box, Qt::AlignCenter, text);
    }
    return img;
}

} // namespace

TEST(TextMask, TellsAMovingSceneFromChangedText)
{
    const QString line = QStringLiteral("Keep your head down and drive.");
    struct Case {
        const char* name;
        QImage a;
        QImage b;
        bool same;
    };
    const QList<Case> cases{
        {"the scene pans behind a still line", band(line, 0), band(line, 37), true},
        {"an empty band while the scene pans", band(QString(), 0), band(QString(), 90), true},
        {"another line", band(line, 0), band(QStringLiteral("Cops are everywhere tonight."), 37), false},
        {"the line grows by a word", band(line, 0), band(line + QStringLiteral(" Now."), 0), false},
        {"the line goes", band(line, 0), band(QString(), 0), false},
        {"the line comes", band(QString(), 0), band(line, 0), false},
        {"a dialogue box, panned", band(line, 0, Ground::LightBox), band(line, 37, Ground::LightBox), true},
        {"a dialogue box, one word changed", band(line, 0, Ground::LightBox),
            band(QStringLiteral("Keep your head down and dive."), 0, Ground::LightBox), false},
        {"another size", band(line, 0), band(line, 0, Ground::Night, QSize(1613, 340)), false},
    };
    for (const Case& c : cases) {
        const TextMask a = TextMask::of(c.a);
        const TextMask b = TextMask::of(c.b);
        // Checked from both sides, since the answer must not depend on which band comes first.
        EXPECT_EQ(a.sameText(b), c.same) << c.name << ": " << a.cells() << " and " << b.cells() << " cells";
        EXPECT_EQ(b.sameText(a), c.same) << c.name;
    }
    // Control: the scene alone leaves no text in the mask, the line does.
    EXPECT_EQ(TextMask::of(band(QString(), 0)).cells(), 0);
    EXPECT_GT(TextMask::of(band(line, 0)).cells(), 100);
    // Masks of null images do not match even each other, unlike two real bands without text, which
    // count as the same in the table above.
    EXPECT_FALSE(TextMask::of(QImage()).sameText(TextMask::of(QImage())));
}
