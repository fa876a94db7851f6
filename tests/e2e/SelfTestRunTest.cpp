// "sabrevane --selftest" as a user runs it: four rendered samples read back and
// translated through a loopback translation server.
#include "HttpTestServer.h"
#include "ProgramRun.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

// Runs the program with --selftest as a separate process and checks its printed lines, which come
// in pairs: what was read from a sample, then its translation. Each test first writes both
// translation hosts into the settings and syncs them, so the values are stored before the program
// starts. One test answers from a loopback server, the other leaves both hosts without an answer.
TEST(SelfTestRun, ReadsEverySampleBackAndTranslatesIt)
{
    HttpTestServer server;
    // One handler serves both endpoints. A path ending in /single gets the nested form, a list of
    // segments each holding translation then source; any other path gets a flat array with just
    // the translation.
    server.route(QStringLiteral("/translate_a/"), [](const HttpRequest& r) {
        const QString q = r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        if (r.path.endsWith(QLatin1String("/single"))) {
            const QJsonArray segment{QStringLiteral("แปลแล้ว ") + q, q};
            return HttpReply::json(200, QJsonDocument(QJsonArray{QJsonArray{segment}}).toJson());
        }
        return HttpReply::json(200, QJsonDocument(QJsonArray{QStringLiteral("แปลแล้ว ") + q}).toJson());
    });
    TestEnv::resetSettings();
    Settings::setHostMain(server.baseUrl());
    Settings::setHostBackup(server.baseUrl());
    Settings::sync();

    const ProgramOutput r
        = runProgram({QStringLiteral("--selftest")}, QProcessEnvironment::systemEnvironment(), 120000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);

    // Eight items of two lines each: "[lang] OCR: text" and "      TH: translation".
    const QStringList expected = {
        QStringLiteral(
            "[en] OCR: Find the missing crates near the old mill and return them to Elias before nightfall."),
        QStringLiteral(
            "[auto] OCR: Find the missing crates near the old mill and return them to Elias before nightfall."),
        QStringLiteral("[ja] OCR: 村の北にある古い水車小屋へ行け"),
        QStringLiteral("[auto] OCR: 村の北にある古い水車小屋へ行け"),
        QStringLiteral("[ko] OCR: 북쪽문으로가세요"),
        QStringLiteral("[auto] OCR: 북쪽문으로가세요"),
        QStringLiteral("[zh] OCR: 前往北门与队长对话"),
        QStringLiteral("[auto] OCR: 前往北门与队长对话"),
    };
    ASSERT_EQ(r.lines.size(), 16) << r.out.toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Removing spaces also eats those around the label, so "[ko] OCR: 북쪽 문으로" becomes
        // "[ko]OCR:북쪽문으로" and the replacements put the label's two spaces back.
        QString ocr = r.lines.at(2 * i);
        // Tesseract keeps a gap inside the Korean words; spacing is not what this checks.
        if (ocr.contains(QStringLiteral("북쪽")))
            ocr.remove(QLatin1Char(' '))
                .replace(QStringLiteral("[ko]OCR:"), QStringLiteral("[ko] OCR: "))
                .replace(QStringLiteral("[auto]OCR:"), QStringLiteral("[auto] OCR: "));
        EXPECT_EQ(ocr, expected.at(i));
        EXPECT_TRUE(r.lines.at(2 * i + 1).startsWith(QStringLiteral("      TH: ")))
            << r.lines.at(2 * i + 1).toStdString();
        // The prefix alone would also match the message for a failed translation; this word comes
        // only from the server's reply.
        EXPECT_TRUE(r.lines.at(2 * i + 1).contains(QStringLiteral("แปลแล้ว"))) << r.lines.at(2 * i + 1).toStdString();
    }
}

TEST(SelfTestRun, SaysWhenNothingCouldBeTranslated)
{
    // Both hosts unreachable: every sample is still read and reported as untranslatable.
    TestEnv::resetSettings();
    Settings::setHostMain(QStringLiteral("http://127.0.0.1:9"));
    Settings::setHostBackup(QStringLiteral("http://127.0.0.1:9"));
    Settings::sync();
    const ProgramOutput r
        = runProgram({QStringLiteral("--selftest")}, QProcessEnvironment::systemEnvironment(), 120000);
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.lines.size(), 16) << r.out.toStdString();
    // Odd indexes are the translation lines.
    for (qsizetype i = 1; i < r.lines.size(); i += 2)
        EXPECT_EQ(r.lines.at(i), QStringLiteral("      TH: (แปลไม่ได้)"));
}
