/*
 * Builds and runs the floating control island: a small pill that grows into a panel of cards and
 * buttons under the pointer and folds again when the pointer leaves. User input goes to the
 * engine, the settings or a callback, and refresh() reads their state back into the controls. For
 * geometry, expand() and collapse() choose m_target, the animation feeds applyFrame(), and
 * layoutBody() arranges the parts. Frames are kept in flipped coordinates, with y growing upwards.
 * start() has to run before bringToFront() does anything.
 */
#include "Toolbar.h"

#include "ActivityBars.h"
#include "Constants.h"
#include "Dot.h"
#include "Engine.h"
#include "Geometry.h"
#include "GlassBox.h"
#include "GlowBorder.h"
#include "HotKeys.h"
#include "IslandRoot.h"
#include "Kit.h"
#include "ModeCard.h"
#include "Panel.h"
#include "QuickButton.h"
#include "ScreenSource.h"
#include "Settings.h"
#include "SubtitleScreen.h"
#include "WindowSystem.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace toolbar_detail {

// A one-line label with the soft dark shadow the toolbar's texts carry (black at 0.55,
// blur 3, half a pixel down). The shadowed text is rendered once per text and size.
class ShadowLabel : public QWidget {
public:
    ShadowLabel(const QString& text, QFont font, QColor color, QWidget* parent)
        : QWidget(parent)
        , m_text(text)
        , m_font(std::move(font))
        , m_color(std::move(color))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text() const { return m_text; }
    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        m_cache = QImage();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const double dpr = devicePixelRatioF();
        // The cache fits one size and one pixel ratio; on a screen with another ratio the text is
        // rendered again, so it stays sharp.
        if (m_cache.isNull() || m_cache.size() != size() * dpr || m_cache.devicePixelRatio() != dpr) {
            // Room below and at the sides for the shadow's blur.
            m_cache = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            m_cache.setDevicePixelRatio(dpr);
            m_cache.fill(Qt::transparent);
            QPainter p(&m_cache);
            p.setRenderHint(QPainter::Antialiasing);
            // A text that is too long, such as a failure message in the status line, ends in an
            // ellipsis. The width is measured in logical pixels, since the image's pixel ratio
            // already scales the painter.
            const QString shown = QFontMetricsF(m_font).elidedText(m_text, Qt::ElideRight, width());
            paintShadowedText(
                p, QRectF(rect()), shown, m_font, m_color, QColor::fromRgbF(0, 0, 0, 0.55f), 3, 0.5, 0, Qt::AlignLeft);
        }
        QPainter p(this);
        p.drawImage(QPointF(0, 0), m_cache);
    }
    void resizeEvent(QResizeEvent*) override { m_cache = QImage(); }

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
    QImage m_cache;
};

// The engine chip of the expanded panel: a rounded, faintly lit button whose text is
// coloured by the engine.
class EngineChip : public QAbstractButton {
public:
    explicit EngineChip(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    void setChip(const QString& text, const QColor& color)
    {
        setText(text);
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.45);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, isDown() ? 0.14f : 0.08f));
        p.drawRoundedRect(QRectF(rect()), 15, 15);
        p.setPen(m_color);
        p.setFont(systemFont(12.5, QFont::DemiBold));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_color = Qt::white;
};

} // namespace toolbar_detail

using toolbar_detail::EngineChip;
using toolbar_detail::ShadowLabel;

namespace {

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }

QRect toRect(const QRectF& r) { return r.toRect(); }

QEasingCurve bezier(double x1, double y1, double x2, double y2)
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return c;
}

