/*
 * Shows subtitle lines in a black window and fades between them, with settings, placement and
 * controls handled around that drawing. SubtitleScreen changes the lines of its SubScreenView
 * between beginFade() and fadeToNew(); the view picks a font size that fits, caches the rendered
 * text and cross-fades two pictures. Buttons and keys call the same actions, which write to
 * Settings and then refresh the view or the window. Mouse and key activity pushes back a deadline
 * that a repeating timer checks to fade the controls. The window's frame is stored as it moves,
 * resizes or closes, and read back on construction.
 */
#include "SubtitleScreen.h"

#include "Clock.h"
#include "Geometry.h"
#include "GlassBox.h"
#include "Kit.h"
#include "PillButton.h"
#include "ScreenSource.h"
#include "Settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTextLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// show() also compares against this text, so the placeholder never moves up to become the previous
// line.
const QString kPlaceholder = QStringLiteral("ซับไทยจะขึ้นที่นี่");
const QString kHint = QStringLiteral("ลากย้าย ย่อขยาย หรือกดเต็มจอได้ · ย้ายไปจออื่นได้");
const QString kFrameKey = QStringLiteral("SubScreenFrame");
constexpr double kLineSpacing = 2;
// Lower limit for the base size after the user's scale is applied; the other two lines are drawn
// at fractions of that size.
constexpr double kFloor = 14;

QFont curFont(double s) { return systemFont(s, QFont::Bold); }
QFont prevFont(double s) { return systemFont(0.55 * s, QFont::DemiBold); }
QFont enFont(double s) { return systemFont(0.42 * s, QFont::Medium); }

// An empty line takes no height. Rounding up keeps the rectangles built from this height from
// cutting into the text.
double textHeight(const QString& text, const QFont& font, double width)
{
    if (text.isEmpty())
        return 0;
    return std::ceil(fittingSize(text, font, width, kLineSpacing).height());
}

// The 24 pixel minimum applies below a width of 600; at 960 the margin is 38.4 on each side.
double sideMargin(double w) { return std::max(0.04 * w, 24.0); }

} // namespace

SubScreenView::SubScreenView(QWidget* parent)
    : QWidget(parent)
    , m_fadeAnim(new QVariantAnimation(this))
{
    // paintEvent() fills the whole view with black, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_fadeAnim->setStartValue(0.0);
    m_fadeAnim->setEndValue(1.0);
    connect(m_fadeAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_fade = v.toDouble();
        update();
    });
    // Frees the old picture once the fade has run to its end; from then on paintEvent() draws only
    // the current lines.
    connect(m_fadeAnim, &QVariantAnimation::finished, this, [this] { m_before = {}; });
}

bool SubScreenView::showEN() const { return Settings::subShowEN(); }

// Gaps scale with s and count only when their line is present. At s = 40 and w = 960 the text
// wraps within 883.2, the previous line adds its height plus 14, and the source line adds its
// height plus 12.
double SubScreenView::blockHeight(double s, double w) const
{
    const double t = w - 2 * sideMargin(w);
    double h = textHeight(cur, curFont(s), t);
    if (!prev.isEmpty())
        h += textHeight(prev, prevFont(s), t) + 0.35 * s;
    if (showEN() && !en.isEmpty())
        h += textHeight(en, enFont(s), t) + 0.3 * s;
    return h;
}

// Searches by halving for the largest size whose block fills at most 90% of the height, relying on
// the block growing with the size. At 960 × 260 the upper bound is min(52.8, 109.2, 140) = 52.8,
// and 18 halvings narrow the range to well under a thousandth. The result is the last size that
// fitted, or 14 when none did.
double SubScreenView::fitSize(double w, double h) const
{
    const double available = 0.9 * h;
    double low = 14;
    double high = std::min({0.055 * w, 0.42 * h, 140.0});
    for (int i = 0; i < 18; ++i) {
        const double mid = (low + high) / 2;
        if (blockHeight(mid, w) <= available)
            low = mid;
        else
            high = mid;
    }
    return low;
}

