#include "TranslationText.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace TranslationText {

QString firstCharacters(const QString& text, qsizetype n)
{
    // Every grapheme is at least one code unit, so a short text needs no scan.
    if (text.size() <= n)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count < n && finder.toNextBoundary() != -1)
        ++count;
    return finder.position() < 0 ? text : text.left(finder.position());
}

bool isCJK(const QString& text)
{
    for (const uint c : text.toUcs4()) {
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF))
            return true;
    }
    return false;
}

} // namespace TranslationText
