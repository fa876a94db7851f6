#include "TextMask.h"

#include <algorithm>
#include <cstdlib>

namespace {

// An edge of text: neighbours this far apart in brightness, the brighter one this bright.
// Outlined subtitles and printed text reach 150–250 across an edge; the scenery of
// games and films at night, a pan over a dim room or soft clouds stay far under it.
constexpr int minStep = 100;
constexpr int minBright = 170;
// The share of the text's cells that may differ while it is still the same text:
// antialiasing and a glint or two.
constexpr double tolerance = 0.04;
constexpr int toleranceCells = 2;

inline int luma(QRgb c) { return (qRed(c) * 77 + qGreen(c) * 150 + qBlue(c) * 29) >> 8; }

} // namespace

TextMask TextMask::of(const QImage& picture)
{
    TextMask mask;
    if (picture.isNull())
        return mask;
    const QImage rgb = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
        ? picture
        : picture.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width();
    const int h = rgb.height();
    mask.m_picture = rgb.size();
    mask.m_grid = QSize((w + cell - 1) / cell, (h + cell - 1) / cell);
    mask.m_bits.assign(size_t(mask.m_grid.width()) * size_t(mask.m_grid.height()), false);

    std::vector<int> above(size_t(w), 0);
    std::vector<int> here(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x)
            here[size_t(x)] = luma(row[x]);
        const size_t gridRow = size_t(y / cell) * size_t(mask.m_grid.width());
        for (int x = 0; x < w; ++x) {
            const int l = here[size_t(x)];
            bool edge = false;
            if (x + 1 < w) {
                const int r = here[size_t(x + 1)];
                edge = std::abs(l - r) >= minStep && std::max(l, r) >= minBright;
            }
            if (!edge && y > 0) {
                const int u = above[size_t(x)];
                edge = std::abs(l - u) >= minStep && std::max(l, u) >= minBright;
            }
            if (edge)
                mask.m_bits[gridRow + size_t(x / cell)] = true;
        }
        std::swap(above, here);
    }
    mask.m_cells = int(std::count(mask.m_bits.begin(), mask.m_bits.end(), true));
    return mask;
}

bool TextMask::sameText(const TextMask& other) const
{
    if (isNull() || other.isNull() || m_picture != other.m_picture)
        return false;
    int differ = 0;
    for (size_t i = 0; i < m_bits.size(); ++i) {
        if (m_bits[i] != other.m_bits[i])
            ++differ;
    }
    return differ <= std::max(toleranceCells, int(tolerance * std::max(m_cells, other.m_cells)));
}

std::optional<std::pair<int, int>> TextMask::textRows() const
{
    std::optional<int> first;
    int last = 0;
    for (int gy = 0; gy < m_grid.height(); ++gy) {
        const auto row = m_bits.begin() + std::ptrdiff_t(gy) * m_grid.width();
        if (std::find(row, row + m_grid.width(), true) == row + m_grid.width())
            continue;
        if (!first)
            first = gy;
        last = gy;
    }
    if (!first)
        return std::nullopt;
    return std::make_pair(*first * cell, std::min(m_picture.height(), (last + 1) * cell));
}
