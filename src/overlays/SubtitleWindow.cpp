#include "SubtitleWindow.h"

#include "WindowSystem.h"

#include "Constants.h"
#include "Geometry.h"
#include "GlassBox.h"
#include "Kit.h"
#include "Panel.h"
#include "ScreenSource.h"
#include "Settings.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kShadowBlur = 4;
constexpr double kShadowDown = 1; // one pixel below the text
constexpr int kShadowMargin = 8; // room for the blur around the text image

QColor shadowColor() { return QColor::fromRgbF(0, 0, 0, 0.9f); }

} // namespace

SubtitleText::SubtitleText(QWidget* parent)
    : QWidget(parent)
    , m_font(systemFont(28, QFont::DemiBold))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toDouble();
        update();
    });
    connect(&m_fade, &QVariantAnimation::finished, this, [this] {
        m_old.clear();
        m_oldCache = {};
        m_oldCacheKey.clear();
    });
}

void SubtitleText::setText(const QString& text)
{
    // The same line again keeps whatever is running (a cross-fade in progress included).
    if (text == m_text)
        return;
    m_fade.stop();
    m_progress = 1;
    m_old.clear();
    m_text = text;
    update();
}

void SubtitleText::crossFadeTo(const QString& text, int ms)
{
    m_fade.stop();
    m_old = m_text;
    std::swap(m_oldCache, m_cache);
    std::swap(m_oldCacheKey, m_cacheKey);
    m_text = text;
    m_progress = 0;
    m_fade.setDuration(ms);
    m_fade.start();
    update();
}

void SubtitleText::setTextFont(const QFont& f)
{
    if (f == m_font)
        return;
    m_font = f;
    update();
}

const QImage& SubtitleText::rendered(const QString& text, QImage& cache, QString& cacheKey)
{
    const double dpr = devicePixelRatioF();
    const QString key
        = QStringLiteral("%1|%2|%3|%4|%5").arg(text, m_font.toString()).arg(width()).arg(height()).arg(dpr);
    if (key == cacheKey && !cache.isNull())
        return cache;
    cache = QImage(static_cast<int>(std::ceil((width() + 2 * kShadowMargin) * dpr)),
        static_cast<int>(std::ceil((height() + 2 * kShadowMargin) * dpr)), QImage::Format_ARGB32_Premultiplied);
    cache.setDevicePixelRatio(dpr);
    cache.fill(Qt::transparent);
    {
        QPainter p(&cache);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        paintShadowedText(p, QRectF(kShadowMargin, kShadowMargin, width(), height() + kShadowMargin), text, m_font,
            Qt::white, shadowColor(), kShadowBlur, kShadowDown);
    }
    cacheKey = key;
    return cache;
}

void SubtitleText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPointF at(-kShadowMargin, -kShadowMargin);
    if (!m_old.isEmpty() && m_progress < 1) {
        p.setOpacity(1 - m_progress);
        p.drawImage(at, rendered(m_old, m_oldCache, m_oldCacheKey));
    }
    if (!m_text.isEmpty()) {
        p.setOpacity(m_progress);
        p.drawImage(at, rendered(m_text, m_cache, m_cacheKey));
    }
}

QRegion SubtitleText::inkRegion()
{
    if (m_text.isEmpty())
        return {};
    const QImage& img = rendered(m_text, m_cache, m_cacheKey);
    // The glyphs and the dense rim of their shadow: without a compositor every shown
    // pixel is opaque, so the soft outer shadow would turn into a black blob while this
    // rim reads as a thin dark outline that keeps the text legible.
    QImage alpha = img.convertToFormat(QImage::Format_Alpha8);
    QImage bits(alpha.size(), QImage::Format_Mono);
    // Index 1 must be black: a bitmap's region is its colour1 (black) pixels.
    bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    bits.fill(0);
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar* row = alpha.constScanLine(y);
        for (int x = 0; x < alpha.width(); ++x)
            if (row[x] > 60)
                bits.setPixel(x, y, 1);
    }
    QRegion region(QBitmap::fromImage(bits));
    const double dpr = img.devicePixelRatio();
    if (dpr != 1.0) {
        QRegion scaled;
        for (const QRect& r : region) {
            scaled += QRect(
                QPoint(static_cast<int>(std::floor(r.left() / dpr)), static_cast<int>(std::floor(r.top() / dpr))),
                QPoint(static_cast<int>(std::ceil((r.right() + 1) / dpr)) - 1,
                    static_cast<int>(std::ceil((r.bottom() + 1) / dpr)) - 1));
        }
        region = scaled;
    }
    return region.translated(-kShadowMargin, -kShadowMargin);
}