// The "Logo" artwork scaled to a height, keeping its aspect; null when there is none.
QPixmap logo(double height, double dpr)
{
    QSvgRenderer renderer(QStringLiteral(":/Logo.svg"));
    if (!renderer.isValid())
        return {};
    // The width follows from the artwork's own proportions: at height 27, a 200 by 100 drawing
    // becomes 54 wide.
    const QSizeF def = renderer.defaultSize();
    const QSizeF size(height * def.width() / def.height(), height);
    QImage img((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // The image's pixel ratio is still 1 here, so the target is given in device pixels;
        // setting the ratio before painting would scale the drawing twice.
        renderer.render(&p, QRectF(QPointF(0, 0), size * dpr));
    }
    img.setDevicePixelRatio(dpr);
    return QPixmap::fromImage(img);
}

QLabel* logoLabel(QWidget* parent, double parentHeight, double x, double y, double height)
{
    // Rendered at twice the size whatever the screen, since the label keeps this one pixmap.
    const QPixmap pm = logo(height, 2.0);
    if (pm.isNull())
        return nullptr;
    auto* l = new QLabel(parent);
    l->setPixmap(pm);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->setGeometry(toRect(upRect(parentHeight, x, y, pm.deviceIndependentSize().width(), height)));
    return l;
}

// Widget alpha through an opacity effect that exists only while the alpha is below 1
// (an effect renders its widget off screen, and nested effects are costly).
void setAlpha(QWidget* w, double alpha)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (alpha >= 0.999) {
        // Passing null deletes the old effect and lets the widget paint directly again.
        if (effect)
            w->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

double alphaOf(const QWidget* w)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// The running fade of a view, if any: a child animation by this name.
QVariantAnimation* viewFade(QWidget* w)
{
    // Searches direct children alone, or the fade of a nested view would be mistaken for that of
    // its parent.
    return w->findChild<QVariantAnimation*>(QStringLiteral("toolbarFade"), Qt::FindDirectChildrenOnly);
}

// Fades a view's alpha to `to` over `ms` after `delayMs`; a newer fade of the same view
// replaces it. `done` runs when the fade completes.
void fadeView(QWidget* w, double to, int ms, int delayMs = 0, std::function<void()> done = {})
{
    // Deleting a running animation does not emit finished, so the replaced fade's done is dropped
    // with it.
    delete viewFade(w);
    auto* anim = new QVariantAnimation(w);
    anim->setObjectName(QStringLiteral("toolbarFade"));
    // Read after the old fade is gone: the new one begins at the alpha the view has now, without a
    // jump when the direction reverses midway.
    const double from = alphaOf(w);
    const int total = delayMs + ms;
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(std::max(1, total));
    QObject::connect(anim, &QVariantAnimation::valueChanged, w, [w, from, to, ms, delayMs, total](const QVariant& v) {
        // Time since the delay ended, in ms. With a delay of 160 and a fade of 200 the total is
        // 360; at v = 0.5 that gives 180 - 160 = 20, a tenth of the way.
        const double t = v.toDouble() * total - delayMs;
        if (t < 0)
            return;
        setAlpha(w, from + (to - from) * std::min(1.0, ms > 0 ? t / ms : 1.0));
    });
    QObject::connect(anim, &QVariantAnimation::finished, w, [w, to, done = std::move(done)] {
        // done runs with the view at its final alpha, so it can hide the view without a visible
        // step.
        setAlpha(w, to);
        if (done)
            done();
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Codes other than these two, unknown ones included, are labelled as a game.
QString shortContent(const QString& code)
{
    if (code == QLatin1String("anime"))
        return QStringLiteral("อนิเมะ");
    if (code == QLatin1String("general"))
        return QStringLiteral("ยูทูบ");
    return QStringLiteral("เกม");
}

QString withKey(const QString& text, const QString& key)
{
    return key.isEmpty() ? text : text + QStringLiteral(" (") + key + QStringLiteral(")");
}

// Hot-key ids of the controls that name a key.
constexpr quint32 kKeySub = 1, kKeyOnce = 2, kKeySpeak = 3, kKeySize = 4, kKeyPin = 5, kKeyComic = 6, kKeyLang = 7;

} // namespace

Toolbar::Toolbar(Engine& engine, ScreenSource& screens, WindowSystem& windows, SubtitleScreen* subScreen,
    const HotKeys& hotKeys, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_screens(screens)
    , m_windows(windows)
    , m_subScreen(subScreen)
    , m_hotKeys(hotKeys)
    , m_panel(new Panel(windows, false, false))
    , m_root(new IslandRoot(QRect(0, 0, 300, 44), m_panel))
    , m_box(new GlassBox(24, std::nullopt, m_root))
    , m_rim(new GlowBorder(m_root))
    , m_compact(new QWidget(m_box->content()))
    , m_expandedView(new QWidget(m_box->content()))
{
    m_panel->setObjectName(QStringLiteral("toolbar"));
    m_panel->setWindowTitle(QStringLiteral("Sabrevane"));
    m_panel->setLevel(26);
    m_panel->setMovableByBackground(true);
    // Tool tips of a window that never becomes active.
    m_panel->setAttribute(Qt::WA_AlwaysShowToolTips);
    m_panel->resize(300, 44);
    m_panel->setShapeProvider([this]() -> QRegion {
        // The window is cut to the body as m_root lies in the panel, so code that resizes m_root
        // has to call updateShape() afterwards. A height of 44 gives a radius of 22; from a height
        // of 48 the radius stays at 24.
        const QRectF body = QRectF(m_root->geometry());
        const double r = std::min(body.height() / 2, 24.0);
        QPainterPath path;
        path.addRoundedRect(body, r, r);
        return QRegion(path.toFillPolygon().toPolygon());
    });
    m_panel->installEventFilter(this);

    m_box->setTint(QColor::fromRgbF(0, 0, 0, 0.22f));
    m_rim->setRadius(22);
    m_rim->setOpacity(0.55);
    m_rim->raise();

    m_root->onEnter = [this] { hoverIn(); };
    m_root->onExit = [this] { hoverOut(); };
    m_root->onClick = [this] {
        // The release that ends a drag of the pill is no click.
        if (!m_expanded && !m_panel->isDragging())
            expand();
    };

    buildCompact();
    buildExpanded();
    m_expandedView->hide();
    setAlpha(m_expandedView, 0);
    layoutBody(300, 44);

    // The two waits ride out a pointer that merely passes: 180 ms over the pill before it opens,
    // 700 ms off the panel before it folds.
    m_expandWork.setSingleShot(true);
    m_expandWork.setInterval(180);
    connect(&m_expandWork, &QTimer::timeout, this, &Toolbar::expandWorkDue);
    m_collapseWork.setSingleShot(true);
    m_collapseWork.setInterval(700);
    connect(&m_collapseWork, &QTimer::timeout, this, &Toolbar::collapseWorkDue);
    // Moves come in bursts (a drag, an animation): the position is written once they stop.
    m_saveWork.setSingleShot(true);
    m_saveWork.setInterval(300);
    connect(&m_saveWork, &QTimer::timeout, this, &Toolbar::rememberPosition);

    // Blends position and size from m_animFrom to m_target. With the curve expand() uses, whose
    // first control point lies at 1.12, t goes slightly above 1 near the end; the panel then
    // overshoots its size by a fraction and settles back.
    connect(&m_frameAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        const QRectF to = m_target;
        applyFrame(QRectF(m_animFrom.x() + (to.x() - m_animFrom.x()) * t,
            m_animFrom.y() + (to.y() - m_animFrom.y()) * t, m_animFrom.width() + (to.width() - m_animFrom.width()) * t,
            m_animFrom.height() + (to.height() - m_animFrom.height()) * t));
    });
    m_frameAnim.setStartValue(0.0);
    m_frameAnim.setEndValue(1.0);
    connect(&m_frameAnim, &QVariantAnimation::finished, this, &Toolbar::motionOver);

    // springSettlingDuration() gives seconds, and the animation wants milliseconds. The progress
    // runs evenly from 0 to 1 and is turned back into seconds for the spring.
    m_dropDuration = springSettlingDuration(12, 160);
    m_drop.setStartValue(0.0);
    m_drop.setEndValue(1.0);
    m_drop.setDuration(static_cast<int>(std::lround(m_dropDuration * 1000)));
    connect(&m_drop, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The body starts 14 pixels high and follows the spring down: at a spring value of 0.5, dy
        // is 7 and m_root sits at -7.
        const double dy = 14 * (1 - springValue(v.toDouble() * m_dropDuration, 12, 160));
        m_root->move(0, -static_cast<int>(std::lround(dy)));
    });
    // A spring approaches its end without quite meeting it, hence the exact landing.
    connect(&m_drop, &QVariantAnimation::finished, this, [this] { m_root->move(0, 0); });

    // The checks for a pointer still over the island all ask this function, so replacing it
    // changes the answer for all of them.
    pointer = [] { return QCursor::pos(); };
    connect(&m_hotKeys, &HotKeys::problemsChanged, this, &Toolbar::updateToolTip);
    updateToolTip();
}

Toolbar::~Toolbar()
{
    // A move made in the last 300 ms is still waiting to be written.
    if (m_saveWork.isActive())
        rememberPosition();
    // The staggered animations belong to the toolbar but move widgets inside the panel, so they
    // are ended before the panel goes.
    stopStagger();
    delete m_panel;
}

void Toolbar::buildCompact()
{
    // The pill's contents take no mouse events, so that entering and clicking reach m_root, which
    // holds the hover and click handlers.
    m_compact->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_compact->resize(300, 44);
    logoLabel(m_compact, 44, 10, 8.5, 27);
    m_statusText = new ShadowLabel(QStringLiteral("พร้อมใช้"), systemFont(13, QFont::DemiBold), Qt::white, m_compact);
    m_statusText->setGeometry(toRect(upRect(44, 66, 13, 140, 18)));
    m_bars = new ActivityBars(toRect(upRect(44, 208, 15, 22, 14)), m_compact);
    // The 7-pixel dot that tells the engine by its colour.
    m_engineDot = new Dot(white(0.6), m_compact);
    m_engineDot->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_engineDot->setGeometry(toRect(upRect(44, 240, 19, 7, 7)));
    m_engineText = new ShadowLabel(QStringLiteral("ฟรี"), systemFont(11, QFont::DemiBold), white(0.6), m_compact);
    m_engineText->setGeometry(toRect(upRect(44, 251, 14, 46, 16)));
}

void Toolbar::buildExpanded()
{
    const double H = big.height();
    m_expandedView->resize(static_cast<int>(big.width()), static_cast<int>(H));
    logoLabel(m_expandedView, H, 20, 206, 40);
    auto* title = new ShadowLabel(QStringLiteral("Sabrevane"), systemFont(15, QFont::Bold), Qt::white, m_expandedView);
    title->setGeometry(toRect(upRect(H, 112, 226, 220, 20)));
    m_headStatus = new ShadowLabel(QString(), systemFont(12, QFont::Normal), white(0.6), m_expandedView);
    m_headStatus->setGeometry(toRect(upRect(H, 112, 208, 214, 16)));

    // The language pill: a globe and the pull-down of languages and content types.
    auto* pill = new QWidget(m_expandedView);
    pill->setObjectName(QStringLiteral("langPill"));
    pill->setGeometry(toRect(upRect(H, 332, 212, 160, 30)));
    pill->setAttribute(Qt::WA_StyledBackground);
    pill->setStyleSheet(QStringLiteral("#langPill { background: rgba(255,255,255,20); border-radius: 15px; }"));
    auto* globe = new QLabel(pill);
    globe->setPixmap(tinted(symbol(QStringLiteral("globe"), 12, QFont::DemiBold), white(0.7)));
    globe->setAlignment(Qt::AlignCenter);
    globe->setGeometry(toRect(upRect(30, 10, 7, 16, 16)));
    m_langPopup = new QPushButton(pill);
    m_langPopup->setObjectName(QStringLiteral("langPopup"));
    m_langPopup->setGeometry(toRect(upRect(30, 26, 3, 132, 24)));
    m_langPopup->setFlat(true);
    m_langPopup->setFocusPolicy(Qt::NoFocus);
    m_langPopup->setFont(systemFont(12.5, QFont::Medium));
    m_langPopup->setToolTip(QStringLiteral("ภาษาของซับ และประเภทเนื้อหา (เกม / อนิเมะ / YouTube)"));
    m_langPopup->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; background: transparent; color: rgba(255,255,255,235); text-align: left; "
        "padding-left: 2px; } QPushButton::menu-indicator { subcontrol-position: right center; right: 6px; }"));
    buildLangMenu();

    m_engineChip = new EngineChip(m_expandedView);
    m_engineChip->setGeometry(toRect(upRect(H, 500, 212, 108, 30)));
    m_engineChip->setToolTip(QStringLiteral("ตั้งค่าการแปล (ฟรี / Gemini / OpenAI)"));
    m_engineChip->setFocusPolicy(Qt::NoFocus);
    connect(m_engineChip, &QAbstractButton::clicked, this, &Toolbar::openTranslator);

    m_close = new QuickButton(QString(), QStringLiteral("xmark"), QStringLiteral("ปิดโปรแกรม"), m_expandedView);
    m_close->setGeometry(toRect(upRect(H, 612, 182, 46, 66)));
    m_close->onClick = [this](QuickButton*) { quit(); };

    struct CardSpec {
        QString id, title, sub, sym;
        quint32 key;
        void (Toolbar::*action)();
    };
    const QList<CardSpec> cards{
        {QStringLiteral("sub"), QStringLiteral("ซับสด"), QStringLiteral("แปลทุกบทพูดอัตโนมัติ"),
            QStringLiteral("captions.bubble.fill"), kKeySub, &Toolbar::subtitle},
        {QStringLiteral("once"), QStringLiteral("แปลเฉพาะจุด"), QStringLiteral("ลากกรอบ แปลครั้งเดียว"),
            QStringLiteral("viewfinder"), kKeyOnce, &Toolbar::once},
        {QStringLiteral("pin"), QStringLiteral("เฝ้าจุด"), QStringLiteral("อัปเดตคำแปลให้เอง"), QStringLiteral("pin.fill"),
            kKeyPin, &Toolbar::pin},
        {QStringLiteral("comic"), QStringLiteral("แปลทับภาพ"), QStringLiteral("แทนที่ข้อความในภาพ"),
            QStringLiteral("text.bubble.fill"), kKeyComic, &Toolbar::comic},
    };
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const CardSpec& c = cards.at(i);
        // The key label is read once, here, so the bindings must have been resolved before the
        // toolbar is built; a later change would not reach the card.
        auto* card = new ModeCard(c.title, c.sub, c.sym, m_hotKeys.keyLabel(c.key), m_expandedView);
        // Cards are 150 wide with a gap of 12: they start at 20, 182, 344 and 506, and the last
        // ends at 656.
        card->setGeometry(toRect(upRect(H, 20 + 162.0 * static_cast<double>(i), 94, 150, 92)));
        card->onClick = [this, action = c.action] { (this->*action)(); };
        m_cards.insert(c.id, card);
        m_cardOrder.append(card);
    }

    struct QuickSpec {
        QString id, title, sym, tip;
    };
    const QList<QuickSpec> quick{
        {QStringLiteral("cam"), QStringLiteral("กล้อง"), QStringLiteral("video.fill"),
            QStringLiteral("แปลจากกล้อง / มือถือ / การ์ดแคปเจอร์")},
        {QStringLiteral("subscreen"), QStringLiteral("จอซับแยก"), QStringLiteral("rectangle.inset.filled"),
            QStringLiteral("หน้าต่างพื้นดำ ซับขาว ย้ายจอหรือเต็มจอได้")},
        {QStringLiteral("speak"), QStringLiteral("เสียงไทย"), QStringLiteral("speaker.wave.2.fill"),
            withKey(QStringLiteral("อ่านคำแปลเป็นเสียงไทย"), m_hotKeys.keyLabel(kKeySpeak))},
        {QStringLiteral("size"), QStringLiteral("ขนาดซับ"), QStringLiteral("textformat.size"),
            withKey(QStringLiteral("ขนาดตัวอักษร"), m_hotKeys.keyLabel(kKeySize))},
        {QStringLiteral("screen"), QStringLiteral("เลือกจอ"), QStringLiteral("display"), QStringLiteral("เลือกจอที่จะอ่าน")},
        {QStringLiteral("settings"), QStringLiteral("ตั้งค่า"), QStringLiteral("slider.horizontal.3"),
            QStringLiteral("พื้นที่อ่านซับ ความทึบ สิทธิ์")},
    };
    for (qsizetype i = 0; i < quick.size(); ++i) {
        const QuickSpec& q = quick.at(i);
        auto* button = new QuickButton(q.title, q.sym, q.tip, m_expandedView);
        // Six buttons of 74 at steps of 112.4 also end at 656 (20 + 562 + 74), flush with the row
        // of cards.
        button->setGeometry(toRect(upRect(H, 20 + 112.4 * static_cast<double>(i), 16, 74, 66)));
        const QString id = q.id;
        // The two menus hang from the button that was clicked, which is why the callback needs its
        // pointer.
        button->onClick = [this, id](QuickButton* b) {
            if (id == QLatin1String("cam"))
                camera();
            else if (id == QLatin1String("subscreen"))
                subScreen();
            else if (id == QLatin1String("speak"))
                speak();
            else if (id == QLatin1String("size"))
                size();
            else if (id == QLatin1String("screen"))
                popUp(screenMenu(), b);
            else if (id == QLatin1String("settings"))
                popUp(settingsMenu(), b);
        };
        m_quick.insert(q.id, button);
        m_quickOrder.append(button);
    }
    // The places at rest, cards first and then quick buttons. stagger() pairs them with the views
    // by position and has to use the same order.
    for (QWidget* v : m_cardOrder)
        m_staggerHome.append(v->geometry());
    for (QWidget* v : m_quickOrder)
        m_staggerHome.append(v->geometry());
}