const QImage& SubScreenView::textImage()
{
    const double dpr = devicePixelRatioF();
    const bool en_ = showEN();
    const double scale = Settings::subScale();
    // The settings are part of the key, so changing the scale or the source line needs only an
    // update() to render afresh. The separator keeps neighbouring lines distinct: "ab", "c" and
    // "a", "bc" must not give the same key.
    const QString key = QStringList{cur, prev, en, QString::number(en_), QString::number(scale),
        QString::number(width()), QString::number(height()), QString::number(dpr)}
                            .join(QChar(0x1f));
    if (key == m_imageKey && !m_image.isNull())
        return m_image;
    m_imageKey = key;
    // Rendered in device pixels; the ratio set below lets the rest of the method work in view
    // coordinates.
    m_image = QImage(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)),
        QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(dpr);
    m_image.fill(Qt::transparent);
    if (cur.isEmpty())
        return m_image;

    const double w = width();
    const double h = height();
    const double m = sideMargin(w);
    const double t = w - 2 * m;
    const double low = fitSize(w, h);
    // The scale counts only when one has been stored; otherwise the fitted size is used as it is.
    // A fitted size of 20 at scale 0.4 would be 8 and is raised to 14.
    const double s = std::max(kFloor, Settings::value(QStringLiteral("subScale")).isValid() ? scale * low : low);
    m_lastSize = s;

    const double hc = textHeight(cur, curFont(s), t);
    const double hp = prev.isEmpty() ? 0 : textHeight(prev, prevFont(s), t);
    const double he = (en_ && !en.isEmpty()) ? textHeight(en, enFont(s), t) : 0;
    // Absent lines contribute neither height nor gap, so the rest stays centred. With h = 260, s =
    // 40 and heights 40, 70 and 24, the block is 40 + 14 + 70 + 12 + 24 = 160 high: it starts at y
    // = 50, the current line at 104, the source line at 186.
    const double gp = prev.isEmpty() ? 0 : 0.35 * s;
    const double ge = he > 0 ? 0.3 * s : 0;
    // Centred block; from the top: previous line, current line, source line.
    double y = (h - (hp + gp + hc + ge + he)) / 2;

    QPainter p(&m_image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (hp > 0) {
        paintShadowedText(p, QRectF(m, y, t, hp), prev, prevFont(s), QColor::fromRgbF(1, 1, 1, 0.42f), Qt::transparent,
            0, 0, kLineSpacing);
        y += hp + gp;
    }
    paintShadowedText(p, QRectF(m, y, t, hc), cur, curFont(s), Qt::white, Qt::black, 6, 0, kLineSpacing);
    y += hc + ge;
    if (he > 0)
        paintShadowedText(p, QRectF(m, y, t, he), en, enFont(s), QColor::fromRgbF(1, 1, 1, 0.5f), Qt::transparent, 0, 0,
            kLineSpacing);
    return m_image;
}

// Must run before cur, prev or en change, because textImage() renders whatever they hold. The copy
// shares its pixels until textImage() assigns a new image, so it costs little. A view without a
// size is skipped.
void SubScreenView::beginFade()
{
    if (width() > 0 && height() > 0)
        m_before = textImage();
}

void SubScreenView::fadeToNew(int ms)
{
    // Stopping early does not emit finished, so the picture just taken by beginFade() survives for
    // the new fade.
    m_fadeAnim->stop();
    // With nothing to fade from, the new lines appear at full strength at once.
    if (m_before.isNull()) {
        m_fade = 1;
        update();
        return;
    }
    m_fade = 0;
    m_fadeAnim->setDuration(ms);
    m_fadeAnim->start();
    update();
}

