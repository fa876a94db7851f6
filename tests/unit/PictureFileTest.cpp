// Picture files as users name them: what is read, what is drawn smaller, and what counts
// as unreadable without waiting for it.
#include "PictureFile.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The assertion ends only this helper when the file can't be opened; the calling test carries on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray svg(int width, int height)
{
    // The rectangle is sized in percent, so it fills whatever size is declared. Those percent
    // signs aren't followed by a digit, so arg() leaves them alone.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                          "<rect width=\"100%\" height=\"100%\" fill=\"#123456\"/></svg>")
        .arg(width)
        .arg(height)
        .toUtf8();
}

// The format is passed explicitly, so the suffix of the path has no influence on what is written.
void savePicture(const QString& path, int width, int height, const char* format = "PNG")
{
    QImage img(width, height, QImage::Format_Grayscale8);
    img.fill(0x80);
    ASSERT_TRUE(img.save(path, format));
}

} // namespace

// Each row creates its own file and returns the path to read. The rows share one temporary
// directory, so their file names must differ.
TEST(PictureFile, ReadsRegularPicturesWithinTheBoundAndNothingElse)
{
    QTemporaryDir dir;
    const auto at = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    struct Case {
        const char* name;
        std::function<QString()> make; // gives the path to read
        QSize size; // empty: unreadable
    };
    const Case cases[] = {
        {"a picture",
            [&] {
                savePicture(at("frame.png"), 64, 36);
                return at("frame.png");
            },
            {64, 36}},
        {"a picture under the wrong name, recognised by its content",
            [&] {
                // Still written as PNG, because the default format applies despite the .jpg name.
                savePicture(at("frame.jpg"), 64, 36);
                return at("frame.jpg");
            },
            {64, 36}},
        {"a link to a picture",
            [&] {
                savePicture(at("target.png"), 20, 10);
                QFile::link(at("target.png"), at("link.png"));
                return at("link.png");
            },
            {20, 10}},
        {"a raster as wide as allowed",
            [&] {
                savePicture(at("edge.png"), PictureFile::maxSide, 8);
                return at("edge.png");
            },
            {PictureFile::maxSide, 8}},
        {"a raster one pixel wider",
            [&] {
                // One pixel past the bound makes a raster unreadable, whereas the vector pictures
                // below are scaled down to fit.
                savePicture(at("wide.png"), PictureFile::maxSide + 1, 8);
                return at("wide.png");
            },
            {}},
        // A few hundred bytes that declare 16000 × 16000 are drawn within the bound.
        {"a vector picture declaring 16000 × 16000",
            [&] {
                writeBytes(at("huge.svg"), svg(16000, 16000));
                return at("huge.svg");
            },
            {PictureFile::maxSide, PictureFile::maxSide}},
        {"a vector picture declaring 20000 × 100",
            [&] {
                // The 200:1 shape is kept: with a maxSide of 8000, the height becomes 8000 / 200 =
                // 40. The expected 40 is a literal, so it must change along with the bound.
                writeBytes(at("strip.svg"), svg(20000, 100));
                return at("strip.svg");
            },
            {PictureFile::maxSide, 40}},
        {"a folder",
            [&] {
                // The picture suffix makes sure that a folder isn't accepted on its name alone.
                QDir().mkpath(at("folder.png"));
                return at("folder.png");
            },
            {}},
        {"a device", [] { return QStringLiteral("/dev/zero"); }, {}},
        {"a link to a device",
            [&] {
                // /dev/zero never reaches an end, so reading it whole would not return. Here it
                // hides behind a link with an ordinary picture name.
                QFile::link(QStringLiteral("/dev/zero"), at("zero.png"));
                return at("zero.png");
            },
            {}},
        {"a missing file", [&] { return at("missing.png"); }, {}},
        {"text",
            [&] {
                writeBytes(at("notes.png"), "this is not a picture");
                return at("notes.png");
            },
            {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = PictureFile::read(c.make());
        // A null QImage reports 0 × 0, while the empty size in the table is a default QSize of -1
        // × -1. Mapping null to QSize() makes the two comparable.
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.size);
    }
}

TEST(PictureFile, AFifoIsUnreadableWithoutWaitingForAWriter)
{
    QTemporaryDir dir;
    Fifo fifo(dir.filePath(QStringLiteral("frame.png")));
    // Without the FIFO the path would be a missing file, which also reads as null, and the test
    // would prove nothing.
    ASSERT_TRUE(fifo.made());
    // Starts as a valid 1 × 1 picture, so the final null check passes only if read() returned and
    // its result was assigned.
    QImage image(1, 1, QImage::Format_RGB32);
    // Opening a FIFO for reading normally blocks until a writer opens it, hence the time limit and
    // the callback that unblocks it.
    EXPECT_TRUE(finishesWithin(
        std::chrono::seconds(5), [&] { image = PictureFile::read(fifo.path()); }, [&] { fifo.unblock(); }));
    EXPECT_TRUE(image.isNull());
}
