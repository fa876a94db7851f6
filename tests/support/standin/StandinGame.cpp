// A stand-in for a game or a video player: a window covering the screen that shows a
// scripted sequence of subtitle frames at the bottom over a dark, busy background.
//
//   standin-game SCRIPT [--moving] [--loop]
//
// SCRIPT holds one frame per line: "<milliseconds>|<subtitle>", where "\n" in the
// subtitle breaks the line and an empty subtitle is a gap. With --moving the background
// scrolls on every frame of the display (a moving scene behind a still subtitle).
// Each time a frame's subtitle is first painted, "frame <index> <epoch ms>" is printed.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

struct Frame {
    int ms = 1000;
    QString text;
};

class StandinWindow : public QWidget {
public:
    StandinWindow(QList<Frame> frames, bool moving, bool loop)
        : m_frames(std::move(frames))
        , m_moving(moving)
        , m_loop(loop)
    {
        setWindowTitle(QStringLiteral("Stand-in Game"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_step.setSingleShot(true);
        connect(&m_step, &QTimer::timeout, this, [this] { advance(); });
        if (m_moving) {
            connect(&m_scroll, &QTimer::timeout, this, [this] {
                m_offset = (m_offset + 7) % 400;
                update();
            });
            m_scroll.start(33);
        }
    }

    void begin()
    {
        m_index = -1;
        advance();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // A dark scene with some structure, so the band is not a flat colour.
        p.fillRect(rect(), QColor(22, 26, 38));
        for (int x = -400 + m_offset; x < width(); x += 80) {
            p.fillRect(QRect(x, 0, 36, height()), QColor(34, 40, 58));
        }
        p.setPen(QColor(90, 200, 120));
        QFont hud(QStringLiteral("Noto Sans"));
        hud.setPixelSize(22);
        p.setFont(hud);
        p.drawText(QRect(30, 20, 400, 40), Qt::AlignLeft, QStringLiteral("HP 100  AMMO 30"));

        const QString text = m_index >= 0 && m_index < m_frames.size() ? m_frames.at(m_index).text : QString();
        if (!text.isEmpty()) {
            QFont f(QStringLiteral("Noto Sans"));
            f.setPixelSize(40);
            f.setWeight(QFont::Medium);
            p.setFont(f);
            const QRect box(width() / 10, height() - 230, width() * 8 / 10, 180);
            p.setPen(QColor(0, 0, 0, 200));
            p.drawText(box.translated(2, 2), Qt::AlignHCenter | Qt::AlignBottom, text);
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignHCenter | Qt::AlignBottom, text);
        }
        if (!m_reported && m_index >= 0) {
            m_reported = true;
            std::printf("frame %d %lld\n", m_index, static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stdout);
        }
    }

private:
    void advance()
    {
        ++m_index;
        if (m_index >= m_frames.size()) {
            if (!m_loop) {
                m_index = static_cast<int>(m_frames.size()) - 1;
                return;
            }
            m_index = 0;
        }
        m_reported = false;
        update();
        m_step.start(m_frames.at(m_index).ms);
    }

    QList<Frame> m_frames;
    bool m_moving;
    bool m_loop;
    int m_index = -1;
    int m_offset = 0;
    bool m_reported = false;
    QTimer m_step;
    QTimer m_scroll;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: standin-game SCRIPT [--moving] [--loop]\n");
        return 2;
    }
    QFile script(args.at(1));
    if (!script.open(QIODevice::ReadOnly))
        return 2;
    QList<Frame> frames;
    for (const QByteArray& raw : script.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        if (bar < 0)
            continue;
        Frame f;
        f.ms = line.left(bar).toInt();
        f.text = line.mid(bar + 1).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        frames.append(f);
    }
    StandinWindow w(frames, args.contains(QStringLiteral("--moving")), args.contains(QStringLiteral("--loop")));
    w.setGeometry(QGuiApplication::primaryScreen()->geometry());
    w.show();
    // Start the script once the window is really on screen.
    QTimer::singleShot(300, &w, [&w] { w.begin(); });
    return app.exec();
}
