/*
 * Turns pasted text into a candidate key, classifies it and picks a provider for it. The steps are
 * separate pure functions: clean() strips the ends, judge() expects text that has been through it,
 * and provider() looks only at the prefix, so it names a provider even for text that judge() turns
 * down.
 */
#include "KeyText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

bool isQuote(QChar c)
{
    switch (c.unicode()) {
    case u'"':
    case u'\'':
    case u'\u201C': // “
    case u'\u201D': // ”
    case u'\u2018': // ‘
    case u'\u2019': // ’
    case u'`':
        return true;
    default:
        return false;
    }
}

// Compares ASCII ranges because QChar::isLetterOrNumber() would also accept letters such as é.
bool isKeyCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_'
        || u == u'-';
}

const QString kOpenAIPrefix = QStringLiteral("sk-");
const QString kGooglePrefix = QStringLiteral("AIza");

} // namespace

QString KeyText::clean(const QString& raw)
{
    // Only the ends: a quote or a space inside is the judge's business.
    const QString trimmed = raw.trimmed();
    qsizetype from = 0;
    qsizetype to = trimmed.size();
    while (from < to && isQuote(trimmed.at(from)))
        ++from;
    // Stops at from, so text made of quotes alone ends up empty. White space just inside the
    // quotes stays, and judge() then reports Spaces.
    while (to > from && isQuote(trimmed.at(to - 1)))
        --to;
    return trimmed.mid(from, to - from);
}

KeyText::Verdict KeyText::judge(const QString& cleaned)
{
    if (cleaned.isEmpty())
        return {Verdict::Empty, 0};
    const qsizetype count = characters(cleaned);
    // Tested before the length, so "ab cd" is Spaces with 5 characters, not NotAKey.
    if (std::any_of(cleaned.begin(), cleaned.end(), [](QChar c) { return c.isSpace(); }))
        return {Verdict::Spaces, count};
    // Every key character is one UTF-16 unit and one character, so the length decides.
    if (cleaned.size() < minLength || !std::all_of(cleaned.begin(), cleaned.end(), isKeyCharacter))
        return {Verdict::NotAKey, count};
    return {Verdict::Key, count};
}

QString KeyText::provider(const QString& key, const QString& engine)
{
    if (key.startsWith(kOpenAIPrefix))
        return QStringLiteral("openai");
    if (key.startsWith(kGooglePrefix))
        return QStringLiteral("gemini");
    return engine == QLatin1String("openai") ? QStringLiteral("openai") : QStringLiteral("gemini");
}

qsizetype KeyText::characters(const QString& text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary() returns -1 once the end is passed, so an empty text counts 0.
    while (graphemes.toNextBoundary() > 0)
        ++count;
    return count;
}