void Toolbar::buildLangMenu()
{
    m_langMenu = new QMenu(m_langPopup);
    QAction* header = m_langMenu->addAction(withKey(QStringLiteral("ภาษาของซับ"), QString()));
    const QString langKey = m_hotKeys.keyLabel(kKeyLang);
    header->setText(langKey.isEmpty() ? QStringLiteral("ภาษาของซับ")
                                      : QStringLiteral("ภาษาของซับ (") + langKey + QStringLiteral(" สลับ)"));
    header->setEnabled(false);
    for (qsizetype i = 0; i < languages.size(); ++i) {
        QAction* a = m_langMenu->addAction(languages.at(i).name);
        a->setCheckable(true);
        // Tags tell the items apart: languages count from 0, content types from 100, so content
        // type 1 is 101. refresh() splits them at 100 and contentPicked() takes the offset off
        // again, which leaves room for a hundred languages.
        a->setData(static_cast<int>(i));
        connect(a, &QAction::triggered, this, [this, i] { langPicked(static_cast<int>(i)); });
    }
    m_langMenu->addSeparator();
    m_langMenu->addAction(QStringLiteral("ประเภท (สำนวนคำแปล)"))->setEnabled(false);
    for (qsizetype i = 0; i < contentTypes.size(); ++i) {
        QAction* a = m_langMenu->addAction(contentTypes.at(i).name);
        a->setCheckable(true);
        a->setData(static_cast<int>(100 + i));
        connect(a, &QAction::triggered, this, [this, i] { contentPicked(static_cast<int>(100 + i)); });
    }
    m_langPopup->setMenu(m_langMenu);
    // While this is set and the menu is visible, collapseWorkDue() keeps the panel open.
    connect(m_langMenu, &QMenu::aboutToShow, this, [this] { m_openMenu = m_langMenu; });
    connect(m_langMenu, &QMenu::aboutToHide, this, [this] {
        m_openMenu = nullptr;
        // The pointer may have left the island while the menu was open.
        if (!m_panel->geometry().contains(pointer()))
            hoverOut();
    });
}

