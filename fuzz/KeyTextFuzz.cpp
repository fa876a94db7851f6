// Whatever a user pastes as an API key: cleaning only ever cuts the ends off the text,
// the verdict agrees with what is left, and what passes as a key is only what a key can
// be, given to the provider its form names.
#include "FuzzSupport.h"
#include "KeyText.h"

#include <algorithm>

namespace {

bool keyCharacter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_'
        || c == u'-';
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    static const char* const engines[] = {"free", "gemini", "openai", ""};
    const QString engine = QString::fromLatin1(engines[in.byte() % 4]);
    const QString raw = QString::fromUtf8(in.rest());

    const QString key = KeyText::clean(raw);
    // Only quotes were cut from the ends of the trimmed text.
    const QString trimmed = raw.trimmed();
    // The first place the key occurs is where cleaning took it from: a key starting
    // earlier would start with a quote, which cleaning removes.
    const qsizetype head = key.isEmpty() ? 0 : trimmed.indexOf(key);
    const QString cut = trimmed.left(head) + trimmed.mid(head + key.size());
    const QString quotes = QStringLiteral("\"'`\u201C\u201D\u2018\u2019");
    if (head < 0 || !std::all_of(cut.begin(), cut.end(), [&](QChar c) { return quotes.contains(c); }))
        fuzz::fail("cleaning cut more than quotes");

    const KeyText::Verdict verdict = KeyText::judge(key);
    if ((verdict.kind == KeyText::Verdict::Empty) != key.isEmpty())
        fuzz::fail("empty and non-empty text told apart wrongly");
    if (verdict.characters < 0 || verdict.characters > key.size() || (!key.isEmpty() && verdict.characters == 0))
        fuzz::fail("a character count the text cannot have");
    const bool spaced = std::any_of(key.begin(), key.end(), [](QChar c) { return c.isSpace(); });
    if ((verdict.kind == KeyText::Verdict::Spaces) != spaced)
        fuzz::fail("white space inside judged wrongly");

    if (verdict.kind == KeyText::Verdict::Key) {
        if (key.size() < KeyText::minLength || !std::all_of(key.begin(), key.end(), keyCharacter))
            fuzz::fail("a text that is no key passed as one");
        if (verdict.characters != key.size())
            fuzz::fail("a key's characters miscounted");
        // A key pasted again as it was saved is the same key.
        if (KeyText::clean(key) != key || KeyText::judge(key).kind != KeyText::Verdict::Key)
            fuzz::fail("a saved key does not read back as itself");
        const QString provider = KeyText::provider(key, engine);
        if (provider != QLatin1String("openai") && provider != QLatin1String("gemini"))
            fuzz::fail("a provider that does not exist");
        if (key.startsWith(QLatin1String("sk-")) && provider != QLatin1String("openai"))
            fuzz::fail("an OpenAI key given to another provider");
        if (key.startsWith(QLatin1String("AIza")) && provider != QLatin1String("gemini"))
            fuzz::fail("a Google key given to another provider");
    }
    return 0;
}
