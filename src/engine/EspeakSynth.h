#pragma once

#include "SpeechSynth.h"

#include <QByteArray>
#include <QPointer>

class QAudioSink;
class QBuffer;
class QProcess;

// espeak-ng's Thai voice as a child process writing WAV to its standard output, played
// from memory. espeak-ng's own playback blocks for up to a second when cancelled, so it
// never plays anything itself.
class EspeakSynth : public SpeechSynth {
    Q_OBJECT
public:
    explicit EspeakSynth(QObject* parent = nullptr);
    ~EspeakSynth() override;

    void speak(const QString& text) override;
    void stop() override;
    bool isSpeaking() const override;

    // Rate 0.52 where 0.5 is normal: espeak-ng's 175 words per minute × 0.52 / 0.5.
    static constexpr int kWordsPerMinute = 182;

    // The last complete WAV produced (for tests; playback needs no sound device for it).
    QByteArray lastAudio() const { return m_audio; }

Q_SIGNALS:
    // Emitted when synthesis of an utterance finished and playback starts (or would,
    // without a sound device).
    void audioReady();

private:
    void play(const QByteArray& wav);

    QPointer<QProcess> m_process;
    QAudioSink* m_sink = nullptr;
    QBuffer* m_buffer = nullptr;
    QByteArray m_audio;
};