void Toolbar::start()
{
    // The panel gets its place and its texts before entrance() shows it, so nothing comes into
    // view half filled.
    place();
    refresh();
    entrance();
    // From now on a move is the user's (or an animation's) and is remembered.
    m_started = true;
}

void Toolbar::place()
{
    const QList<Screen> all = m_screens.screens();
    if (all.isEmpty())
        return;
    const auto main = std::find_if(all.begin(), all.end(), [](const Screen& s) { return s.primary; });
    const QRectF vf = (main != all.end() ? *main : all.first()).usableFrame();
    // Centred, ten pixels below the top of the usable area. For a 1920 by 1080 area starting at 0,
    // 0 and a pill of 300 by 44 this is x = 960 - 150 = 810 and y = 1080 - 44 - 10 = 1026.
    QPointF origin(vf.center().x() - small.width() / 2, vf.bottom() - small.height() - 10);
    // The settings reader may split the stored text at its comma, so the pieces are joined before
    // the numbers are read. The point is the top centre: {960, 1070} puts a 300 by 44 pill at 810,
    // 1026.
    if (const std::optional<QPointF> p = pointFromString(
            Settings::value(QStringLiteral("islandTopCenter")).toStringList().join(QStringLiteral(", ")))) {
        // A place on a screen that is no longer connected is dropped in favour of the default, or
        // the toolbar would open out of reach.
        const bool onScreen
            = std::any_of(all.begin(), all.end(), [&](const Screen& s) { return s.frame.contains(*p); });
        if (onScreen)
            origin = QPointF(p->x() - small.width() / 2, p->y() - small.height());
    }
    // QRectF's bottom() is the larger y: in flipped coordinates the top edge.
    m_target = QRectF(origin, small);
    applyFrame(m_target);
    m_rim->setRadius(std::min(small.height() / 2, 24.0));
}

