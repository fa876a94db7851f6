#pragma once

// Subtitles of every source language over the scenery that turns into stray symbols on
// the subtitle row, with their truths: the corpus the scenery filter and the Chinese
// recognizer are measured on (bench/RecognitionBench) and tested against.
#include "SubtitlePictures.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

namespace SceneryCorpus {

struct Truth {
    QString lang; // the code the program reads it with
    QString font; // the script of the font (simplified or traditional glyphs for Chinese)
    QString text;
};

// A few lines per language; Chinese in both scripts, so a reading that changes the script
// counts as wrong.
inline const QList<Truth>& truths()
{
    static const QList<Truth> all{
        {QStringLiteral("en"), QStringLiteral("en"), QStringLiteral("We hit the bank at midnight.")},
        {QStringLiteral("en"), QStringLiteral("en"), QStringLiteral("Where did you put the keys?")},
        {QStringLiteral("en"), QStringLiteral("en"),
            QStringLiteral("Don't get cocky, one wrong move and we're toast.")},
        {QStringLiteral("ja"), QStringLiteral("ja"), QStringLiteral("村の北にある古い水車小屋へ行け")},
        {QStringLiteral("ja"), QStringLiteral("ja"), QStringLiteral("ちょっと待ってください")},
        {QStringLiteral("ja"), QStringLiteral("ja"), QStringLiteral("今日はもう帰ろうか")},
        {QStringLiteral("zh"), QStringLiteral("zh"), QStringLiteral("我进去帮他")},
        {QStringLiteral("zh"), QStringLiteral("zh"), QStringLiteral("你们接着善后")},
        {QStringLiteral("zh"), QStringLiteral("zh"), QStringLiteral("北门与队长对话")},
        {QStringLiteral("zh"), QStringLiteral("zh-Hant"), QStringLiteral("北門與隊長對話")},
        {QStringLiteral("zh"), QStringLiteral("zh-Hant"), QStringLiteral("我們說過這件事")},
        {QStringLiteral("zh"), QStringLiteral("zh-Hant"), QStringLiteral("你們接著善後")},
        {QStringLiteral("ko"), QStringLiteral("ko"), QStringLiteral("북쪽 문으로 가세요")},
        {QStringLiteral("ko"), QStringLiteral("ko"), QStringLiteral("잠깐만 기다려")},
        {QStringLiteral("ko"), QStringLiteral("ko"), QStringLiteral("정말 고마워요")},
    };
    return all;
}

// The busy sceneries (a plain ground is the control, not part of the corpus).
inline QList<SubtitlePictures::Scenery> busySceneries()
{
    using SubtitlePictures::Scenery;
    return {Scenery::LineArt, Scenery::Foliage, Scenery::Sparkles, Scenery::Gradient, Scenery::Photo};
}

// The two fills fansubs use.
inline QList<QColor> fills() { return {QColor(Qt::white), QColor(250, 226, 80)}; }

// A group name for tables: the language code, with traditional Chinese apart.
inline QString group(const Truth& t) { return t.font == QLatin1String("zh-Hant") ? QStringLiteral("zh-Hant") : t.lang; }

} // namespace SceneryCorpus