SubtitleWindow::SubtitleWindow(ScreenSource& screens, WindowSystem& windows, QObject* parent)
    : QObject(parent)
    , m_screens(screens)
    , m_panel(makePanel(windows, QRect(), true))
    , m_box(new GlassBox(20, std::nullopt, m_panel))
    , m_text(new SubtitleText(m_box->content()))
    , m_riseDuration(springSettlingDuration(13, 200))
{
    m_panel->setObjectName(QStringLiteral("subtitle"));
    m_panel->setWindowTitle(QStringLiteral("Sabrevane subtitle"));
    m_panel->setLevel(25);
    // Without a compositor the panel shows only its body, or only the text and its
    // shadow when the body is transparent.
    m_panel->setShapeProvider([this]() -> QRegion {
        if (m_box->glassVisible()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(m_box->geometry()), m_box->radius(), m_box->radius());
            return QRegion(path.toFillPolygon().toPolygon());
        }
        return m_text->inkRegion().translated(m_text->mapTo(m_panel, QPoint(0, 0)));
    });
    m_rise.setStartValue(0.0);
    m_rise.setEndValue(1.0);
    m_rise.setDuration(static_cast<int>(std::lround(m_riseDuration * 1000)));
    connect(&m_rise, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble() * m_riseDuration;
        // Rises from 12 pixels below its place, overshooting slightly like a spring.
        m_box->setOffsetY(12 * (1 - springValue(t, 13, 200)));
    });
    connect(&m_rise, &QVariantAnimation::finished, this, [this] { m_box->setOffsetY(0); });
}

SubtitleWindow::~SubtitleWindow() { delete m_panel; }

void SubtitleWindow::show(const QString& th) { show(th, std::nullopt); }

void SubtitleWindow::show(const QString& th, std::optional<QRectF> line)
{
    const std::optional<Screen> target = m_screens.targetScreen();
    if (!target)
        return;
    const QRectF s = target->frame;

    const bool changed = m_text->text() != th && m_panel->isVisible();

    const int index = std::min(std::max(Settings::sizeIndex(), 0), static_cast<int>(fontSizes.size()) - 1);
    const QFont font = systemFont(fontSizes[static_cast<size_t>(index)], QFont::Bold);
    m_text->setTextFont(font);

    const double o = Settings::opacity();
    const bool glass = !Settings::value(QStringLiteral("opacity")).isValid() || o > 0.02;
    m_box->setGlassVisible(glass);
    if (glass)
        m_box->setTint(QColor::fromRgbF(0, 0, 0, static_cast<float>(std::min(o, 0.85))));
    else
        m_box->setTint(std::nullopt);
    const double maxW = 0.8 * s.width();
    const QSizeF fit = fittingSize(th, font, maxW - 56);
    const double w = std::min(std::ceil(fit.width()) + 60, maxW);
    const double h = std::ceil(fit.height()) + 28;
    const QRectF own(s.center().x() - w / 2, s.y() + 0.05 * s.height(), w, h);
    m_frame = own;
    // A Thai line over the middle of the English one leaves its ends showing beside and
    // through it: the glass takes in the whole English line, on the screen.
    if (line && line->intersects(own)) {
        const QRectF hidden = line->adjusted(-coverMargin, -coverMargin, coverMargin, coverMargin);
        const QRectF grown = own.united(hidden).intersected(s);
        // Whole pixels, outwards: a window has no half pixels.
        const double left = std::floor(grown.x());
        const double bottom = std::floor(grown.y());
        m_frame = QRectF(
            left, bottom, std::ceil(grown.x() + grown.width()) - left, std::ceil(grown.y() + grown.height()) - bottom);
    }

    // Over the line it replaces, the glass and its body together are as dark as the user
    // asked: at full strength none of the English shows through.
    double body = std::clamp(o * 0.55, 0.0, 1.0);
    if (m_frame != own && glass)
        body = std::max(body, 1.0 - (1.0 - std::clamp(o, 0.0, 1.0)) / (1.0 - std::min(o, 0.85)));
    m_box->content()->setBackground(QColor::fromRgbF(0, 0, 0, static_cast<float>(body)), 20);

    const QRectF qt = flippedToQt(m_frame, m_screens.primaryHeight());
    const QRect geometry(static_cast<int>(std::lround(qt.x())), static_cast<int>(std::lround(qt.y())),
        static_cast<int>(m_frame.width()), static_cast<int>(m_frame.height()));
    m_panel->setGeometry(geometry);
    m_box->setGeometry(0, 0, geometry.width(), geometry.height());
    // The text keeps its own width and stands in the middle of the glass.
    const int textH = static_cast<int>(std::ceil(fit.height()));
    m_text->setGeometry(static_cast<int>(std::lround((geometry.width() - (w - 56)) / 2)),
        static_cast<int>(std::lround((geometry.height() - textH) / 2.0)), static_cast<int>(w) - 56, textH);

    if (changed) {
        m_text->crossFadeTo(th, 140);
        ++m_crossFadeCount;
    } else {
        m_text->setText(th);
    }

    if (!m_panel->isVisible() || m_panel->windowOpacity() < 0.5) {
        m_rise.stop();
        ++m_riseCount;
        if (m_panel->windowSystem().compositorRunning()) {
            m_box->setOffsetY(12);
            m_rise.start();
        } else {
            // Without a compositor the window is shaped to what it shows; motion would
            // have to reshape it on every frame, so it appears in place like a fade does.
            m_box->setOffsetY(0);
        }
    }
    m_panel->updateShape();
    fadeIn(m_panel);
}

void SubtitleWindow::hide() { fadeOut(m_panel); }