void SubScreenView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // At m_fade = 0.25 the old picture is drawn at 75% and the new text at 25%. With cur empty,
    // only the old picture is drawn, fading into the black.
    if (!m_before.isNull() && m_fade < 1) {
        p.setOpacity(1 - m_fade);
        p.drawImage(QPointF(0, 0), m_before);
        p.setOpacity(m_fade);
    }
    if (cur.isEmpty())
        return;
    p.drawImage(QPointF(0, 0), textImage());
}

// The initialisers build on each other: the controls box is a child of the view, the effect
// belongs to the box and the animation drives the effect. Members are initialised in the order of
// their declaration, so that order in the class must be kept.
SubtitleScreen::SubtitleScreen(ScreenSource& screens, Clock& clock, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_screens(screens)
    , m_clock(clock)
    , m_view(new SubScreenView(this))
    , m_controls(new QWidget)
    , m_controlsBox(new GlassBox(22, std::nullopt, m_view))
    , m_controlsOpacity(new QGraphicsOpacityEffect(m_controlsBox))
    , m_controlsAnim(new QPropertyAnimation(m_controlsOpacity, "opacity", this))
{
    setObjectName(QStringLiteral("subscreen"));
    setWindowTitle(QStringLiteral("จอซับ · Sabrevane"));
    setMinimumSize(360, 140);
    // The size used when no usable frame is stored; restoreFrame() at the end may replace it.
    resize(960, 260);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, labelColor());
    setPalette(pal);
    setAutoFillBackground(true);
    setMouseTracking(true);
    m_view->setMouseTracking(true);
    m_view->setAttribute(Qt::WA_TransparentForMouseEvents, false);

    auto* layout = new QHBoxLayout(m_controls);
    layout->setSpacing(4);
    layout->setContentsMargins(6, 5, 6, 5);
    // One row per button. Each action must be a member function without parameters that returns
    // void.
    struct Control {
        QString text, sym, tip;
        bool circle;
        void (SubtitleScreen::*action)();
    };
    const Control controls[] = {
        {QString(), QStringLiteral("textformat.size.smaller"), QStringLiteral("ตัวเล็กลง (−)"), true,
            &SubtitleScreen::smaller},
        {QString(), QStringLiteral("textformat.size.larger"), QStringLiteral("ตัวใหญ่ขึ้น (+)"), true,
            &SubtitleScreen::larger},
        {QStringLiteral("EN"), QString(), QStringLiteral("แสดงประโยคอังกฤษใต้ซับ (E)"), false, &SubtitleScreen::toggleEN},
        {QString(), QStringLiteral("pin"), QStringLiteral("ลอยอยู่บนสุดเสมอ (P)"), true, &SubtitleScreen::togglePin},
        {QString(), QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("เต็มจอ (F หรือดับเบิลคลิก)"), true,
            &SubtitleScreen::fullscreen},
        {QString(), QStringLiteral("xmark"), QStringLiteral("ปิดจอซับ (กลับไปขึ้นซับล่างจอ)"), true, &SubtitleScreen::closeIt},
    };
    for (const Control& c : controls) {
        auto* b = new PillButton(c.text, c.sym, c.tip, c.circle);
        connect(b, &QAbstractButton::clicked, this, c.action);
        // Adding the button to the layout makes it a child of m_controls, which then owns it.
        layout->addWidget(b);
        m_buttons.append(b);
    }
    // These indices follow the order of the table above: reordering its rows means changing them
    // too.
    m_enBtn = m_buttons[2];
    m_pinBtn = m_buttons[3];
    auto* boxLayout = new QHBoxLayout(m_controlsBox->content());
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(m_controls);
    m_controlsBox->setGraphicsEffect(m_controlsOpacity);
    // The controls start invisible; poke() fades them in when the window opens.
    m_controlsOpacity->setOpacity(0);
    refreshButtons();

    m_clearTimer.setSingleShot(true);
    m_clearTimer.setTimerType(Qt::PreciseTimer);
    m_clearTimer.setInterval(4000);
    // Runs when 4 seconds pass after clearSoon() without a new line. The duration of 0 removes the
    // text at once instead of fading it.
    connect(&m_clearTimer, &QTimer::timeout, this, [this] {
        m_view->beginFade();
        m_view->cur.clear();
        m_view->prev.clear();
        m_view->en.clear();
        m_view->fadeToNew(0);
        if (onCleared)
            onCleared();
    });
    // The deadline is checked every 300 ms, so the controls begin to fade slightly after it passes
    // rather than exactly on it.
    m_tick.setInterval(300);
    connect(&m_tick, &QTimer::timeout, this, &SubtitleScreen::idle);

    m_hideControlsAt = QDateTime::fromMSecsSinceEpoch(0);
    setLevel(Settings::subOnTop());
    restoreFrame();
}

