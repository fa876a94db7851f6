// Another program's window for the capture tests: a plain white window with large black
// English text, at the geometry given on the command line. Prints "ready" once it has
// been painted on screen, then lives until its standard input closes or it is killed.
//   capture_helper_window x y width height text [translucent|shaped]
#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

class TextWindow : public QWidget {
public:
    TextWindow(QString text, QString kind)
        : m_text(std::move(text))
        , m_translucent(kind == QLatin1String("translucent"))
    {
        setWindowFlag(Qt::FramelessWindowHint);
        if (m_translucent)
            setAttribute(Qt::WA_TranslucentBackground);
        else
            setAttribute(Qt::WA_OpaquePaintEvent);
        m_shaped = kind == QLatin1String("shaped");
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (m_translucent) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(rect(), QColor(30, 60, 200, 110));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            p.fillRect(rect(), Qt::white);
        }
        QFont f(QStringLiteral("Noto Sans"));
        f.setPixelSize(56);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignCenter, m_text);
        if (!m_announced) {
            m_announced = true;
            // Give the server a moment to take the first frame before the test looks.
            QTimer::singleShot(300, this, [] {
                std::printf("ready\n");
                std::fflush(stdout);
            });
        }
    }

    void resizeEvent(QResizeEvent*) override
    {
        if (m_shaped)
            setMask(QRegion(rect(), QRegion::Ellipse));
    }

private:
    QString m_text;
    bool m_translucent = false;
    bool m_shaped = false;
    bool m_announced = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 6)
        return 2;
    TextWindow window(args[5], args.value(6));
    window.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    window.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buf[64];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
            QApplication::quit();
    });
    return QApplication::exec();
}
