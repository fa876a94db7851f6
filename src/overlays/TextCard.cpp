/*
 * Lays out and places a floating card holding a header row, a translation and an optional source
 * text. Each update() measures both texts under a width limit, derives the card size from them,
 * lays out the children, then picks a position and fades the panel in. Positions are worked out in
 * flipped coordinates, where y grows upwards and a rectangle's y is its lower edge, and become Qt
 * coordinates only when geometry is set. The panel's live geometry is the only record of where the
 * card is, so a drag carries over into the next update().
 */
#include "TextCard.h"

#include "Constants.h"
#include "Dot.h"
#include "Geometry.h"
#include "GlassBox.h"
#include "Kit.h"
#include "Panel.h"
#include "PillButton.h"
#include "ScreenSource.h"
#include "Settings.h"
#include "WrapLabel.h"

#include <QCursor>
#include <QLabel>

#include <algorithm>
#include <cmath>

TextCard::TextCard(ScreenSource& screens, WindowSystem& windows, QObject* parent)
    : QObject(parent)
    , m_screens(screens)
    , m_panel(makePanel(windows, QRect(), false))
    , m_box(new GlassBox(18, std::nullopt, m_panel))
    , m_dot(new Dot(accent, m_box->content()))
    , m_head(label(QStringLiteral("SABREVANE"), 10, secondaryLabelColor(), QFont::Bold))
    , m_th(new WrapLabel(m_box->content()))
    , m_orig(new WrapLabel(m_box->content()))
    , m_close(new PillButton(QString(), QStringLiteral("xmark"), QStringLiteral("ปิด"), true, m_box->content()))
{
    m_panel->setObjectName(QStringLiteral("textCard"));
    m_panel->setWindowTitle(QStringLiteral("Sabrevane card"));
    m_panel->setLevel(25);
    m_panel->setMovableByBackground(true);
    // Without a blurring compositor the glass alone lets a bright page (the usual thing
    // to read in one-shot and pin mode) shine through the white text: darken its inside.
    m_box->content()->setBackground(QColor::fromRgbF(0, 0, 0, 0.5f), 18);

    QFont headFont = m_head->font();
    headFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    m_head->setFont(headFont);
    m_head->setWordWrap(false);
    // The label was built without a parent; this puts it inside the card and lets the card's
    // widget tree delete it.
    m_head->setParent(m_box->content());
    // Presses on the header text go through to what lies beneath it, so the card can be dragged
    // there too.
    m_head->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_th->setTextFont(systemFont(22, QFont::DemiBold));
    m_th->setColor(labelColor());
    m_orig->setTextFont(systemFont(12, QFont::Normal));
    m_orig->setColor(secondaryLabelColor());
    // Stacked as listed: dot, header, translation, source, close button.
    m_th->raise();
    m_orig->raise();
    // On a 256 pixel wide card the header's box ends at x = 231 while the button starts at 220, so
    // the button has to be on top.
    m_close->raise();
    m_close->setAccessibleName(QStringLiteral("ปิด"));
    connect(m_close, &QAbstractButton::clicked, this, &TextCard::closeTapped);
}

// The panel is not a child of this QObject and has to be deleted by hand.
TextCard::~TextCard() { delete m_panel; }

QRectF TextCard::frame() const { return qtToFlipped(QRectF(m_panel->geometry()), m_screens.primaryHeight()); }

void TextCard::update(const QString& th, const QString& original, std::optional<QRectF> near)
{
    const int index = std::min(std::max(Settings::sizeIndex(), 0), static_cast<int>(fontSizes.size()) - 1);
    m_th->setTextFont(systemFont(0.85 * fontSizes[static_cast<size_t>(index)], QFont::DemiBold));
    m_th->setText(th);
    m_orig->setText(original);

    // A region 400 wide allows 440, one of 200 is lifted to 320 and one of 700 is held at 640. The
    // 36 taken off below is the 18 pixel margin on both sides.
    const double maxW = std::min(near ? std::max(near->width() + 40, 320.0) : 440.0, 640.0);
    const QSizeF thFit = m_th->fittingSize(maxW - 36);
    const QSizeF origFit = original.isEmpty() ? QSizeF(0, 0) : m_orig->fittingSize(maxW - 36);
    const double widest = std::max(thFit.width(), origFit.width());
    const double w = std::min(widest <= 220 ? 256.0 : std::ceil(widest + 36), maxW);
    const double thh = std::ceil(thFit.height());
    const double oh = std::ceil(origFit.height());
    const double s = oh > 0 ? oh + 6 : 0;
    // 54 is the 18 pixel bottom margin plus 36 for the header row. With thh = 30 and oh = 15, s is
    // 21 and h is 105: the translation spans 39 to 69, right up to the close button's lower edge
    // at h - 36.
    const double h = thh + s + 54;

    // Inside the card, from the top: the header row, the translation, the source.
    m_box->setGeometry(0, 0, static_cast<int>(w), static_cast<int>(h));
    m_orig->setGeometry(upRect(h, 18, 18, w - 36, oh).toRect());
    m_th->setGeometry(upRect(h, 18, 18 + s, w - 36, thh).toRect());
    m_dot->setGeometry(upRect(h, 18, h - 23, 7, 7).toRect());
    m_head->setGeometry(upRect(h, 31, h - 27, 200, 14).toRect());
    m_close->setGeometry(upRect(h, w - 36, h - 36, 26, 26).toRect());

    const double primaryHeight = m_screens.primaryHeight();
    double x = 0;
    double y = 0;
    if (!near && m_panel->isVisible()) {
        // Stays where it is (or where the user dragged it), by its top-left corner.
        const QRectF current = frame();
        x = current.x();
        // Keeps the top edge fixed: a card at y = 500, 100 tall, that grows to 140 moves to y =
        // 460.
        y = current.y() + current.height() - h;
    } else {
        const QPointF pointer = qtPointToFlipped(QPointF(QCursor::pos()), primaryHeight);
        // The pointer gets a 1 by 1 rectangle because an empty QRectF intersects nothing, so no
        // screen would match.
        const QRectF anchor = near ? *near : QRectF(pointer, QSizeF(1, 1));
        std::optional<QRectF> screen;
        for (const Screen& candidate : m_screens.screens()) {
            if (candidate.frame.intersects(anchor)) {
                screen = candidate.frame;
                break;
            }
        }
        if (!screen) {
            if (const std::optional<Screen> target = m_screens.targetScreen())
                screen = target->frame;
        }
        const QRectF S = screen.value_or(anchor);
        y = anchor.y() - h - 10; // below the region
        // On a screen starting at 0 and 1080 high, a region at y = 100, 50 tall, with a 120 tall
        // card gives -30 below, so the card goes to 160 above it.
        if (y < S.y() + 10)
            y = std::min(anchor.y() + anchor.height() + 10, S.y() + S.height() - h - 10); // above it
        x = anchor.x();
        if (x <= S.x() + 10)
            x = S.x() + 10;
        x = std::min(x, S.x() + S.width() - w - 10);
    }

    m_panel->setGeometry(flippedToQt(QRectF(x, y, w, h), primaryHeight).toRect());
    m_panel->updateShape();
    m_panel->QWidget::update();
    fadeIn(m_panel);
}

void TextCard::closeTapped()
{
    // Only this path reports to onClose, which may be unset; hide() fades the card without calling
    // it.
    fadeOut(m_panel);
    if (onClose)
        onClose();
}

void TextCard::hide() { fadeOut(m_panel); }