SubtitleScreen::~SubtitleScreen()
{
    if (m_monitor)
        qApp->removeEventFilter(this);
}

QDateTime SubtitleScreen::now() const { return m_clock.now(); }

double SubtitleScreen::controlsAlpha() const { return m_controlsOpacity->opacity(); }

bool SubtitleScreen::keptOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void SubtitleScreen::setLevel(bool onTop)
{
    // Changing the flag through the native window keeps it on screen; the widget's own
    // setWindowFlags would hide it.
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    // During construction there is normally no native window yet, so the flag goes through
    // setWindowFlags(); hiding does not matter then, as the window has not been shown.
    if (QWindow* w = windowHandle()) {
        w->setFlags(flags);
        // Keep the widget's idea of its flags in step without re-creating the window.
        overrideWindowFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void SubtitleScreen::restoreFrame()
{
    const QVariant stored = Settings::value(kFrameKey);
    if (stored.isValid()) {
        // The stored rectangle may come back as a list, split at its commas; joining the parts
        // restores the text that rectFromString() takes.
        const QString text = stored.typeId() == QMetaType::QStringList
            ? stored.toStringList().join(QStringLiteral(", "))
            : stored.toString();
        const QRectF flipped = Settings::rectFromString(text);
        // A frame below the minimum size, including an empty one, is dropped and the default size
        // is centred instead.
        if (flipped.width() >= minimumWidth() && flipped.height() >= minimumHeight()) {
            const QRectF qt = flippedToQt(flipped, m_screens.primaryHeight());
            // Keeps rememberFrame() from storing a geometry change made here rather than by the
            // user.
            m_restoring = true;
            setGeometry(qt.toRect());
            m_restoring = false;
            // A stored origin of exactly (0, 0) counts as never placed: the size is kept, but the
            // window is centred below.
            if (flipped.topLeft() != QPointF(0, 0))
                return;
        }
    }
    // Never placed: centre on the target screen.
    if (const std::optional<Screen> target = m_screens.targetScreen()) {
        const QRectF screen = flippedToQt(target->frame, m_screens.primaryHeight());
        m_restoring = true;
        // On a 1920 × 1080 screen at the origin, a 960 × 260 window lands at (480, 410).
        move(static_cast<int>(screen.center().x() - width() / 2.0),
            static_cast<int>(screen.center().y() - height() / 2.0));
        m_restoring = false;
    }
}

void SubtitleScreen::rememberFrame()
{
    // Full-screen and hidden states are left out, so the stored frame stays the one of the normal
    // window.
    if (m_restoring || isFullScreen() || !isVisible())
        return;
    const QRectF flipped = qtToFlipped(QRectF(normalGeometry()), m_screens.primaryHeight());
    Settings::setValue(kFrameKey, Settings::rectToString(flipped));
}

void SubtitleScreen::open()
{
    // Opening a window that is already visible keeps the lines it shows.
    if (!isVisible()) {
        m_view->cur = kPlaceholder;
        m_view->prev.clear();
        m_view->en = kHint;
        m_view->update();
    }
    // The qualified call is needed because show(th, en, replace) hides the base class's show().
    QWidget::show();
    raise();
    activateWindow();
    if (fadeOverlay)
        fadeOverlay();
    poke();
    m_tick.start();
    // Installed on the application once and kept after closing. It sees input for the native
    // window before that input is passed on to child widgets, so the keys work whichever button
    // has the focus.
    if (!m_monitor) {
        qApp->installEventFilter(this);
        m_monitor = true;
    }
    if (onStateChange)
        onStateChange();
}

void SubtitleScreen::animateControls(double to, int ms)
{
    m_controlsAnim->stop();
    // Starts from the current opacity, so reversing a fade halfway does not make the controls
    // jump.
    m_controlsAnim->setStartValue(m_controlsOpacity->opacity());
    m_controlsAnim->setEndValue(to);
    m_controlsAnim->setDuration(ms);
    m_controlsAnim->start();
}

// Keeps the controls up for another 2.2 seconds. A fade-in already under way is left alone;
// otherwise a stream of mouse moves would keep restarting it.
void SubtitleScreen::poke()
{
    m_hideControlsAt = now().addMSecs(2200);
    if (m_controlsOpacity->opacity() < 1
        && !(m_controlsAnim->state() == QAbstractAnimation::Running && m_controlsAnim->endValue().toDouble() == 1.0))
        animateControls(1, 180);
    if (m_cursorHidden) {
        unsetCursor();
        m_cursorHidden = false;
    }
}

void SubtitleScreen::idle()
{
    if (!isVisible() || now() <= m_hideControlsAt)
        return;
    // The 350 ms fade outlasts the 300 ms tick, so without this check the next tick would restart
    // it.
    const bool fading = m_controlsAnim->state() == QAbstractAnimation::Running && m_controlsAnim->endValue() == 0.0;
    if (m_controlsOpacity->opacity() > 0 && !fading) {
        animateControls(0, 350);
        // The pointer is hidden only in full screen; m_cursorHidden lets poke() restore it on the
        // next activity.
        if (isFullScreen()) {
            setCursor(Qt::BlankCursor);
            m_cursorHidden = true;
        }
    }
}

bool SubtitleScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Only events of this window count; every event goes on unchanged.
    if (watched == windowHandle() && watched)
        handle(event);
    return QWidget::eventFilter(watched, event);
}

// Cases that break out of the switch end in poke(), while those that return skip it. Presses and
// moves do nothing more than that; they also go on to the widgets, where dragging is handled. The
// result tells whether the event was used, but eventFilter() does not act on it.
bool SubtitleScreen::handle(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            fullscreen();
            return true;
        }
        return false;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        break;
    case QEvent::MouseMove:
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Compares the typed text in lower case, so Shift or Caps Lock makes no difference to the
        // letters.
        const QString chars = key->text().toLower();
        if (key->key() == Qt::Key_Escape) {
            // Escape leaves full screen but does not close a normal window.
            if (isFullScreen())
                fullscreen();
        } else if (chars == QLatin1String("f")) {
            fullscreen();
        } else if (chars == QLatin1String("e")) {
            toggleEN();
        } else if (chars == QLatin1String("p")) {
            togglePin();
        } else if (chars == QLatin1String("+") || chars == QLatin1String("=")) {
            larger();
        } else if (chars == QLatin1String("-")) {
            smaller();
        }
        break;
    }
    default:
        return false;
    }
    poke();
    return true;
}

