// Writes the starting corpus of every fuzz target from the replies and texts the test
// suite already holds, in each target's input format:
//   fuzz_seeds <folder>   makes <folder>/<target>/<n> files.
#include "AIWireBodies.h"
#include "WebWireBodies.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

// Indexes into the status table of fuzz::Canned.
enum Status : char { S200 = 0, S400 = 3, S401 = 4, S402 = 5, S403 = 6, S404 = 7, S429 = 8, S500 = 10, S503 = 11 };

// One target's folder of seed files. add() writes the bytes as given, so callers build the
// target's layout.
class Corpus {
public:
    explicit Corpus(QString folder)
        : m_folder(std::move(folder))
    {
        QDir().mkpath(m_folder);
    }
    void add(const QByteArray& bytes)
    {
        // Names run seed-000, seed-001 and so on, so a second run overwrites the same files. The
        // number moves on even if a file cannot be opened.
        QFile f(m_folder + QStringLiteral("/seed-%1").arg(m_n++, 3, 10, QLatin1Char('0')));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    // A canned HTTP answer: status, retry-after line, body.
    void reply(Status status, const QByteArray& retryAfter, const QByteArray& body, const QByteArray& prefix = {})
    {
        // The status goes in as a one-byte table index, not as the HTTP code: S429 is the byte 8.
        // The newline ends the retry line even when that line is empty, so the body starts right
        // after it.
        add(prefix + QByteArray(1, status) + retryAfter + '\n' + body);
    }

private:
    QString m_folder;
    int m_n = 0;
};

// The inverse of how TextToolsFuzz.cpp reads a piece: five bytes, then text up to a newline. The
// reader maps x and y bytes to -0.1..1.1 and halves h, so x = 0.2 becomes 0.25, then the byte 63,
// and reads back as about 0.196.
QByteArray piece(double x, double y, double w, double h, double conf, const char* text)
{
    QByteArray out;
    // Each scaled value must stay within 0..1 to fit a byte, so h may be at most 0.5.
    for (const double v : {(x + 0.1) / 1.2, (y + 0.1) / 1.2, w, h * 2, conf})
        out.append(static_cast<char>(static_cast<unsigned char>(v * 255.0)));
    return out + text + '\n';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);

    Corpus web(root + QStringLiteral("/fuzz_web_replies"));
    web.reply(S200, {}, Wire::mainReply({QStringLiteral("สวัสดี"), QStringLiteral("ครับ")}));
    // Blank pieces: WebRepliesFuzz.cpp fails if parseMain returns an empty string instead of no
    // value.
    web.reply(S200, {}, Wire::mainReply({QString(), QString()}));
    web.reply(S200, {}, Wire::backupReply(QStringLiteral("หลบไป")));
    web.reply(S200, {}, Wire::backupAutoReply(QStringLiteral("หลบไป"), QStringLiteral("en")));
    web.reply(S200, {}, "[]");
    web.reply(S200, {}, "[{\"a\":1}]");
    web.reply(S429, {}, "<html><head><title>Sorry...</title></head><body><div>We're sorry...</div></body></html>");
    web.reply(S503, "30", "busy");

    // The length is given because a bare NUL literal would be taken as an empty string, and
    // without the prefix byte everything after it would shift.
    const QByteArray ask("\0", 1);
    const QByteArray check("\1", 1);
    Corpus gemini(root + QStringLiteral("/fuzz_gemini"));
    gemini.reply(S200, {}, wire::geminiText(QStringLiteral("หลบไป")), ask);
    gemini.reply(S200, {}, wire::geminiText(QStringLiteral("Get out of my way")), ask);
    gemini.reply(S200, {}, wire::geminiThoughtAndText, ask);
    gemini.reply(S200, {}, wire::geminiBlocked, ask);
    gemini.reply(S400, {}, wire::geminiKeyInvalid, ask);
    gemini.reply(S400, {}, wire::geminiBadRequest, ask);
    gemini.reply(S403, {}, wire::geminiPermissionDenied, ask);
    gemini.reply(S404, {}, wire::geminiNotFound, ask);
    gemini.reply(S500, {}, wire::geminiInternal, ask);
    gemini.reply(S429, {}, wire::geminiQuota(wire::perMinute, QStringLiteral("31s")), ask);
    // Finite as a double, yet infinite once multiplied by 1000.
    gemini.reply(S429, {}, wire::geminiQuota(wire::perMinute, QStringLiteral("1e308s")), ask);
    gemini.reply(S429, {}, wire::geminiQuota(wire::perDay, QStringLiteral("2.5s")), ask);
    gemini.reply(S200, {}, wire::geminiModelList, check);
    gemini.reply(S400, {}, wire::geminiKeyInvalid, check);

    Corpus openai(root + QStringLiteral("/fuzz_openai"));
    const QStringList models{QStringLiteral("gpt-5.4"), QStringLiteral("gpt-5.4-mini"), QStringLiteral("gpt-6-nano"),
        QStringLiteral("gpt-4o-mini"), QStringLiteral("o4-mini")};
    openai.reply(S200, {}, wire::openaiModels(models), ask);
    openai.reply(S200, {}, wire::openaiModels(models), check);
    openai.reply(S200, {}, wire::openaiChat(QStringLiteral("gpt-5.4-mini"), QStringLiteral("อย่าเหลิงไป")), ask);
    openai.reply(S200, {}, wire::openaiChat(QStringLiteral("gpt-5.4-mini"), QStringLiteral("อย่าเหลิงไป")), check);
    openai.reply(S401, {}, wire::openaiInvalidKey, ask);
    openai.reply(S429, {}, wire::openaiInsufficientQuota, ask);
    openai.reply(S429, "3", wire::openaiRateLimit, ask);
    openai.reply(S429, "1e20", wire::openaiRateLimit, check);
    openai.reply(S400, {}, wire::openaiEffortRefused, ask);
    openai.reply(S404, {}, wire::openaiModelNotFound, ask);
    openai.reply(S402, {}, wire::openaiBilling, check);
    openai.reply(S500, {}, wire::openaiServerError, ask);

