// Another program's window for the X11 tests: a plain white window with large black
// English text, at the geometry given on the command line. Prints "ready" once it has
// been painted on screen, then lives until its standard input closes or it is killed.
// Each line written to its standard input replaces the text; "shown" is printed once the
// new text is on screen. Every key the window receives is printed as "key <code>".
//   capture_helper_window x y width height text [translucent|shaped|fullscreen|balloons|subtitle]
// "balloons" paints the parts of the text between "|" in separate speech balloons, as a
// comic page would; "subtitle" paints the text white with a black outline over a dark scene,
// as a game's own subtitle; "fullscreen" asks the window manager for the whole screen.
#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

class TextWindow : public QWidget {
public:
    TextWindow(QString text, QString kind)
        : m_text(std::move(text))
        , m_translucent(kind == QLatin1String("translucent"))
        , m_shaped(kind == QLatin1String("shaped"))
        , m_balloons(kind == QLatin1String("balloons"))
        , m_subtitle(kind == QLatin1String("subtitle"))
    {
        setWindowFlag(Qt::FramelessWindowHint, kind != QLatin1String("fullscreen"));
        setWindowTitle(QStringLiteral("helper"));
        if (m_translucent)
            setAttribute(Qt::WA_TranslucentBackground);
        else
            setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void setText(const QString& text)
    {
        m_text = text;
        m_announce = "shown";
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_translucent) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(rect(), QColor(30, 60, 200, 110));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            p.fillRect(rect(), m_balloons ? QColor(236, 236, 230) : QColor(Qt::white));
        }
        QFont f(QStringLiteral("Noto Sans"));
        f.setPixelSize(m_balloons ? 34 : 56);
        p.setFont(f);
        if (m_balloons)
            paintBalloons(p);
        else if (m_subtitle)
            paintSubtitle(p);
        else {
            p.setPen(Qt::black);
            p.drawText(rect(), Qt::AlignCenter, m_text);
        }
        if (!m_announce.isEmpty()) {
            // Give the server a moment to take the frame before the test looks.
            QTimer::singleShot(300, this, [word = m_announce] { say(word); });
            m_announce.clear();
        }
    }

    // Up to three balloons: top left, middle right, bottom left.
    void paintBalloons(QPainter& p)
    {
        const QStringList parts = m_text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const QList<QRectF> places{
            QRectF(0.06, 0.08, 0.42, 0.2), QRectF(0.52, 0.4, 0.42, 0.2), QRectF(0.1, 0.72, 0.42, 0.2)};
        for (qsizetype i = 0; i < parts.size() && i < places.size(); ++i) {
            const QRectF r(places[i].x() * width(), places[i].y() * height(), places[i].width() * width(),
                places[i].height() * height());
            p.setPen(QPen(Qt::black, 3));
            p.setBrush(Qt::white);
            p.drawEllipse(r);
            p.setPen(Qt::black);
            p.drawText(
                r.adjusted(r.width() * 0.12, 0, -r.width() * 0.12, 0), Qt::AlignCenter | Qt::TextWordWrap, parts[i]);
        }
    }

    // A night scene with the line near its bottom edge, outlined like game subtitles are.
    void paintSubtitle(QPainter& p)
    {
        QLinearGradient scene(0, 0, 0, height());
        scene.setColorAt(0, QColor(38, 46, 62));
        scene.setColorAt(1, QColor(14, 16, 22));
        p.fillRect(rect(), scene);
        QFont f = p.font();
        f.setPixelSize(48);
        QPainterPath path;
        const QFontMetricsF fm(f);
        path.addText(QPointF((width() - fm.horizontalAdvance(m_text)) / 2, height() - 60), f, m_text);
        p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        p.fillPath(path, Qt::white);
    }

    void keyPressEvent(QKeyEvent* e) override { say("key " + QByteArray::number(e->key())); }

    void resizeEvent(QResizeEvent*) override
    {
        if (m_shaped)
            setMask(QRegion(rect(), QRegion::Ellipse));
    }

private:
    QString m_text;
    bool m_translucent = false;
    bool m_shaped = false;
    bool m_balloons = false;
    bool m_subtitle = false;
    QByteArray m_announce = "ready";
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 6)
        return 2;
    const QString kind = args.value(6);
    TextWindow window(args[5], kind);
    window.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    if (kind == QLatin1String("fullscreen"))
        window.showFullScreen();
    else
        window.show();
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buf, n);
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            window.setText(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    });
    return QApplication::exec();
}
