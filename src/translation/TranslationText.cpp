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

} // namespace TranslationText