void Toolbar::entrance()
{
    // Slides 14 pixels down into place while it fades in. Without a compositor there is
    // no window alpha, and motion would reshape the window on every frame: it appears.
    if (!m_windows.compositorRunning()) {
        m_panel->setWindowOpacity(1.0);
        m_panel->show();
        m_panel->raise();
        return;
    }
    // Transparent before it is shown, so that no full frame flashes up ahead of the fade.
    m_panel->setWindowOpacity(0.0);
    m_panel->show();
    m_panel->raise();
    auto* fade = new QPropertyAnimation(m_panel, "windowOpacity", this);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(500);
    fade->setEasingCurve(bezier(0.2, 0.9, 0.2, 1.0));
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // Set by hand as well, so that the body is already raised before the first tick of m_drop.
    m_root->move(0, -14);
    m_drop.start();
}

void Toolbar::bringToFront()
{
    if (!m_started)
        return;
    // A panel left all but transparent would come up unseen.
    if (m_panel->windowOpacity() < 0.01)
        m_panel->setWindowOpacity(1.0);
    m_panel->show();
    m_panel->raise();
    m_windows.restackAll();
}

QRectF Toolbar::currentFrame() const { return qtToFlipped(QRectF(m_panel->geometry()), m_screens.primaryHeight()); }

void Toolbar::applyFrame(const QRectF& frame)
{
    const QRectF qt = flippedToQt(frame, m_screens.primaryHeight());
    const QRect g(static_cast<int>(std::lround(qt.x())), static_cast<int>(std::lround(qt.y())),
        static_cast<int>(std::lround(qt.width())), static_cast<int>(std::lround(qt.height())));
    // Recorded before setGeometry(), whose move event may arrive at once: eventFilter() takes a
    // geometry that differs from m_applied for a drag and would stop the animation.
    m_applied = g;
    m_panel->setGeometry(g);
    layoutBody(g.width(), g.height());
}

void Toolbar::layoutBody(double w, double h)
{
    const int wi = static_cast<int>(std::lround(w));
    const int hi = static_cast<int>(std::lround(h));
    m_root->resize(wi, hi);
    m_box->setGeometry(0, 0, wi, hi);
    m_box->content()->setBackground(QColor::fromRgbF(0.04f, 0.03f, 0.07f, 0.14f), std::min(h / 2, 24.0));
    m_rim->setGeometry(0, 0, wi, hi);
    m_compact->move(static_cast<int>(std::lround((w - small.width()) / 2)), 0);
    // The expanded view keeps its lower edge on the panel's lower edge. Its y is therefore
    // negative until the panel has grown to full height, and the growing panel uncovers it from
    // the bottom row up.
    m_expandedView->move(0, hi - static_cast<int>(big.height()));
    // Comes last, because the shape is computed from the size m_root has just been given.
    m_panel->updateShape();
}

void Toolbar::setFrame(const QRectF& frame, int ms, const QEasingCurve& easing)
{
    m_frameAnim.stop();
    // m_target is the destination from the outset. expand() and collapse() read it rather than the
    // current frame, so turning round midway does not shift the island's top edge.
    m_target = frame;
    if (ms <= 0) {
        applyFrame(frame);
        return;
    }
    // Starts from where the panel is, which may be halfway through the animation just stopped.
    m_animFrom = currentFrame();
    m_frameAnim.setDuration(ms);
    m_frameAnim.setEasingCurve(easing);
    m_frameAnim.start();
}

void Toolbar::hoverIn()
{
    m_collapseWork.stop();
    if (m_expanded)
        return;
    m_expandWork.start();
}

void Toolbar::hoverOut()
{
    m_expandWork.stop();
    if (!m_expanded)
        return;
    m_collapseWork.start();
}

void Toolbar::expandWorkDue()
{
    m_expandWork.stop();
    expand();
}

void Toolbar::collapseWorkDue()
{
    m_collapseWork.stop();
    // A menu of ours is open over or beside the panel: its closing looks again.
    if (menuOpen())
        return;
    // The exit that started the wait can be out of date by now, so the pointer itself decides.
    if (m_panel->geometry().contains(pointer()))
        return;
    collapse();
}

bool Toolbar::menuOpen() const { return m_openMenu && m_openMenu->isVisible(); }

void Toolbar::expand()
{
    if (m_expanded)
        return;
    m_expanded = true;
    refresh();
    const QRectF f = m_target;
    // One pixel inside the top edge: where two screens are stacked, the edge itself belongs to
    // both.
    const QPointF topCentre(f.center().x(), f.bottom() - 1);
    const QList<Screen> all = m_screens.screens();
    std::optional<Screen> screen;
    for (const Screen& s : all) {
        if (s.frame.contains(topCentre)) {
            screen = s;
            break;
        }
    }
    // When the top centre lies on no screen, the target screen sets the limits for x.
    if (!screen)
        screen = m_screens.targetScreen();
    fadeView(m_compact, 0, 120);
    const QRectF vf = screen ? screen->usableFrame() : f;
    // Keeps 8 pixels free at the sides. For a panel 680 wide on an area from 0 to 1920, a pill
    // centred at 100 gives max(-240, 8) = 8, and one centred at 1900 gives min(1232, 1560) = 1232.
    // If the area is too narrow for both margins, the right one wins.
    const double x = std::min(vf.right() - big.width() - 8, std::max(f.center().x() - big.width() / 2, vf.left() + 8));
    setFrame(QRectF(x, f.bottom() - big.height(), big.width(), big.height()), 420, bezier(0.22, 1.12, 0.32, 1.0));
    m_rim->setRadius(std::min(big.height() / 2, 24.0));
    // Ends a fade-out left over from collapse(), which would go on to make the view transparent
    // again.
    delete viewFade(m_expandedView);
    setAlpha(m_expandedView, 1);
    // While the panel grows and the controls rise, they pass under a pointer that does not
    // move; Qt would take that for the pointer entering them and leave them lit.
    m_expandedView->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_expandedView->show();
    stagger();
}

