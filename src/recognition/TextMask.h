#pragma once

#include <QImage>
#include <QSize>

#include <optional>
#include <utility>
#include <vector>

// The text layer of a picture, coarsely: which cells of a grid hold the sharp, strong
// edges that text strokes make (a bright fill against its dark outline, dark ink against
// a light box). Scenery that moves behind a still subtitle (a scrolling sky, a pan over a
// dim room) has softer or dimmer edges and leaves the mask as it is, so the live loop
// can tell "only the scene moved" from "the text changed" without reading the picture.
// A value type; computing it costs about a millisecond for a 1613 × 346 band.
class TextMask {
public:
    TextMask() = default;
    static TextMask of(const QImage& picture);

    // Whether the two show the same text: both from pictures of one size, and the cells
    // that differ are a small share of the text's cells. A changed, added or removed line
    // differs in far more; a line that grew by a character in a long one may not, which
    // the similarity of readings would not tell apart either.
    bool sameText(const TextMask& other) const;

    // The rows of the picture from the first to the last that hold text edges, in pixels
    // (whole cells); none when no cell does.
    std::optional<std::pair<int, int>> textRows() const;

    bool isNull() const { return m_grid.isEmpty(); }
    // Cells that hold text edges.
    int cells() const { return m_cells; }

    // A cell is this many pixels square.
    static constexpr int cell = 8;

private:
    QSize m_picture;
    QSize m_grid;
    std::vector<bool> m_bits;
    int m_cells = 0;
};
