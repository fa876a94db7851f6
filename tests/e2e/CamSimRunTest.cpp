// "sabrevane --camsim" as a user runs it: a picture read as the camera path reads a frame,
// translated through a loopback server that answers like Google's endpoints.
#include "HttpTestServer.h"
#include "ProgramRun.h"
#include "SubtitlePictures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CamSimRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.route(QStringLiteral("/translate_a/"), [](const HttpRequest& r) {
            const QString q = r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
            // The Thai prefix makes even an untranslated English line count as Thai: "Hello" comes
            // back as "ไทย:Hello". The check for Thai letters below relies on it.
            const QString th = QStringLiteral("ไทย:") + q;
            // Two reply shapes: "/single" gets nested arrays with the translation before its
            // source and the language code last, other paths a flat array holding just the
            // translation.
            if (r.path.endsWith(QLatin1String("/single"))) {
                const QJsonArray segment{th, q, QJsonValue(), QJsonValue(), 10};
                return HttpReply::json(
                    200, QJsonDocument(QJsonArray{QJsonArray{segment}, QJsonValue(), QStringLiteral("en")}).toJson());
            }
            return HttpReply::json(200, QJsonDocument(QJsonArray{th}).toJson());
        });
        pointFreeHostsAt(server.baseUrl());
        env = environmentWithoutOverrides();
    }

    QString save(const QImage& picture, const QString& name)
    {
        const QString path = dir.filePath(name);
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
        // returns void.
        EXPECT_TRUE(picture.save(path));
        return path;
    }

    HttpTestServer server;
    QProcessEnvironment env;
    QTemporaryDir dir;
};

const QString kLine = QStringLiteral("We hit the bank at midnight.");

} // namespace

TEST_F(CamSimRun, PrintsTheBoxTheCropWhatWasReadAndItsTranslation)
{
    // A game frame as a capture card delivers it, the subtitle inside the lower box.
    QImage frame(1920, 1080, QImage::Format_RGB32);
    {
        // The inner braces end the painter before the frame is saved.
        QPainter p(&frame);
        SubtitlePictures::paintBusyBackground(p, QRect(0, 0, 1920, 540), 5);
        p.fillRect(0, 540, 1920, 540, QColor(20, 24, 32));
        // The box's 0.04 counts from the bottom edge: it spans about 43 to 367 pixels above it,
        // and the text is placed 110 pixels up.
        SubtitlePictures::paintOutlinedText(
            p, kLine, SubtitlePictures::fontFor(QStringLiteral("en"), 46), QPointF(960, 1080 - 110));
    }
    const ProgramOutput r = runProgram({QStringLiteral("--camsim"), save(frame, QStringLiteral("frame.png"))}, env);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.lines.size(), 3) << r.out.toStdString();
    // The box alone would be 0.9 × 1920 = 1728 by 0.3 × 1080 = 324 pixels; the expected crop is
    // larger than that on both sides.
    EXPECT_EQ(r.lines.at(0), QStringLiteral("box (0.05, 0.04, 0.9, 0.3) → crop 1914x360"));
    EXPECT_EQ(r.lines.at(1), QStringLiteral("read: ") + kLine);
    ASSERT_TRUE(r.lines.at(2).startsWith(QStringLiteral("thai: "))) << r.lines.at(2).toStdString();
    EXPECT_NE(r.lines.at(2), QStringLiteral("thai: nil"));
    EXPECT_TRUE(r.lines.at(2).contains(QRegularExpression(QStringLiteral("[\\x{0E01}-\\x{0E5B}]"))))
        << r.lines.at(2).toStdString();
    // Shows that the translation was asked of the loopback server.
    EXPECT_GE(server.requests().size(), 1);
}

TEST_F(CamSimRun, APictureTooSmallForTheBoxGivesNoSnapshot)
{
    // The box is 0.3 × 20 = 6 pixels high: under the 8 a line needs.
    QImage tiny(200, 20, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    tiny.fill(Qt::black);
    const ProgramOutput r = runProgram({QStringLiteral("--camsim"), save(tiny, QStringLiteral("tiny.png"))}, env);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    // Compares the whole output, so neither a box line nor a "read:" line may appear. Having no
    // snapshot still counts as a normal end with exit code 0, and nothing is sent for translation.
    EXPECT_EQ(r.lines, QStringList{QStringLiteral("no snapshot")});
    EXPECT_TRUE(server.requests().isEmpty());
}
