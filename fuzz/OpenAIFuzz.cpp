// The OpenAI engine reading whatever the service might answer: the model list, chat
// replies, error bodies and the retry-after header, and what it makes of them: a model
// is never parked in the past nor for more than an hour or a day.
#include "Clock.h"
#include "FuzzSupport.h"
#include "OpenAIApiEngine.h"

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
    ManualClock clock;
    OpenAIApiEngine engine(fuzz::aiDeps(network, clock, QStringLiteral("sk-fuzz-key"), QStringLiteral("anime"),
                               QStringLiteral("http://openai.invalid/v1")),
        {1000, 1000, 1000});

    if (verify)
        fuzz::run(engine.verifyOpenAIKey());
    else
        fuzz::run(engine.openai(QStringLiteral("Don't get cocky.")));

    const QDateTime now = clock.now();
    for (const QDateTime& until : engine.busy()) {
        if (until < now)
            fuzz::fail("a model was parked in the past");
        if (until > now.addSecs(86400))
            fuzz::fail("a model was parked for more than a day");
    }
    if (engine.noCreditUntil().isValid() && engine.noCreditUntil() > now.addSecs(600))
        fuzz::fail("the account was marked without credit for more than 600 s");
    return 0;
}
