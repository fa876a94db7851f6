#pragma once

#include <QString>

#include <memory>

class SpeechSynth;

// Reads Thai translations aloud. A new line always cuts off the previous one, so speech
// never lags behind the subtitles.
class Speaker {
public:
    explicit Speaker(std::unique_ptr<SpeechSynth> synth);
    ~Speaker();

    void say(const QString& text);
    void stop();

    SpeechSynth* synth() const { return m_synth.get(); }

private:
    std::unique_ptr<SpeechSynth> m_synth;
};