void Toolbar::stagger()
{
    // Lands a run still under way, so that no two animations move the same view.
    stopStagger();
    QList<QWidget*> views;
    for (ModeCard* c : std::as_const(m_cardOrder))
        views.append(c);
    for (QuickButton* q : std::as_const(m_quickOrder))
        views.append(q);
    const double settle = springSettlingDuration(14, 220);
    for (qsizetype i = 0; i < views.size(); ++i) {
        QWidget* v = views.at(i);
        const QRect home = m_staggerHome.at(i);
        // Each view starts 35 ms after the one before: the first card waits 0.08 s, the tenth view
        // 0.08 + 9 * 0.035 = 0.395 s. The duration covers that wait and then the fade or the
        // spring, whichever is longer.
        const double delay = 0.08 + 0.035 * static_cast<double>(i);
        const double total = delay + std::max(0.28, settle);
        // Made transparent and lowered at once, since the ticks change nothing until the delay is
        // over.
        setAlpha(v, 0);
        v->move(home.topLeft() + QPoint(0, 10));
        auto* anim = new QVariantAnimation(this);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->setDuration(static_cast<int>(std::lround(total * 1000)));
        connect(anim, &QVariantAnimation::valueChanged, v, [v, home, delay, total](const QVariant& value) {
            // Seconds since this view's own start. The third view has a delay of 0.15, so 0.22 s
            // into the run t is 0.07 and its alpha 0.07 / 0.28 = 0.25.
            const double t = value.toDouble() * total - delay;
            if (t < 0)
                return;
            // Rises from 10 pixels below with a spring while it fades in.
            setAlpha(v, std::min(1.0, t / 0.28));
            v->move(home.x(), home.y() + static_cast<int>(std::lround(10 * (1 - springValue(t, 14, 220)))));
        });
        connect(anim, &QVariantAnimation::finished, v, [v, home] {
            setAlpha(v, 1);
            v->move(home.topLeft());
        });
        // Connected after the landing above, so the view is at rest when motionOver() looks.
        connect(anim, &QVariantAnimation::finished, this, &Toolbar::motionOver);
        // The animations stay in the list after they finish; stopStagger() deletes them at the
        // next expand, collapse or destruction.
        m_staggerAnims.append(anim);
        anim->start();
    }
}

