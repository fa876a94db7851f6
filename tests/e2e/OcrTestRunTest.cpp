// `sabrevane --ocrtest` on full frames: what it prints for a subtitle at the bottom of a
// busy game scene with a HUD label and a name tag in the band, with and without the box
// listing, and how it treats files it cannot read.
#include "SpecialFiles.h"
#include "SubtitlePictures.h"
#include "TestEnv.h"
#include "TextTools.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString subtitle = QStringLiteral("No mistakes this time.");

// A 1920 × 1080 frame: the subtitle centred at the bottom, a name tag far to its left on
// the same row and a HUD label above it on the right, all inside the band the run reads.
QImage frame()
{
    QImage img(1920, 1080, QImage::Format_RGB32);
    QPainter p(&img);
    SubtitlePictures::paintBusyBackground(p, img.rect(), 11);
    const QFont font = SubtitlePictures::fontFor(QStringLiteral("en"), 46);
    SubtitlePictures::paintOutlinedText(p, subtitle, font, QPointF(960, 1010));
    SubtitlePictures::paintOutlinedText(p, QStringLiteral("RICO"),
        SubtitlePictures::fontFor(QStringLiteral("en"), 46, QFont::Bold), QPointF(330, 1010), QColor(250, 220, 90));
    SubtitlePictures::paintOutlinedText(p, QStringLiteral("Quest updated"),
        SubtitlePictures::fontFor(QStringLiteral("en"), 28, QFont::Bold), QPointF(1580, 800), QColor(250, 230, 120));
    return img;
}

struct Output {
    int exitCode = -1;
    QStringList lines;
};

Output runOcrTest(const QStringList& files, bool boxes = false)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QMR_BOXES"));
    if (boxes)
        env.insert(QStringLiteral("QMR_BOXES"), QString()); // present, even empty, is enough
    p.setProcessEnvironment(env);
    p.start(TestEnv::binDir() + QStringLiteral("/sabrevane"), QStringList{QStringLiteral("--ocrtest")} + files);
    Output out;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "the recognition test run did not finish";
        return out;
    }
    out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    out.lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (!out.lines.isEmpty() && out.lines.last().isEmpty())
        out.lines.removeLast();
    return out;
}

} // namespace

TEST(OcrTestRun, PrintsEverythingReadAndTheSubtitleAloneWithOptionalBoxes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frame.png"));
    ASSERT_TRUE(frame().save(path));

    const Output plain = runOcrTest({path});
    EXPECT_EQ(plain.exitCode, 0);
    ASSERT_EQ(plain.lines.size(), 3) << plain.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(plain.lines[0], QStringLiteral("frame.png"));
    ASSERT_TRUE(plain.lines[1].startsWith(QStringLiteral("  all: ")));
    ASSERT_TRUE(plain.lines[2].startsWith(QStringLiteral("  sub: ")));
    const QString all = plain.lines[1].mid(7);
    const QString sub = plain.lines[2].mid(7);
    EXPECT_TRUE(all.contains(QStringLiteral("RICO"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Quest"))) << all.toStdString();
    EXPECT_TRUE(TextTools::similar(sub, subtitle)) << sub.toStdString();
    EXPECT_FALSE(sub.contains(QStringLiteral("RICO"))) << sub.toStdString();
    EXPECT_FALSE(sub.contains(QStringLiteral("Quest"))) << sub.toStdString();

    // With the box listing: the same three lines, then one line per cleaned piece.
    const Output listed = runOcrTest({path}, true);
    ASSERT_GT(listed.lines.size(), 3);
    EXPECT_EQ(listed.lines.mid(0, 3), plain.lines);
    static const QRegularExpression boxLine(
        QStringLiteral(R"(^    (\d\.\d{3})-(\d\.\d{3}) y(\d\.\d{3}) h(\d\.\d{3}) (\S.*)$)"));
    bool subtitleListed = false;
    for (const QString& line : listed.lines.mid(3)) {
        const QRegularExpressionMatch m = boxLine.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_LT(m.captured(1).toDouble(), m.captured(2).toDouble()) << line.toStdString();
        if (m.captured(5).contains(QStringLiteral("mistakes"))) {
            subtitleListed = true;
            // Low in the band (y up), centred across it.
            EXPECT_LT(m.captured(3).toDouble(), 0.35) << line.toStdString();
            EXPECT_NEAR((m.captured(1).toDouble() + m.captured(2).toDouble()) / 2, 0.5, 0.05) << line.toStdString();
        }
    }
    EXPECT_TRUE(subtitleListed);
}

TEST(OcrTestRun, SkipsUnreadableFilesAndSurvivesOddPictures)
{
    QTemporaryDir dir;
    const QString notes = dir.filePath(QStringLiteral("notes.png"));
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a picture");
    f.close();
    const QString tiny = dir.filePath(QStringLiteral("tiny.png"));
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::white);
    ASSERT_TRUE(one.save(tiny));
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    QImage big(8000, 8000, QImage::Format_Grayscale8);
    big.fill(0);
    ASSERT_TRUE(big.save(huge));
    const QString framePath = dir.filePath(QStringLiteral("frame.png"));
    ASSERT_TRUE(frame().save(framePath));
    // Files that are no pictures at all: read as unreadable, without waiting for a
    // writer or reading without end.
    Fifo fifo(dir.filePath(QStringLiteral("fifo.png")));
    ASSERT_TRUE(fifo.made());
    const QString zero = dir.filePath(QStringLiteral("zero.png"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    // A raster larger than any screen the program reads.
    const QString wide = dir.filePath(QStringLiteral("wide.png"));
    QImage strip(9000, 16, QImage::Format_Grayscale8);
    strip.fill(0);
    ASSERT_TRUE(strip.save(wide));

    const Output out = runOcrTest({notes, dir.filePath(QStringLiteral("missing.png")), fifo.path(), zero, dir.path(),
        wide, tiny, huge, framePath});
    EXPECT_EQ(out.exitCode, 0);
    const QString printed = out.lines.join(QLatin1Char('\n'));
    ASSERT_EQ(out.lines.size(), 9) << printed.toStdString();
    // Unreadable and missing files print nothing; the others print in order, empty
    // readings included.
    EXPECT_EQ(out.lines.mid(0, 6),
        (QStringList{QStringLiteral("tiny.png"), QStringLiteral("  all: "), QStringLiteral("  sub: "),
            QStringLiteral("huge.png"), QStringLiteral("  all: "), QStringLiteral("  sub: ")}));
    EXPECT_EQ(out.lines[6], QStringLiteral("frame.png"));
}
