// The free engine with the real translation core script against a loopback translator that
// hands back what it receives: what goes out for a line, and what the user is shown of it.
#include "Coro.h"
#include "TranslationFixture.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The path comes in as a macro from the build. A script that can't be opened gives an empty
// string, not an error.
QString coreScript()
{
    QFile f(QStringLiteral(SABREVANE_CORE_SCRIPT));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Unlike a call to google(), this takes the line through the script's handling before and after
// the request. The content kind changes the outcome: "hackers" becomes "cheaters" for "game" and
// stays as it is for "general".
QCoro::Task<std::optional<QString>> machine(Translator& t, QString text, QString content)
{
    co_return co_await t.freeEngine().machine(std::move(text), std::move(content));
}

// Both endpoints answer with what they were sent, changed by `alter`.
void echo(TranslationFixture& f, std::function<QString(QString)> alter = {})
{
    // Captures a copy of `alter`, because the routes go on calling this after echo() has returned.
    const auto answer = [alter](const HttpRequest& r) {
        // The default `alter` is an empty std::function, and calling one throws, so it is tested
        // first. Without it the text goes back unchanged.
        QString q = r.query.queryItemValue("q", QUrl::FullyDecoded);
        if (alter)
            q = alter(q);
        // The two endpoints wrap their text differently, so the end of the path picks the shape
        // that the matching parser can read.
        return HttpReply::json(
            200, r.path.endsWith(QLatin1String("single")) ? Wire::mainReply({q}) : Wire::backupReply(q));
    };
    f.server.route(QStringLiteral("/translate_a/single"), answer);
    f.server.route(QStringLiteral("/translate_a/t"), answer);
}

// Lists the decoded text of each request on either endpoint since the last clearRequests(), to
// show in a failure message what went out.
QStringList sentTexts(const TranslationFixture& f)
{
    QStringList out;
    for (const HttpRequest& r : f.server.requests())
        out << r.query.queryItemValue("q", QUrl::FullyDecoded);
    return out;
}

// Matches a single brace, ASCII or full-width (U+FF5B, U+FF5D), so even half a marker left in the
// shown line is caught.
const QRegularExpression kMarkerLeft(QStringLiteral("[{}\\x{FF5B}\\x{FF5D}]"));

} // namespace

