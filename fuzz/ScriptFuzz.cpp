// The translation core script as the program hosts it, given arbitrary strings in every
// argument of all six of its functions. A call may give nothing, but it must come back.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startWithScript();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    // Three strings separated by NUL bytes; the content code comes from the first byte,
    // a known one most of the time.
    static const QString contents[] = {QStringLiteral("game"), QStringLiteral("anime"), QStringLiteral("general")};
    const uint8_t pick = in.byte();
    const QString a = QString::fromUtf8(in.until('\0'));
    const QString b = QString::fromUtf8(in.until('\0'));
    const QString c = QString::fromUtf8(in.rest());
    const QString content = pick < 240 ? contents[pick % 3] : c;
    ScriptHost& host = fuzz::coreScript();

    host.call(QStringLiteral("prepare"), {a, content});
    host.call(QStringLiteral("finish"), {a, b, content});
    host.call(QStringLiteral("wordCount"), {a});
    host.call(QStringLiteral("sysPrompt"), {content});
    host.call(QStringLiteral("geminiUserPrompt"), {a, b, content});
    host.call(QStringLiteral("checkGemini"), {a, b});
    // Names JSON as the free engine hands it back.
    host.call(QStringLiteral("finish"), {b, c, content});
    return 0;
}
