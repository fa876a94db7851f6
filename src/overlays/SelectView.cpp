/*
 * Turns mouse and key input into one optional rectangle and paints the selection from the same
 * state. A left press sets start and current, later moves and the release update current, and
 * selection() derives the rectangle used for both painting and the result. Each way of ending goes
 * through finish(), which hands done a global rectangle or none. Painting either leaves
 * translucent pixels for the desktop to show through or draws over the still picture from
 * setBackdrop().
 */
#include "SelectView.h"

#include "Constants.h"
#include "Kit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double kCornerRadius = 10;
constexpr double kHintShadowBlur = 16;
constexpr double kHintShadowDown = 4;

} // namespace

SelectView::SelectView(const QRectF& screenFrame, QWidget* parent)
    : QWidget(parent)
    , m_screen(screenFrame)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
}

QString SelectView::hintText() { return QStringLiteral("ลากกรอบรอบข้อความที่อยากแปล  ·  Esc ยกเลิก"); }

// Normalises the drag, so its direction does not matter: from (300, 200) to (100, 260) gives x
// 100, y 200, width 200, height 60.
std::optional<QRectF> SelectView::selection() const
{
    if (!start || !current)
        return std::nullopt;
    return QRectF(std::min(start->x(), current->x()), std::min(start->y(), current->y()),
        std::abs(current->x() - start->x()), std::abs(current->y() - start->y()));
}

QString SelectView::badgeText() const
{
    const std::optional<QRectF> sel = selection();
    if (!sel)
        return {};
    return QStringLiteral("%1 × %2").arg(static_cast<int>(sel->width())).arg(static_cast<int>(sel->height()));
}

// On a 1920 × 1080 screen at (-1920, 0), a view rectangle at (100, 200) sized 300 × 50 becomes
// (-1820, 830): its lower edge is 250 below the top, so 1080 - 250 above the bottom.
QRectF SelectView::toGlobal(const QRectF& r) const
{
    // The view covers its screen exactly; the flipped y counts from the screen's bottom.
    return {m_screen.x() + r.x(), m_screen.y() + m_screen.height() - (r.y() + r.height()), r.width(), r.height()};
}

void SelectView::setBackdrop(const QImage& picture)
{
    m_backdrop = picture;
    update();
}

void SelectView::finish(std::optional<QRectF> rect)
{
    if (done)
        done(rect);
}

void SelectView::mousePressEvent(QMouseEvent* e)
{
    // Cancels even in the middle of a left-button drag.
    if (e->button() == Qt::RightButton) {
        finish(std::nullopt);
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    start = e->position();
    current = e->position();
    update();
}

void SelectView::mouseMoveEvent(QMouseEvent* e)
{
    if (!start)
        return;
    current = e->position();
    update();
}

void SelectView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The release point counts even if no move event preceded it. Without an earlier left press,
    // selection() is still empty and the release cancels.
    current = e->position();
    const std::optional<QRectF> sel = selection();
    if (sel && sel->width() > minSide && sel->height() > minSide && window())
        finish(toGlobal(*sel));
    else
        finish(std::nullopt); // a click or a tiny drag cancels
}

void SelectView::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return;
    }
    // Other keys go to the base class, which ignores them so that they can reach a parent.
    QWidget::keyPressEvent(e);
}

const QImage& SelectView::hintShadow(const QRectF& pill)
{
    // The pill never changes size while the view lives: blur its shadow once.
    if (m_hintShadowFor == pill.size() && !m_hintShadow.isNull())
        return m_hintShadow;
    const double dpr = devicePixelRatioF();
    const double margin = kHintShadowBlur * 2;
    // Leaves room for the blur to spread on each side, in device pixels: a 300 × 40 pill with
    // margin 32 at ratio 2 needs 728 × 208.
    QImage coverage(static_cast<int>(std::ceil((pill.width() + 2 * margin) * dpr)),
        static_cast<int>(std::ceil((pill.height() + 2 * margin) * dpr)), QImage::Format_Alpha8);
    coverage.setDevicePixelRatio(dpr);
    coverage.fill(0);
    {
        // The inner scope ends the painter before the blur works on the pixels.
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(margin, margin, pill.width(), pill.height()), pill.height() / 2, pill.height() / 2);
    }
    blurImage(coverage, std::max(1, static_cast<int>(std::lround(kHintShadowBlur * dpr / 2))));
    m_hintShadow = QImage(coverage.size(), QImage::Format_ARGB32_Premultiplied);
    m_hintShadow.setDevicePixelRatio(dpr);
    m_hintShadow.fill(QColor::fromRgbF(0, 0, 0, 0.35f));
    {
        QPainter p(&m_hintShadow);
        // DestinationIn multiplies the flat 35% black by the blurred coverage, which leaves a soft
        // shadow of at most that strength.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QPointF(0, 0), coverage);
    }
    m_hintShadowFor = pill.size();
    return m_hintShadow;
}

