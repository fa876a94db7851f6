#pragma once

#include <QString>

namespace TranslationText {

// The first n user-perceived characters (grapheme clusters) of text: a Thai vowel mark
// or an emoji sequence is never split from its base.
QString firstCharacters(const QString& text, qsizetype n);

} // namespace TranslationText