// Runs at the end of the frame animation and of each staggered one; the last to end finds none
// moving and gives the controls their mouse events back. A folded panel is left without them, as
// its view is fading out or hidden.
void Toolbar::motionOver()
{
    const bool moving = m_frameAnim.state() == QAbstractAnimation::Running
        || std::any_of(m_staggerAnims.begin(), m_staggerAnims.end(),
            [](const QVariantAnimation* a) { return a->state() == QAbstractAnimation::Running; });
    if (!moving && m_expanded)
        m_expandedView->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void Toolbar::stopStagger()
{
    // The list is emptied first: jumping to the end emits finished, and motionOver() then walks
    // m_staggerAnims, which must not hold animations deleted in this loop.
    const QList<QVariantAnimation*> anims = std::exchange(m_staggerAnims, {});
    for (QVariantAnimation* a : anims) {
        if (a->state() == QAbstractAnimation::Running)
            a->setCurrentTime(a->duration()); // lands every view at rest
        delete a;
    }
}

void Toolbar::collapse()
{
    if (!m_expanded)
        return;
    // Cleared before stopStagger(), whose animations end in motionOver(); with m_expanded still
    // set, that could turn the mouse events back on.
    m_expanded = false;
    stopStagger();
    m_expandedView->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    const QRectF f = m_target;
    // The view is hidden once it is transparent, unless the panel has opened again meanwhile.
    fadeView(m_expandedView, 0, 120, 0, [this] {
        if (!m_expanded)
            m_expandedView->hide();
    });
    // Folds up towards the top edge, around the centre the panel has now. Where expand() had to
    // shift the panel to fit the screen, the pill comes back at the shifted centre.
    setFrame(QRectF(f.center().x() - small.width() / 2, f.bottom() - small.height(), small.width(), small.height()),
        320, bezier(0.4, 0.0, 0.2, 1.0));
    m_rim->setRadius(std::min(small.height() / 2, 24.0));
    // Waits 160 ms, so that the expanded view, gone after 120, does not show through the pill's
    // text.
    fadeView(m_compact, 1, 200, 160);
}

void Toolbar::refresh()
{
    const bool subOn = m_engine.subtitleOn;
    // The ids are those given to the cards and quick buttons in buildExpanded(). An id missing
    // here, such as once or size, reads as off.
    QMap<QString, bool> on{
        {QStringLiteral("sub"), subOn},
        {QStringLiteral("speak"), Settings::speak()},
        {QStringLiteral("pin"), m_engine.pinRect.has_value()},
        {QStringLiteral("comic"), m_engine.comicRect.has_value()},
        {QStringLiteral("cam"), Settings::source() == QLatin1String("camera") && subOn},
        {QStringLiteral("subscreen"), m_subScreen && m_subScreen->isOpen()},
    };
    // forceOn lights controls whatever the engine says, and since the texts below read the same
    // map, the status line follows.
    for (const QString& id : std::as_const(forceOn))
        on[id] = true;

    for (auto it = m_cards.begin(); it != m_cards.end(); ++it) {
        if (it.value()->isOn() != on.value(it.key(), false))
            it.value()->setOn(on.value(it.key(), false));
    }
    for (auto it = m_quick.begin(); it != m_quick.end(); ++it) {
        if (it.value()->isOn() != on.value(it.key(), false))
            it.value()->setOn(on.value(it.key(), false));
    }

    const QString lang = Settings::lang();
    const QString content = Settings::content();
    // Stands when the stored code matches no entry of languages.
    QString langName = QStringLiteral("อัตโนมัติ");
    for (const CodeName& l : languages) {
        if (l.code == lang)
            langName = l.name;
    }
    m_langPopup->setText(langName + QStringLiteral(" · ") + shortContent(content));
    for (QAction* a : m_langMenu->actions()) {
        if (!a->isCheckable())
            continue;
        const int tag = a->data().toInt();
        if (tag < 100)
            a->setChecked(languages.at(tag).code == lang);
        else
            a->setChecked(contentTypes.at(tag - 100).code == content);
    }

    const bool busy
        = on.value(QStringLiteral("sub")) || on.value(QStringLiteral("pin")) || on.value(QStringLiteral("comic"));
    m_bars->setActive(busy);
    const QString source
        = Settings::source() == QLatin1String("camera") ? QStringLiteral("กล้อง") : QStringLiteral("หน้าจอ");
    // One mode fits the line: live subtitles come before the pin, and the pin before the comic.
    QString status = QStringLiteral("พร้อมใช้");
    if (on.value(QStringLiteral("sub")))
        status = QStringLiteral("กำลังแปล · ") + source;
    else if (on.value(QStringLiteral("pin")))
        status = QStringLiteral("เฝ้าจุดอยู่");
    else if (on.value(QStringLiteral("comic")))
        status = QStringLiteral("แปลทับภาพอยู่");
    // What keeps lines from being translated takes the status line until a line is
    // translated again; the tooltip has it whole. Where the desktop decides whether the
    // screen may be read, its answer comes next.
    const QString failure = m_engine.failureText();
    const AccessProblem access = m_screens.accessProblem();
    if (!failure.isEmpty())
        status = failure;
    else if (!busy && !access.isEmpty())
        status = access.status;
    m_statusText->setText(status);

    const QString engine = Settings::engine();
    const bool ai = engine == QLatin1String("gemini") || engine == QLatin1String("openai");
    const QString engineName = engine == QLatin1String("openai") ? QStringLiteral("OpenAI") : QStringLiteral("Gemini");
    m_engineText->setText(ai ? engineName : QStringLiteral("ฟรี"));
    m_engineDot->setColor(ai ? accent2 : white(0.6));

    // The key that stops the modes is the live-subtitle key in force.
    const QString stopKey = m_hotKeys.keyLabel(kKeySub);
    // Follows the order of the pill's status line but has room for a hint: a busy mode names the
    // key that stops it, F1 by default, and an entry without a key leaves the hint out.
    if (!failure.isEmpty())
        m_headStatus->setText(failure);
    else if (busy)
        m_headStatus->setText(
            stopKey.isEmpty() ? status : status + QStringLiteral(" · ") + stopKey + QStringLiteral(" หยุด"));
    else if (!access.isEmpty())
        m_headStatus->setText(access.status + QStringLiteral(" · ดูวิธีแก้ที่ \"เปิดสิทธิ์บันทึกหน้าจอ…\""));
    else
        m_headStatus->setText(QStringLiteral("เลื่อนเมาส์ออกเพื่อพับแผงนี้"));
    if (ai)
        m_engineChip->setChip(QStringLiteral("●  ") + engineName, accent2);
    else
        m_engineChip->setChip(QStringLiteral("●  ตัวแปลฟรี"), white(0.75));
    // The callbacks can be set after construction; their buttons come alive at the next refresh.
    updateEnabled();
    updateToolTip();
}

void Toolbar::updateEnabled()
{
    // These ids must exist in m_quick: value() returns null for one that does not, and the call
    // goes through that pointer.
    m_quick.value(QStringLiteral("cam"))->setEnabled(static_cast<bool>(openCamera));
    m_quick.value(QStringLiteral("subscreen"))->setEnabled(m_subScreen != nullptr);
    m_engineChip->setEnabled(static_cast<bool>(translatorSettings));
}

void Toolbar::setNotice(const QString& text)
{
    m_notice = text;
    updateToolTip();
}

void Toolbar::updateToolTip()
{
    QStringList lines;
    if (const QString failure = m_engine.failureText(); !failure.isEmpty())
        lines.append(failure);
    lines += m_hotKeys.problems();
    if (!m_notice.isEmpty())
        lines.append(m_notice);
    const AccessProblem access = m_screens.accessProblem();
    if (!access.isEmpty())
        lines.append(access.message);
    m_root->setToolTip(lines.join(QLatin1Char('\n')));
}

QString Toolbar::statusText() const { return m_statusText->text(); }
QString Toolbar::headStatus() const { return m_headStatus->text(); }
QString Toolbar::engineText() const { return m_engineText->text(); }
QString Toolbar::engineChipText() const { return m_engineChip->text(); }
QColor Toolbar::engineDotColor() const { return m_engineDot->color(); }
QWidget* Toolbar::engineChip() const { return m_engineChip; }

void Toolbar::subtitle() { m_engine.toggleSubtitle(); }
void Toolbar::once() { m_engine.translateOnce(); }
void Toolbar::pin() { m_engine.togglePin(); }
void Toolbar::comic() { m_engine.toggleComic(); }
void Toolbar::speak() { m_engine.toggleSpeak(); }
void Toolbar::size() { m_engine.stepSize(); }

void Toolbar::camera()
{
    if (openCamera)
        openCamera();
}

void Toolbar::subScreen()
{
    if (!m_subScreen)
        return;
    if (m_subScreen->isOpen())
        m_subScreen->closeIt();
    else
        m_subScreen->open();
}

void Toolbar::openTranslator()
{
    if (translatorSettings)
        translatorSettings();
}

void Toolbar::langPicked(int tag)
{
    if (tag >= 0 && tag < languages.size())
        m_engine.setLang(languages.at(tag).code);
}

void Toolbar::contentPicked(int tag)
{
    // Undoes the offset given in buildLangMenu(): 101 becomes 1, while a language tag such as 3
    // becomes -97 and is ignored.
    const int i = tag - 100;
    if (i >= 0 && i < contentTypes.size())
        m_engine.setContent(contentTypes.at(i).code);
}

void Toolbar::pickScreen(quint32 displayID)
{
    Settings::setScreenID(displayID);
    // A band stored for the former screen does not carry over; the new one begins with the default
    // area.
    Settings::setBand(std::nullopt);
}

void Toolbar::chooseBand() { m_engine.chooseBand(); }
void Toolbar::resetBand() { Settings::setBand(std::nullopt); }
void Toolbar::setOpacity(int percent) { Settings::setOpacity(percent / 100.0); }

void Toolbar::openPrivacy()
{
    // No settings page of the desktop grants screen reading here: look whether the screen
    // can be read, and explain what to do when it cannot (where the desktop asks for
    // consent, the explanation offers to ask again).
    if (!m_screens.canCaptureScreen()) {
        m_engine.showPermissionAlert();
        return;
    }
    // Has no parent and frees itself on closing; open() returns at once, so this function does not
    // wait for the answer.
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("Sabrevane"));
    box->setText(QStringLiteral("อ่านหน้าจอได้แล้ว"));
    box->setInformativeText(QStringLiteral("Sabrevane อ่านหน้าจอนี้ได้ ไม่ต้องตั้งค่าเพิ่ม"));
    box->addButton(QStringLiteral("ปิด"), QMessageBox::AcceptRole);
    box->open();
    box->raise();
}

