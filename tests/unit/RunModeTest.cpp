/*
 * Runs a table of command lines through selectRunMode and compares the kind, the inputs, the
 * verify flag and isDiagnostic() with what each row expects. The picture loader is handed in as a
 * function, so the rules are tested without image files. The rows pin the precedence: help or
 * version wins unless an earlier flag takes it as its own input, then a first camsim whose picture
 * loads, then ocrtest or trtest, then selftest, and Desktop when nothing applies.
 */
#include "RunMode.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: args is the full argument list with the program path in front, the last
// three fields are the expected result, and name is printed when a check fails.
struct Case {
    const char* name;
    QStringList args;
    RunMode::Kind kind;
    QStringList inputs;
    bool verify;
};

// Only "pic.png" and "other.jpg" load as pictures.
bool loads(const QString& path) { return path == QLatin1String("pic.png") || path == QLatin1String("other.jpg"); }

// Puts a program path in front, as a real argument list has one, so the rows list just what the
// user would type and the flags start at index 1.
QStringList argv(std::initializer_list<const char*> rest)
{
    QStringList out{QStringLiteral("/usr/bin/sabrevane")};
    for (const char* a : rest)
        out.append(QString::fromUtf8(a));
    return out;
}

} // namespace

TEST(RunMode, SelectsTheFirstRuleThatApplies)
{
    // Whether a flag counts depends on what stands before it. In "--camsim --help" the second word
    // is camsim's picture name, so no help is shown and, as it does not load, the result is
    // Desktop. In "--camsim x --camsim --version" the first camsim takes x, the second takes
    // nothing, and --version counts.
    const Case cases[] = {
        {"no arguments", argv({}), RunMode::Desktop, {}, false},
        {"camsim with picture", argv({"--camsim", "pic.png"}), RunMode::CamSim, {}, false},
        {"camsim wins over every other flag", argv({"--trtest", "x", "--camsim", "pic.png", "--selftest"}),
            RunMode::CamSim, {}, false},
        {"only the first camsim counts", argv({"--camsim", "broken.txt", "--camsim", "pic.png"}), RunMode::Desktop, {},
            false},
        {"camsim last", argv({"--camsim"}), RunMode::Desktop, {}, false},
        {"broken camsim then selftest", argv({"--camsim", "broken.txt", "--selftest"}), RunMode::SelfTest, {}, false},
        {"ocrtest with nothing after it", argv({"--ocrtest"}), RunMode::OcrTest, {}, false},
        {"ocrtest takes everything after it", argv({"--ocrtest", "pic.png", "--trtest", "word"}), RunMode::OcrTest,
            {"pic.png", "--trtest", "word"}, false},
        {"trtest with lines", argv({"--trtest", "Hello there", "Bye"}), RunMode::TrTest, {"Hello there", "Bye"}, false},
        {"trtest wins over selftest", argv({"--selftest", "--trtest"}), RunMode::TrTest, {}, false},
        {"verify anywhere", argv({"--verify", "--trtest", "Hi"}), RunMode::TrTest, {"Hi"}, true},
        {"verify after trtest is also input", argv({"--trtest", "--verify"}), RunMode::TrTest, {"--verify"}, true},
        {"verify alone", argv({"--verify"}), RunMode::Desktop, {}, false},
        {"selftest", argv({"--selftest"}), RunMode::SelfTest, {}, false},
        {"flags compare case-sensitively", argv({"--SELFTEST", "--OcrTest"}), RunMode::Desktop, {}, false},
        {"demo switches are desktop", argv({"--subdemo", "--full"}), RunMode::Desktop, {}, false},
        {"help", argv({"--help"}), RunMode::Help, {}, false},
        {"short help", argv({"-h"}), RunMode::Help, {}, false},
        {"version", argv({"--version"}), RunMode::Version, {}, false},
        {"the first of help and version wins", argv({"--version", "-h"}), RunMode::Version, {}, false},
        {"help with a demo switch", argv({"--subdemo", "--help"}), RunMode::Help, {}, false},
        {"help before trtest", argv({"--help", "--trtest", "Hi"}), RunMode::Help, {}, false},
        {"help before a working camsim", argv({"--help", "--camsim", "pic.png"}), RunMode::Help, {}, false},
        {"help after the camsim picture", argv({"--camsim", "pic.png", "-h"}), RunMode::Help, {}, false},
        {"help after trtest is a line", argv({"--trtest", "--help"}), RunMode::TrTest, {"--help"}, false},
        {"version after ocrtest is a picture", argv({"--ocrtest", "--version"}), RunMode::OcrTest, {"--version"},
            false},
        {"help after ocrtest before trtest is input", argv({"--ocrtest", "-h", "--trtest"}), RunMode::OcrTest,
            {"-h", "--trtest"}, false},
        {"help as the camsim picture", argv({"--camsim", "--help"}), RunMode::Desktop, {}, false},
        {"help as the camsim picture, then selftest", argv({"--camsim", "-h", "--selftest"}), RunMode::SelfTest, {},
            false},
        {"only the first camsim has a picture", argv({"--camsim", "x", "--camsim", "--version"}), RunMode::Version, {},
            false},
        {"help compares case-sensitively", argv({"--HELP", "-H", "--Version"}), RunMode::Desktop, {}, false},
    };
    for (const Case& c : cases) {
        const RunMode m = selectRunMode(c.args, loads);
        EXPECT_EQ(m.kind, c.kind) << c.name;
        EXPECT_EQ(m.inputs, c.inputs) << c.name;
        EXPECT_EQ(m.verify, c.verify) << c.name;
        // Worked out from the expected kind, not from m, so a wrong kind cannot hide a wrong
        // isDiagnostic().
        const bool diagnostic = c.kind != RunMode::Desktop && c.kind != RunMode::Help && c.kind != RunMode::Version;
        EXPECT_EQ(m.isDiagnostic(), diagnostic) << c.name;
    }
    // The table has no column for the picture path, so it is checked here.
    EXPECT_EQ(selectRunMode(argv({"--camsim", "other.jpg"}), loads).picture, QStringLiteral("other.jpg"));
}
