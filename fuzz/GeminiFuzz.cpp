// The Gemini engine reading whatever the service might answer, success and error bodies
// and the retry delay alike, and what it makes of it: a model is never parked in the
// past, nor for longer than until the next quota reset.
#include "Clock.h"
#include "FuzzSupport.h"
#include "GeminiApiEngine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The real output check, so accepted and rejected answers are both reached.
    fuzz::startWithScript();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const bool verify = in.byte() & 1;
    fuzz::CannedNetwork network(fuzz::Canned::from(in));
    ManualClock clock(QDateTime(QDate(2026, 3, 8), QTime(9, 30), Qt::UTC));
    QString lastAIError;
    AIEngineDeps deps = fuzz::aiDeps(network, clock, QStringLiteral("AIza-fuzz-key"), QStringLiteral("game"),
        QStringLiteral("http://gemini.invalid"));
    deps.lastAIError = &lastAIError;
    GeminiApiEngine engine(std::move(deps), {1000, 1000});

    if (verify)
        fuzz::run(engine.verifyKey());
    else
        fuzz::run(engine.gemini(QStringLiteral("We hit the bank at midnight.")));

    const QDateTime now = clock.now();
    const QDateTime latest = GeminiApiEngine::nextPacificMidnight(now).addSecs(86400);
    for (const QDateTime& until : engine.busyUntil()) {
        if (until < now)
            fuzz::fail("a model was parked in the past");
        if (until > latest)
            fuzz::fail("a model was parked beyond the next quota reset and a day");
    }
    if (lastAIError.contains(QLatin1String("AIza-fuzz-key")))
        fuzz::fail("the key reached the reason text");
    return 0;
}