void SelectView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (!m_backdrop.isNull())
        p.drawImage(QRectF(rect()), m_backdrop);
    // Without a backdrop the dimming's alpha is written straight into the window, so repainting
    // does not add up. Over a backdrop it must blend, or it would replace the picture.
    p.setCompositionMode(m_backdrop.isNull() ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.38f));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    if (const std::optional<QRectF> sel = selection()) {
        QPainterPath cut;
        cut.addRoundedRect(*sel, kCornerRadius, kCornerRadius);
        if (m_backdrop.isNull()) {
            // Clear sets alpha to 0 inside the selection, undoing the dimming there; the backdrop
            // branch redraws the undimmed picture through a clip instead.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillPath(cut, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            p.save();
            p.setClipPath(cut);
            p.drawImage(QRectF(rect()), m_backdrop);
            p.restore();
        }
        // The outline's pink glow: wider, fainter strokes under the line itself.
        p.setBrush(Qt::NoBrush);
        // Pen widths run 18, 14, 10, 6, centred on the outline. The 10% layers overlap most near
        // the line, so the glow fades outwards.
        for (int k = 4; k >= 1; --k) {
            QColor glow = accent;
            glow.setAlphaF(0.10f);
            p.setPen(QPen(glow, 2 + 4.0 * k));
            p.drawPath(cut);
        }
        p.setPen(QPen(accent, 2));
        p.drawPath(cut);

        const QFont badgeFont = systemFont(11, QFont::DemiBold);
        const QFontMetricsF fm(badgeFont);
        const QString text = badgeText();
        const double tw = fm.horizontalAdvance(text);
        const double th = fm.height();
        // Sits 6 pixels above the selection, with 7 pixels of padding at the sides and 3 above and
        // below the text.
        const QRectF badge(sel->x(), sel->y() - 6 - (th + 6), tw + 14, th + 6);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        p.setFont(badgeFont);
        p.setPen(Qt::white);
        p.drawText(QRectF(badge.x() + 7, badge.y() + 3, tw, th), Qt::AlignLeft | Qt::AlignTop, text);
    }

    const QFont hintFont = systemFont(15, QFont::DemiBold);
    const QFontMetricsF fm(hintFont);
    const QString hint = hintText();
    const double tw = fm.horizontalAdvance(hint);
    const double th = fm.height();
    const double pw = tw + 40;
    const double ph = th + 18;
    // 84 pixels below the top edge to the pill's lower edge.
    const QRectF pill(width() / 2.0 - tw / 2 - 20, 84 - ph, pw, ph);
    // Must match the margin in hintShadow(), so that the shadow lies under the pill, shifted only
    // by kHintShadowDown.
    const double margin = kHintShadowBlur * 2;
    p.drawImage(QPointF(pill.x() - margin, pill.y() - margin + kHintShadowDown), hintShadow(pill));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.9f));
    p.drawRoundedRect(pill, ph / 2, ph / 2);
    p.setBrush(accent);
    p.drawEllipse(QRectF(pill.x() + 14, pill.center().y() - 3.5, 7, 7));
    p.setFont(hintFont);
    p.setPen(QColor::fromRgbF(0.08f, 0.08f, 0.08f));
    p.drawText(QRectF(pill.x() + 28, pill.y() + 9, tw + 1, th), Qt::AlignLeft | Qt::AlignTop, hint);
}
