#include "RegionBorder.h"

#include "Constants.h"
#include "Geometry.h"
#include "Kit.h"
#include "Panel.h"
#include "ScreenSource.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>

namespace {

constexpr double kLineWidth = 2;
constexpr double kDashOn = 10;
constexpr double kDashOff = 6;
constexpr double kCornerRadius = 10;
constexpr double kInset = 3;
// The glow reaches this far from the line on each side.
constexpr double kGlow = 6;

QPen dashedPen(const QColor& color, double width, double phase)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    // Qt counts dashes in line widths; the pattern is fixed in pixels.
    pen.setDashPattern({kDashOn / width, kDashOff / width});
    pen.setDashOffset(phase / width);
    return pen;
}

} // namespace

BorderView::BorderView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_march.setStartValue(0.0);
    m_march.setEndValue(kDashOn + kDashOff);
    m_march.setDuration(900);
    m_march.setLoopCount(-1);
    connect(&m_march, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toDouble();
        // Only the strip along the edges holds any pixels.
        const QRect all = rect();
        const int band = static_cast<int>(std::ceil(kInset + kLineWidth + kGlow));
        update(QRegion(all).subtracted(QRegion(all.adjusted(band, band, -band, -band))));
    });
}

QPainterPath BorderView::linePath() const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset), kCornerRadius, kCornerRadius);
    return path;
}

void BorderView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    m_march.start();
}

void BorderView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Nothing to march while nobody sees it.
    m_march.stop();
}

void BorderView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = linePath();
    p.setBrush(Qt::NoBrush);
    // The glow: the same dashes, wider and fainter, under the line.
    for (int k = 3; k >= 1; --k) {
        QColor glow = accent;
        glow.setAlphaF(0.22f);
        p.setPen(dashedPen(glow, kLineWidth + 2.0 * k * kGlow / 3, m_phase));
        p.drawPath(path);
    }
    p.setPen(dashedPen(accent, kLineWidth, m_phase));
    p.drawPath(path);
}

RegionBorder::RegionBorder(ScreenSource& screens, WindowSystem& windows, QObject* parent)
    : QObject(parent)
    , m_screens(screens)
    , m_panel(makePanel(windows, QRect(), true))
    , m_view(new BorderView(m_panel))
{
    m_panel->setObjectName(QStringLiteral("regionBorder"));
    m_panel->setWindowTitle(QStringLiteral("Sabrevane region"));
    m_panel->setLevel(25);
    // Without a compositor every pixel of the window is opaque: keep only the line, whose
    // gaps then read as dark dashes between the pink ones.
    m_panel->setShapeProvider([this]() -> QRegion {
        QPainterPathStroker stroker;
        stroker.setWidth(kLineWidth + 1);
        return QRegion(stroker.createStroke(m_view->linePath()).toFillPolygon().toPolygon());
    });
}

RegionBorder::~RegionBorder() { delete m_panel; }

void RegionBorder::show(const QRectF& rect)
{
    m_frame = rect.adjusted(-margin, -margin, margin, margin);
    const QRectF qt = flippedToQt(m_frame, m_screens.primaryHeight());
    const QRect geometry = qt.toRect();
    m_panel->setGeometry(geometry);
    m_view->setGeometry(0, 0, geometry.width(), geometry.height());
    m_panel->updateShape();
    m_view->update();
    fadeIn(m_panel);
}

void RegionBorder::hide() { fadeOut(m_panel); }