// With replace set, the new text revises the current line and prev stays. Showing A, then B, then
// C with replace leaves A above C. Repeating the same text also keeps prev, so a line does not
// appear twice.
void SubtitleScreen::show(const QString& th, const QString& en, bool replace)
{
    // A clear still pending from the line before would otherwise wipe this one too early.
    m_clearTimer.stop();
    m_view->beginFade();
    if (!replace && !m_view->cur.isEmpty() && m_view->cur != th && m_view->cur != kPlaceholder)
        m_view->prev = m_view->cur;
    m_view->cur = th;
    m_view->en = en;
    m_view->fadeToNew(150);
}

void SubtitleScreen::clearSoon()
{
    // Every call restarts the wait.
    m_clearTimer.start();
}

// Gives the button table a void function, since close() returns bool; the closing work is done in
// closeEvent().
void SubtitleScreen::closeIt() { close(); }

// Switches back and forth. The stored pin setting is not changed on the way in, so it can be
// applied again on the way out.
void SubtitleScreen::fullscreen()
{
    if (isFullScreen()) {
        showNormal();
        setLevel(Settings::subOnTop());
    } else {
        // A full-screen window needs no keep-on-top; the level would only hide dialogs.
        setLevel(false);
        showFullScreen();
    }
}

void SubtitleScreen::toggleEN()
{
    Settings::setSubShowEN(!Settings::subShowEN());
    refreshButtons();
    m_view->update();
}

