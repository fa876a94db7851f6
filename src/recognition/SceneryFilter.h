#pragma once

#include "Line.h"

#include <QImage>
#include <QList>

// The live loop's guard against the scenery behind a subtitle. Over line art, foliage or
// sparkles a recognizer reads bits of the picture as text on the subtitle's own row
// ("我进去帮他 “” ee | /有 SN"), which the assembly rules cannot tell from the subtitle
// because they share its row and lie close to it. Given the picture the pieces were read
// from, this keeps, on each row that holds centred text, only the run of words around the
// centre that looks like the subtitle and drops what lies beyond the first word that does
// not:
// - a run of symbols that is not sentence punctuation next to a word (a glint read as "+",
//   a branch as "|" or "/", an opening quote at a row's end);
// - a word whose column holds little of the subtitle's outlined fill colour (line art or
//   leaves read as letters beside a white or yellow subtitle);
// - a word far shorter or taller than the subtitle's words;
// - a word set apart from the subtitle by a gap wider than the assembly rules allow;
// - an unsure scrap of three Latin letters or fewer at either end;
// - symbols stuck to the outer words that no line begins or ends with.
// Pieces lying over the subtitle's own piece (scenery read as a second line on its row)
// go too.
// Rows without centred text are left as they are (the assembly rules drop them).
// Pieces that lose words keep their confidence; their text and box shrink to what is
// left. Pure and deterministic.
namespace SceneryFilter {

QList<Line> apply(const QList<Line>& lines, const QImage& picture);

} // namespace SceneryFilter
