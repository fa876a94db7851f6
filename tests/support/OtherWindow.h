#pragma once

// Another program's window on the private X display (capture_helper_window): a white
// window with black English text, or a page of speech balloons, or a full-screen "game".
// It tells what it shows and which keys reach it.
#include "TestEnv.h"
#include "WaitUntil.h"

#include <QByteArrayList>
#include <QProcess>
#include <QRect>
#include <QString>

class OtherWindow {
public:
    OtherWindow() = default;
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;
    ~OtherWindow() { stop(); }

    // Starts it at qtRect and waits until it is painted on screen. kind: empty,
    // "translucent", "shaped", "fullscreen" or "balloons" (parts of text between "|").
    bool start(const QRect& qtRect, const QString& text, const QString& kind = {})
    {
        m_process.start(TestEnv::binDir() + QStringLiteral("/capture_helper_window"),
            {QString::number(qtRect.x()), QString::number(qtRect.y()), QString::number(qtRect.width()),
                QString::number(qtRect.height()), text, kind});
        if (!m_process.waitForStarted(5000))
            return false;
        return waitFor("ready");
    }

    // Replaces the text and waits until the new one is on screen.
    bool setText(const QString& text)
    {
        m_process.write(text.toUtf8() + '\n');
        return waitFor("shown");
    }

    qint64 pid() const { return m_process.processId(); }

    // The Qt key codes of the key presses it received so far.
    QList<int> keys()
    {
        read();
        QList<int> out;
        for (const QByteArray& line : m_out.split('\n')) {
            if (line.startsWith("key "))
                out.append(line.mid(4).toInt());
        }
        return out;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    void read() { m_out += m_process.readAllStandardOutput(); }

    // Waits for the next announcement of `word` after those already seen.
    bool waitFor(const QByteArray& word)
    {
        const qsizetype seen = m_out.count(word);
        return waitUntil(
            [&] {
                read();
                return m_out.count(word) > seen;
            },
            10000);
    }

    QProcess m_process;
    QByteArray m_out;
};