void Toolbar::quit()
{
    // When quitApp is set, nothing else here ends the program, so it has to do so itself.
    if (quitApp)
        quitApp();
    else
        QCoreApplication::quit();
}

QMenu* Toolbar::screenMenu()
{
    // Built anew for each click, so it lists the screens of the moment; popUp() makes it delete
    // itself on closing.
    auto* menu = new QMenu;
    const QList<Screen> all = m_screens.screens();
    const std::optional<Screen> target = m_screens.targetScreen();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Screen& s = all.at(i);
        QAction* a = menu->addAction(QStringLiteral("จอ %1 · ").arg(i + 1) + s.name);
        a->setData(s.id);
        a->setCheckable(true);
        a->setChecked(target && target->id == s.id);
        const quint32 id = s.id;
        connect(a, &QAction::triggered, this, [this, id] { pickScreen(id); });
    }
    return menu;
}

QMenu* Toolbar::settingsMenu()
{
    auto* menu = new QMenu;
    QAction* translator
        = menu->addAction(QStringLiteral("ตั้งค่าการแปล (ฟรี / Gemini / OpenAI)…"), this, &Toolbar::openTranslator);
    translator->setEnabled(static_cast<bool>(translatorSettings));
    menu->addSeparator();
    menu->addAction(QStringLiteral("กำหนดพื้นที่อ่านซับเอง…"), this, &Toolbar::chooseBand);
    QAction* reset = menu->addAction(QStringLiteral("ใช้พื้นที่ซับเริ่มต้น (ล่างจอ)"), this, &Toolbar::resetBand);
    reset->setCheckable(true);
    // Ticked while no band is stored, which is what the default area means.
    reset->setChecked(!Settings::band().has_value());
    menu->addSeparator();
    QMenu* opacity = menu->addMenu(QStringLiteral("ความทึบพื้นหลังซับ"));
    const bool stored = Settings::value(QStringLiteral("opacity")).isValid();
    // Without a stored value 70 is ticked. A stored 0.5 gives 50 and ticks that item; a value
    // between the steps, such as 0.6, ticks none.
    const long current = stored ? std::lround(Settings::opacity() * 100) : 70;
    for (int n : {0, 30, 50, 70, 85, 100}) {
        QAction* a = opacity->addAction(QStringLiteral("%1%").arg(n));
        a->setData(n);
        a->setCheckable(true);
        a->setChecked(current == n);
        connect(a, &QAction::triggered, this, [this, n] { setOpacity(n); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("เปิดสิทธิ์บันทึกหน้าจอ…"), this, &Toolbar::openPrivacy);
    // An information line; it does nothing when picked.
    menu->addAction(m_hotKeys.shortcutLine());
    return menu;
}

void Toolbar::popUp(QMenu* menu, QWidget* anchor)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Set before the menu opens, so that a folding that falls due meanwhile is put off.
    m_openMenu = menu;
    connect(menu, &QMenu::aboutToHide, this, [this] {
        m_openMenu = nullptr;
        // If the pointer left the panel while the menu was open, the folding that fell due then
        // was refused, so the wait is started again here.
        if (!m_panel->geometry().contains(pointer()))
            hoverOut();
    });
    // Just below the button's lower left corner.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
}

bool Toolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && event->type() == QEvent::Move && m_started) {
        // A move we did not make is a drag: the panel rests where it was put.
        if (m_panel->geometry() != m_applied) {
            // The drag wins over a running animation, whose next tick would pull the panel back.
            m_frameAnim.stop();
            m_target = currentFrame();
            m_applied = m_panel->geometry();
        }
        // Restarted by each move, so the writing happens 300 ms after the last one.
        m_saveWork.start();
    }
    return QObject::eventFilter(watched, event);
}

void Toolbar::rememberPosition()
{
    // f.bottom() is the upper edge, as y grows upwards. The top edge stays where it is when the
    // island opens or folds, and place() measures down from it.
    const QRectF f = currentFrame();
    Settings::setValue(QStringLiteral("islandTopCenter"), pointToString(QPointF(f.center().x(), f.bottom())));
}

QString Toolbar::pointToString(QPointF p)
{
    // The shortest digits that read back as the same number: 960.5 and 1070 give {960.5, 1070}.
    return QStringLiteral("{%1, %2}")
        .arg(QString::number(p.x(), 'g', QLocale::FloatingPointShortest),
            QString::number(p.y(), 'g', QLocale::FloatingPointShortest));
}

std::optional<QPointF> Toolbar::pointFromString(const QString& text)
{
    // Takes numbers with a sign, a fraction or an exponent, since the 'g' format may write large
    // values as 1e+06.
    const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    QList<double> values;
    // Braces and commas are skipped, and what follows the second number is ignored. "{960, 1070}"
    // gives 960 and 1070; a text with fewer than two numbers, the empty one included, gives no
    // point.
    for (auto it = number.globalMatch(text); it.hasNext() && values.size() < 2;)
        values.append(it.next().captured().toDouble());
    if (values.size() != 2)
        return std::nullopt;
    return QPointF(values.at(0), values.at(1));
}
