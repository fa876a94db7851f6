/*
 * Drives Speaker with a real EspeakSynth and counts its audioReady signals to learn which lines
 * were synthesised to the end.
 */
#include "Speaker.h"
#include "EspeakSynth.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(Speaker, NewLineCutsOffThePreviousAtOnce)
{
    // Speaker takes ownership through the unique_ptr; the raw pointer is kept to watch the
    // synthesiser and is valid while speaker lives.
    auto* synth = new EspeakSynth;
    Speaker speaker{std::unique_ptr<SpeechSynth>(synth)};
    QSignalSpy ready(synth, &EspeakSynth::audioReady);

    speaker.say(QStringLiteral("ประโยคแรกที่ยาวมากและควรถูกตัดทิ้งก่อนที่จะพูดจบ"));
    EXPECT_TRUE(synth->isSpeaking());
    QElapsedTimer t;
    t.start();
    speaker.say(QStringLiteral("สวัสดีครับ"));
    EXPECT_LT(t.elapsed(), 300) << "cutting off must not block";
    ASSERT_TRUE(ready.wait(5000));
    // Only the second line was synthesised to the end: the first one never follows.
    EXPECT_FALSE(ready.wait(300));
    EXPECT_EQ(ready.count(), 1);
    const QByteArray wav = synth->lastAudio();
    ASSERT_TRUE(wav.startsWith("RIFF"));
    EXPECT_GT(wav.size(), 10000);

    speaker.stop();
    EXPECT_FALSE(synth->isSpeaking());
}

TEST(Speaker, TextIsNeverReadAsAnOption)
{
    auto* synth = new EspeakSynth;
    Speaker speaker{std::unique_ptr<SpeechSynth>(synth)};
    QSignalSpy ready(synth, &EspeakSynth::audioReady);
    speaker.say(QStringLiteral("--version"));
    ASSERT_TRUE(ready.wait(5000));
    // Text taken as a command-line switch would yield no speech, so the WAV header shows that it
    // was spoken.
    EXPECT_TRUE(synth->lastAudio().startsWith("RIFF"));
}
