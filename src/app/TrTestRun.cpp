#include "DiagnosticRuns.h"

#include "KeyStore.h"
#include "Translator.h"

#include <QElapsedTimer>

namespace {

const QStringList kDefaultLines = {
    QStringLiteral("Yo! Crackheads! Get outta my way!"),
    QStringLiteral("We hit the bank at midnight. No mistakes this time."),
    QStringLiteral("You gonna snitch on me, homie? Ain't happening."),
    QStringLiteral("Keep your head down and drive. Cops are everywhere tonight."),
    QStringLiteral("Don't get cocky. One wrong move and we're toast."),
    QStringLiteral("Thank you, officer. Have a nice day."),
};

const QStringList kRankedModels = {
    QStringLiteral("gpt-5.4"),
    QStringLiteral("gpt-5-mini"),
    QStringLiteral("gpt-5.4-mini"),
    QStringLiteral("gpt-5.4-mini-2026-03-17"),
    QStringLiteral("gpt-6-nano"),
    QStringLiteral("gpt-5.4-nano"),
    QStringLiteral("gpt-4o-mini"),
    QStringLiteral("o4-mini"),
};

// Set, even to the empty text, or none.
std::optional<QString> environment(const QString& name)
{
    const QByteArray variable = name.toLatin1();
    if (!qEnvironmentVariableIsSet(variable.constData()))
        return std::nullopt;
    return qEnvironmentVariable(variable.constData());
}

} // namespace

QCoro::Task<> trTestRun(QStringList lines, bool verify)
{
    // This run alone lets the environment choose the engine, the content type, the keys
    // and the OpenAI base, so every engine can be tried against any server without
    // touching the user's settings or key files.
    const KeyStore geminiKeys = KeyStore::gemini().withGivenKey(environment(KeyStore::gemini().testEnv()));
    const KeyStore openaiKeys = KeyStore::openai().withGivenKey(environment(KeyStore::openai().testEnv()));
    Translator::Options options;
    options.geminiKeys = &geminiKeys;
    options.openaiKeys = &openaiKeys;
    options.engine = environment(QStringLiteral("QMR_ENGINE"));
    options.content = environment(QStringLiteral("QMR_CONTENT"));
    options.openaiBase = environment(QStringLiteral("QMR_OPENAI_BASE"));
    // The translator and its network objects belong to this run's thread.
    Translator translator(std::move(options));

    // "--verify" is a switch of the run, not a line to translate.
    lines.removeAll(QStringLiteral("--verify"));
    if (lines.isEmpty())
        lines = kDefaultLines;

    // One after another: each line's time is its own.
    for (const QString& line : std::as_const(lines)) {
        QElapsedTimer clock;
        clock.start();
        const std::optional<QString> th = co_await translator.translate(line, QStringLiteral("en"), true);
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        printItem(line + QStringLiteral("\n  → ") + th.value_or(QStringLiteral("nil")) + QStringLiteral("   [")
            + translator.lastEngine() + QStringLiteral(", ") + QString::asprintf("%.1f", seconds)
            + QStringLiteral("s]"));
    }

    if (verify)
        printItem(QStringLiteral("verify: ") + QString::number(co_await translator.verifyKey()));
    if (translator.engine() == QLatin1String("openai") && openaiKeys.exists())
        printItem(QStringLiteral("verify openai: ") + co_await translator.verifyOpenAIKey());
    printItem(translator.status());
    printItem(QStringLiteral("openai rank: ") + Translator::rankOpenAIModels(kRankedModels).join(QLatin1Char(',')));
}