    Corpus settings(root + QStringLiteral("/fuzz_settings"));
    // The unquoted commas make QSettings read both rectangles as string lists; the next seed
    // quotes them, so there they stay single strings.
    settings.add("[General]\nsize=big\nopacity=half\nband={{10, 20}, {300.5, 40}}\ncamBox={{0.1, 0.2}, {0.5, 0.25}}\n"
                 "subOnTop=0\nquickPreview=false\nscreen=-5\nlang=ja\n");
    // The camera box is 0.02 wide, exactly the largest width SettingsFuzz.cpp still reports as too
    // narrow.
    settings.add("band=\"{{-5.5, 0.25}, {100, 50}}\"\ncamBox=\"{{0.05, 0.04}, {0.02, 0.3}}\"\nsize=9\n");
    settings.add("[General]\nengine=gemini\ncontent=anime\ncameraID=@ByteArray(\\x1\\x2)\nspeak=true\n"
                 "SubScreenFrame=@Rect(10 20 640 360)\nislandTopCenter=@Point(960 40)\n");
    // No key at all: the target also parses its whole input as a rectangle, so this text reaches
    // rectFromString directly.
    settings.add("{{1e308, -1e308}, {nan, inf}}");

    Corpus script(root + QStringLiteral("/fuzz_script"));
    for (const char* line : {"Yo! Crackheads! Get outta my way!", "We hit the bank at midnight. No mistakes this time.",
             "You gonna snitch on me, homie? Ain't happening.", "Thank you, officer. Have a nice day."}) {
        // The first byte picks the content code: 0 gives game, the 1 below gives anime. The second
        // finish call takes the last two strings, here a JSON array and an object.
        script.add(QByteArray(1, '\0') + line + QByteArray(1, '\0') + "[\"Elias\"]" + QByteArray(1, '\0')
            + "{\"N1\":\"Elias\"}");
        // The line goes into the JSON unescaped, which works because none of the four holds a
        // double quote or a backslash.
        script.add(QByteArray(1, '\1') + "หลบไปซะ ไอ้พวกขี้ยา!" + QByteArray(1, '\0') + line + QByteArray(1, '\0') + "[\""
            + line + "\"]");
    }

    Corpus text(root + QStringLiteral("/fuzz_text_tools"));
    // The byte 70 is read back as an aspect of 0.1 + 70 / 16 = 4.475, that of a wide, low band.
    text.add(QByteArray(1, 70) + piece(0.2, 0.1, 0.6, 0.12, 0.93, "No mistakes this time.")
        + piece(0.05, 0.1, 0.08, 0.12, 0.9, "RICO") + piece(0.7, 0.6, 0.2, 0.08, 0.88, "Quest updated"));
    text.add(QByteArray(1, 70) + piece(0.3, 0.2, 0.4, 0.1, 0.9, "Find the missing crates near the old mill and-")
        + piece(0.3, 0.08, 0.4, 0.1, 0.9, "return them to Elias before nightfall."));
    text.add(QByteArray(1, 70) + piece(0.25, 0.1, 0.5, 0.15, 0.95, "村の北にある古い水車小屋へ行け")
        + piece(0.3, 0.3, 0.3, 0.1, 0.95, "북쪽 문으로 가세요"));
    text.add(
        QByteArray(1, 70) + piece(0.4, 0.1, 0.2, 0.1, 0.4, "HP 100/100") + piece(0.4, 0.9, 0.2, 0.1, 0.9, "12:45"));

    // An engine byte (free, gemini, openai, none) and what was pasted.
    Corpus keys(root + QStringLiteral("/fuzz_key_text"));
    // The literal is split after the opening quote's bytes because a hex escape takes every hex
    // digit that follows, and the A of the next part is one.
    keys.add(QByteArray(1, 0)
        + "\xE2\x80\x9C"
          "AIzaSyDq3Lx9-test-KEY-7fQm2pWXYZ"
          "\xE2\x80\x9D\n");
    keys.add(QByteArray(1, 1) + " 'sk-proj-Tq9vW2testKEYx4Lm8ZcR1aB7nWXYZ'\r\n");
    keys.add(QByteArray(1, 2) + "`Zx9-Qm2_Lp7.Rt4-Wv8_Yb3.Nc6-Hd1_Kf5.Gj0A`");
    keys.add(QByteArray(1, 0) + "my key is AIzaSyDq3Lx9-test-KEY-7fQm2pWXYZ thanks");
    keys.add(QByteArray(1, 2) + "AIzaSyDq3Lx9-test-K");
    keys.add(QByteArray(1, 3) + "\xE0\xB8\x81\xE0\xB8\x94\xE0\xB8\x84\xE0\xB8\xB1\xE0\xB8\x94");
    keys.add(QByteArray(1, 1) + "\"\"\"\n\t \xE2\x80\x98\xE2\x80\x99");
    return 0;
}
