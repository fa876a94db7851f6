#pragma once

#include <QObject>
#include <QString>

// A Thai voice. Kept behind this small interface because espeak-ng's Thai voice has no
// tones and a better one should be able to replace it without touching the callers.
class SpeechSynth : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts speaking text; whatever was playing must already be stopped.
    virtual void speak(const QString& text) = 0;
    // Silences speech at once.
    virtual void stop() = 0;
    virtual bool isSpeaking() const = 0;
};
