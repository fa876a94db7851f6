#pragma once

#include <QString>

// Kana, the CJK unified ideographs and Hangul syllables: the scripts whose lines are
// read, joined and translated differently from Latin text.
inline bool isCJKScalar(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF);
}

inline bool containsCJK(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        if (isCJKScalar(c))
            return true;
    }
    return false;
}