void SubtitleScreen::togglePin()
{
    Settings::setSubOnTop(!Settings::subOnTop());
    // In full screen only the setting changes; fullscreen() applies it when the window returns to
    // normal.
    if (!isFullScreen())
        setLevel(Settings::subOnTop());
    refreshButtons();
}

void SubtitleScreen::smaller()
{
    // Steps of 0.1, held at 0.4 here and at 1.6 in larger(); a scale of 0.45 goes to 0.4, not
    // 0.35.
    Settings::setSubScale(std::max(0.4, Settings::subScale() - 0.1));
    m_view->update();
}

void SubtitleScreen::larger()
{
    Settings::setSubScale(std::min(1.6, Settings::subScale() + 0.1));
    m_view->update();
}

void SubtitleScreen::refreshButtons()
{
    m_pinBtn->setOn(Settings::subOnTop());
    m_enBtn->setOn(Settings::subShowEN());
}

void SubtitleScreen::placeControls()
{
    m_view->setGeometry(rect());
    const QSize hint = m_controlsBox->content()->layout()->sizeHint();
    // Keeps the box 14 pixels from the right and bottom edges: in a 960 × 260 window, a 200 × 40
    // box goes to (746, 206). The view fills the window, so both share the same coordinates.
    m_controlsBox->setGeometry(width() - 14 - hint.width(), height() - 14 - hint.height(), hint.width(), hint.height());
}

void SubtitleScreen::closeEvent(QCloseEvent* e)
{
    m_tick.stop();
    // Must come while the window is still visible, because rememberFrame() ignores a hidden one.
    rememberFrame();
    QWidget::closeEvent(e);
    if (onCleared)
        onCleared();
    // The window still counts as open during this event, so the report waits for the event loop,
    // when isOpen() can tell the new state. The callback is checked again because it may have been
    // unset meanwhile, and the timer is dropped if this object is destroyed first.
    if (onStateChange)
        QTimer::singleShot(0, this, [this] {
            if (onStateChange)
                onStateChange();
        });
}

void SubtitleScreen::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeControls();
    rememberFrame();
}

void SubtitleScreen::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    rememberFrame();
}

void SubtitleScreen::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange)
        m_view->update();
}

// The view does not handle mouse events itself, so presses on the black background arrive here
// from it.
void SubtitleScreen::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressAt = e->globalPosition().toPoint();
    }
}

void SubtitleScreen::mouseMoveEvent(QMouseEvent* e)
{
    // Move the window by its background once the drag is clearly a drag, so a double
    // click still arrives as one.
    if (m_pressed && !isFullScreen()
        && (e->globalPosition().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the system takes over the move, since the release may then never arrive
        // here.
        m_pressed = false;
        if (QWindow* w = windowHandle())
            w->startSystemMove();
    }
}

void SubtitleScreen::mouseReleaseEvent(QMouseEvent*) { m_pressed = false; }
