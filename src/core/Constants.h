#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// Process-wide colours and tables, all immutable.

struct CodeName {
    QString code;
    QString name;
};

inline const QColor accent = QColor::fromRgbF(1.0f, 0.37f, 0.66f, 1.0f);
inline const QColor accent2 = QColor::fromRgbF(0.24f, 0.90f, 0.82f, 1.0f);
// Same value as accent on purpose: every "orange" highlight in the UI is the pink accent.
inline const QColor orange = QColor::fromRgbF(1.0f, 0.37f, 0.66f, 1.0f);
inline const QColor violet = QColor::fromRgbF(0.55f, 0.36f, 0.96f, 1.0f);

inline constexpr std::array<double, 5> fontSizes{18, 22, 28, 34, 42};

// Source languages, in the cycling order of the language hot key.
inline const QList<CodeName> languages{
    {QStringLiteral("auto"), QStringLiteral("อัตโนมัติ")},
    {QStringLiteral("en"), QStringLiteral("อังกฤษ")},
    {QStringLiteral("ja"), QStringLiteral("ญี่ปุ่น")},
    {QStringLiteral("zh"), QStringLiteral("จีน")},
    {QStringLiteral("ko"), QStringLiteral("เกาหลี")},
};

inline const QList<CodeName> contentTypes{
    {QStringLiteral("game"), QStringLiteral("เกม")},
    {QStringLiteral("anime"), QStringLiteral("อนิเมะ")},
    {QStringLiteral("general"), QStringLiteral("YouTube / ทั่วไป")},
};

// Thai label of a code in one of the tables above; the code itself when unknown.
QString nameForCode(const QList<CodeName>& table, const QString& code);
