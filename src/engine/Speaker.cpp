/*
 * Owns a voice and silences it before each new line.
 */
#include "Speaker.h"

#include "SpeechSynth.h"

Speaker::Speaker(std::unique_ptr<SpeechSynth> synth)
    : m_synth(std::move(synth))
{
}

// SpeechSynth is complete here, which unique_ptr needs to delete it.
Speaker::~Speaker() = default;

void Speaker::say(const QString& text)
{
    m_synth->stop();
    m_synth->speak(text);
}

void Speaker::stop() { m_synth->stop(); }
