#include "Screen.h"

#include <array>

namespace {

constexpr std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto crcTable = makeCrcTable();

} // namespace

quint32 displayIDForName(const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : bytes)
        crc = crcTable[(crc ^ static_cast<quint8>(ch)) & 0xFF] ^ (crc >> 8);
    crc ^= 0xFFFFFFFFu;
    // 0 means "no screen chosen" in the settings, so it can never be a display number.
    return crc == 0 ? 1 : crc;
}