TEST(FreeSentence, ALineGoesOutAsOneSentenceAndComesBackWithItsNames)
{
    TranslationFixture f(coreScript());
    ASSERT_FALSE(f.scriptPath.isEmpty());
    echo(f);
    // Nine sentences of 67 characters and a last one of 30 make 633. The name looked for stands in
    // the last sentence, so losing the second piece would show.
    const QString longLine
        = QStringLiteral("Geralt rode north through the rain for three long days and nights. ").repeated(9)
        + QStringLiteral("Nobody in Velen had seen Ciri.");
    struct Case {
        const char* content;
        QString line;
        int requests; // the line goes out whole, unless there is nothing to send or it is too long
        QStringList shows; // names, titles, tags and the plain English of the slang
    };
    // The server only echoes, so Thai in an expected part can't come from it: "Captain" is shown
    // as "กัปตัน" because this side put it there. For the same reason the rest of a line stays
    // English, and the parts show which wording was sent.
    const QList<Case> cases = {
        {"game", QStringLiteral("I saw Ciri at the inn."), 1, {QStringLiteral("I saw Ciri at the inn")}},
        {"game", QStringLiteral("Tell Yennefer and Triss I said hello."), 1, {QStringLiteral("Yennefer and Triss")}},
        {"game", QStringLiteral("Where is Will?"), 1, {QStringLiteral("Where is Will")}},
        {"general", QStringLiteral("Captain Price is waiting for us."), 1, {QStringLiteral("กัปตัน Price is waiting")}},
        {"general", QStringLiteral("Doctor Vane, the patient is awake."), 1, {QStringLiteral("หมอ Vane")}},
        {"game", QStringLiteral("Have you seen Geralt's horse?"), 1, {QStringLiteral("Geralt's horse")}},
        {"anime", QStringLiteral("Naruto-kun's ramen is getting cold."), 1, {QStringLiteral("Naruto-kun's ramen")}},
        {"game", QStringLiteral("GERALT: Where is the horse?"), 1, {QStringLiteral("GERALT:")}},
        {"game", QStringLiteral("Your HP is low, heal now."), 1, {QStringLiteral("Your HP is low")}},
        {"game", QStringLiteral("Those crackheads took my loot."), 1, {QStringLiteral("Those drug addicts took")}},
        {"game", QStringLiteral("The hackers ruined the match again."), 1, {QStringLiteral("The cheaters ruined")}},
        {"general", QStringLiteral("The hackers ruined the match again."), 1, {QStringLiteral("The hackers ruined")}},
        {"anime", QStringLiteral("That main character is so cringe."), 1,
            {QStringLiteral("That protagonist is so embarrassing")}},
        {"general", QStringLiteral("Don't get cocky. One wrong move and we're toast."), 1,
            {QStringLiteral("overconfident"), QStringLiteral("we're finished")}},
        {"game", QStringLiteral("You gonna snitch on me, homie? Ain't happening."), 1,
            {QStringLiteral("tell on me"), QStringLiteral("เพื่อนซี้")}},
        {"game", QStringLiteral("Yo! Crackheads! Get outta my way!"), 1,
            {QStringLiteral("โย่! พวกติดยา!"), QStringLiteral("Get outta my way")}},
        {"game", QStringLiteral("Geralt, those crackheads took Ciri's sword!"), 1,
            {QStringLiteral("Geralt"), QStringLiteral("those drug addicts took Ciri's sword")}},
        // Nothing to send: the cries are the whole line.
        {"game", QStringLiteral("Yo! Crackheads!"), 0, {QStringLiteral("โย่! พวกติดยา!")}},
        {"anime", QStringLiteral("Damn it, Ciri!"), 0, {QStringLiteral("บ้าจริง Ciri!")}},
        // Too long for one request: cut at a sentence end.
        {"game", longLine, 2, {QStringLiteral("had seen Ciri")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // One fixture serves all the cases, so the requests of the line before must go or the
        // count would include them.
        f.server.clearRequests();
        const std::optional<QString> th
            = runCoro(machine(*f.translator, c.line, QString::fromLatin1(c.content))).value();
        // Stops the test on an empty result, since the checks below dereference it. A line with 0
        // requests must still give a text.
        ASSERT_TRUE(th);
        EXPECT_EQ(f.server.requests().size(), c.requests) << sentTexts(f).join(QLatin1String(" | ")).toStdString();
        for (const QString& part : c.shows)
            EXPECT_TRUE(th->contains(part)) << th->toStdString() << " lacks " << part.toStdString();
        EXPECT_FALSE(th->contains(kMarkerLeft)) << th->toStdString();
    }
}

TEST(FreeSentence, MarkersTheTranslatorDamagesNeverReachTheLine)
{
    struct Damage {
        const char* name;
        bool readable; // the marker still names its slot: no second round
        std::function<QString(QString)> alter;
    };
    // A marker is a number in braces; group 1 holds the number that names its slot.
    const QRegularExpression marker(QStringLiteral("\\{(\\d+)\\}"));
    const QList<Damage> damages = {
        {"spaces inside", true,
            [](QString q) {
                // The lambda owns its copy of the text, so replacing in place is harmless. {0}
                // becomes { 0 }.
                return q.replace(QLatin1Char('{'), QStringLiteral("{ "))
                    .replace(QLatin1Char('}'), QStringLiteral(" }"));
            }},
        {"full-width braces", true,
            [](QString q) {
                return q.replace(QLatin1Char('{'), QChar(0xFF5B)).replace(QLatin1Char('}'), QChar(0xFF5D));
            }},
        {"Thai digits", true,
            [marker](QString q) {
                // The matches are read from the untouched q while the changes go into a copy, so
                // the search never runs over text that is being rewritten.
                QString out = q;
                for (const QRegularExpressionMatch& m : marker.globalMatch(q)) {
                    QString digits = m.captured(1);
                    // Thai digits run from U+0E50 for zero in the same order as ASCII ones, so a 2
                    // becomes U+0E52.
                    for (QChar& ch : digits)
                        ch = QChar(0x0E50 + ch.digitValue());
                    out.replace(m.captured(0), QLatin1Char('{') + digits + QLatin1Char('}'));
                }
                return out;
            }},
        {"dropped", false, [marker](QString q) { return q.remove(marker).simplified(); }},
        {"moved to the end", true,
            [marker](QString q) {
                // The markers are gathered before the return line, because remove() changes q
                // itself and would leave none to find.
                const QStringList found = [&] {
                    QStringList l;
                    for (const QRegularExpressionMatch& m : marker.globalMatch(q))
                        l << m.captured(0);
                    return l;
                }();
                return (q.remove(marker) + QLatin1Char(' ') + found.join(QLatin1Char(' '))).simplified();
            }},
        {"doubled", false, [marker](QString q) { return q.replace(marker, QStringLiteral("{\\1} {\\1}")); }},
        {"half gone", false, [](QString q) { return q.replace(QLatin1Char('}'), QString()); }},
    };
    // Each line and what it must show whatever happened to its markers.
    const QList<QPair<QString, QStringList>> lines = {
        {QStringLiteral("I saw Ciri at the inn."), {QStringLiteral("Ciri")}},
        {QStringLiteral("Tell Yennefer and Triss I said hello."),
            {QStringLiteral("Yennefer"), QStringLiteral("Triss")}},
        {QStringLiteral("Listen, kid, you can't win this."), {QStringLiteral("ไอ้หนู")}},
        {QStringLiteral("Have you seen Geralt's horse?"), {QStringLiteral("Geralt")}},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // A new fixture for each damage keeps one round's routes and engine state out of the next.
        TranslationFixture f(coreScript());
        // The damage hits every request, a second round included, so sending the same marked text
        // again would not help; the pieces have to do without markers.
        echo(f, d.alter);
        for (const auto& [line, shows] : lines) {
            SCOPED_TRACE(line.toStdString());
            // Cleared for each line, because the checks on one request or more than one are about
            // this line alone.
            f.server.clearRequests();
            const std::optional<QString> th = runCoro(machine(*f.translator, line, QStringLiteral("game"))).value();
            ASSERT_TRUE(th);
            EXPECT_FALSE(th->contains(kMarkerLeft)) << th->toStdString();
            // Only the presence of the names is checked, not their place: with a marker moved to
            // the end, the name may well end up there too.
            for (const QString& part : shows)
                EXPECT_TRUE(th->contains(part)) << th->toStdString() << " lacks " << part.toStdString();
            // A marker past reading sends the line again, cut up around its markers.
            if (d.readable)
                EXPECT_EQ(f.server.requests().size(), 1) << sentTexts(f).join(QLatin1String(" | ")).toStdString();
            else
                EXPECT_GT(f.server.requests().size(), 1) << sentTexts(f).join(QLatin1String(" | ")).toStdString();
        }
    }
}
