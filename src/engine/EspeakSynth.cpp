/*
 * Speaks by running espeak-ng once per utterance and playing the WAV it prints. speak() starts the
 * child and returns; when the child finishes cleanly, its output goes to play(), which finds the
 * samples and starts a sink reading them from a memory buffer. stop() tears down whichever stage
 * is running, and it is called before each utterance, when the sink runs dry and on destruction.
 * m_process names the current child, so a finish from another one is ignored.
 */
#include "EspeakSynth.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QProcess>
#include <QtEndian>

namespace {

// Reads the format of a canonical RIFF/WAVE header and where its samples start.
bool parseWav(const QByteArray& wav, QAudioFormat* format, qsizetype* dataOffset)
{
    // The 12 bytes checked here hold the RIFF tag, a size that is not looked at, and the WAVE tag;
    // chunks follow.
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return false;
    qsizetype pos = 12;
    bool haveFormat = false;
    while (pos + 8 <= wav.size()) {
        const QByteArray id = wav.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + pos + 4);
        const qsizetype body = pos + 8;
        // The fields read here end 16 bytes into the body, so a format chunk cut short is skipped
        // instead of read past the end.
        if (id == "fmt " && body + 16 <= wav.size()) {
            const quint16 channels = qFromLittleEndian<quint16>(wav.constData() + body + 2);
            const quint32 rate = qFromLittleEndian<quint32>(wav.constData() + body + 4);
            const quint16 bits = qFromLittleEndian<quint16>(wav.constData() + body + 14);
            if (bits != 16)
                return false;
            format->setSampleRate(static_cast<int>(rate));
            format->setChannelCount(channels);
            format->setSampleFormat(QAudioFormat::Int16);
            haveFormat = true;
        } else if (id == "data") {
            // espeak-ng writing to a pipe cannot go back to fill in the size: take the rest.
            *dataOffset = body;
            // Samples that come before any format chunk cannot be interpreted, so that order
            // counts as failure.
            return haveFormat;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 6 bytes.
        pos = body + static_cast<qsizetype>(size) + (size & 1);
    }
    return false;
}

} // namespace

EspeakSynth::EspeakSynth(QObject* parent)
    : SpeechSynth(parent)
{
}

EspeakSynth::~EspeakSynth() { stop(); }

void EspeakSynth::speak(const QString& text)
{
    stop();
    auto* process = new QProcess(this);
    m_process = process;
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        // Deletion waits for the event loop, so the output can still be read below. After a failed
        // exit the same deletion empties m_process, which is a QPointer.
        process->deleteLater();
        if (m_process != process || status != QProcess::NormalExit || code != 0)
            return;
        m_process = nullptr;
        play(process->readAllStandardOutput());
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // A child that never started emits no finished signal, so it is cleaned up here; after a
        // crash the handler above does it.
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
            if (m_process == process)
                m_process = nullptr;
        }
    });
    // The text goes through standard input, never the argument list, so nothing in a
    // subtitle can be read as an option.
    process->start(QStringLiteral("espeak-ng"),
        {QStringLiteral("-v"), QStringLiteral("th"), QStringLiteral("-s"), QString::number(kWordsPerMinute),
            QStringLiteral("--stdout"), QStringLiteral("--stdin")});
    process->write(text.toUtf8());
    process->write("\n");
    // The end of input tells the child that the text is complete.
    process->closeWriteChannel();
}

void EspeakSynth::play(const QByteArray& wav)
{
    m_audio = wav;
    QAudioFormat format;
    qsizetype offset = 0;
    if (!parseWav(wav, &format, &offset)) {
        Q_EMIT audioReady();
        return;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!device.isNull() && device.isFormatSupported(format)) {
        m_buffer = new QBuffer(this);
        // Only the samples go in, since the sink would play the header as sound.
        m_buffer->setData(wav.mid(offset));
        m_buffer->open(QIODevice::ReadOnly);
        m_sink = new QAudioSink(device, format, this);
        connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            // Idle means the buffer has been played to its end; stop() then frees both sink and
            // buffer.
            if (state == QAudio::IdleState)
                stop();
        });
        m_sink->start(m_buffer);
    }
    Q_EMIT audioReady();
}

void EspeakSynth::stop()
{
    if (m_process) {
        QProcess* p = m_process;
        m_process = nullptr;
        // Disconnected before the kill, so the finish it causes does not reach the handlers set in
        // speak().
        p->disconnect(this);
        p->kill();
        p->waitForFinished(200);
        p->deleteLater();
    }
    if (m_sink) {
        // The sink goes before the buffer it reads from.
        m_sink->disconnect(this);
        m_sink->stop();
        m_sink->deleteLater();
        m_sink = nullptr;
    }
    if (m_buffer) {
        m_buffer->deleteLater();
        m_buffer = nullptr;
    }
}

bool EspeakSynth::isSpeaking() const { return m_process || (m_sink && m_sink->state() == QAudio::ActiveState); }
