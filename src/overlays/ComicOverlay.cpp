/*
 * Lays one panel over the region and fills it with a label per translated block. show() places the
 * panel, discards the old labels and builds new ones, asking fitFont() for each font size and text
 * height. No list of labels is kept: they are the direct children of m_root, and labels() looks
 * them up for show(), hide() and the window shape. Positions come in with y up and are flipped for
 * Qt.
 */
#include "ComicOverlay.h"

#include "Geometry.h"
#include "Kit.h"
#include "Panel.h"
#include "ScreenSource.h"
#include "WrapLabel.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The label keeps this much room at its left and right edges, inside its rounded border.
constexpr double kInset = 2;

WrapLabel* makeLabel(QWidget* parent)
{
    auto* l = new WrapLabel(parent);
    l->setColor(Qt::black);
    l->setAlignment(Qt::AlignHCenter);
    // fitFont() subtracts the same inset from both sides, so the text is measured at the width it
    // will wrap to.
    l->setInset(kInset);
    l->setBackground(QColor::fromRgbF(1, 1, 1, 0.9f), 8, QColor::fromRgbF(1, 1, 1, 0.95f));
    return l;
}

} // namespace

ComicOverlay::ComicOverlay(ScreenSource& screens, WindowSystem& windows, QObject* parent)
    : QObject(parent)
    , m_screens(screens)
    , m_panel(makePanel(windows, QRect(), true))
    , m_root(new QWidget(m_panel))
{
    m_panel->setObjectName(QStringLiteral("comic"));
    m_panel->setWindowTitle(QStringLiteral("Sabrevane comic"));
    m_panel->setLevel(25);
    m_root->setAttribute(Qt::WA_TranslucentBackground);
    // Without a compositor only the labels show.
    m_panel->setShapeProvider([this]() -> QRegion {
        QRegion shape;
        for (WrapLabel* l : labels()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(l->geometry()), 8, 8);
            shape += QRegion(path.toFillPolygon().toPolygon());
        }
        return shape;
    });
}

// m_root and the labels are children of the panel and go with it.
ComicOverlay::~ComicOverlay() { delete m_panel; }

QList<WrapLabel*> ComicOverlay::labels() const
{
    return m_root->findChildren<WrapLabel*>(QString(), Qt::FindDirectChildrenOnly);
}

double ComicOverlay::fitFont(const QString& th, double width, double blockHeight, double* fittingHeight)
{
    const double wrapAt = std::max(1.0, width - 2 * kInset);
    // A block 40 high starts at 20, one 12 high at 10 and one 80 high at 26.
    double f = std::min(std::max(blockHeight * 0.5, 10.0), 26.0);
    double chosen = f;
    double fh = 0;
    // The start is at least 10, so the loop runs at least once and sets both results. For a block
    // 40 high, the first size whose text is at most 50 high wins; if none is, the last size tried
    // is returned with its height.
    while (f > 9) {
        chosen = f;
        fh = fittingSize(th, systemFont(f, QFont::DemiBold), wrapAt, 0).height();
        if (fh <= blockHeight + 10)
            break;
        f -= 1;
    }
    if (fittingHeight)
        *fittingHeight = fh;
    return chosen;
}

void ComicOverlay::show(const QRectF& region, const QList<ComicItem>& items)
{
    const QRectF qt = flippedToQt(region, m_screens.primaryHeight());
    const QRect geometry = qt.toRect();
    m_panel->setGeometry(geometry);
    m_root->setGeometry(0, 0, geometry.width(), geometry.height());
    // Deleted at once, not later, because labels() would still find the old ones when the shape is
    // built below.
    qDeleteAll(labels());

    const double W = region.width();
    const double H = region.height();
    for (const ComicItem& item : items) {
        // The block in the panel (y up), grown a little so the label covers its edges.
        const QRectF R(W * item.box.x() - 4, H * item.box.y() - 3, W * item.box.width() + 8, H * item.box.height() + 6);
        // A narrow block gets a wider label that grows to the right: a block 20 wide becomes 28
        // with its margin, then 60.
        const double w = std::max(60.0, R.width());
        double fh = 0;
        const double f = fitFont(item.th, w, R.height(), &fh);
        // Never shorter than the block, so the source text stays covered. With y up, a block from
        // 100 to 140 whose text needs 50 gets a label from 90 to 140.
        const double h = std::max(std::ceil(fh), R.height());
        WrapLabel* label = makeLabel(m_root);
        label->setTextFont(systemFont(f, QFont::DemiBold));
        label->setText(item.th);
        // Its top lines up with the block's top; a long translation grows downwards.
        const QRectF frame = upRect(H, R.x(), R.y() + R.height() - h, w, h);
        label->setGeometry(frame.toRect());
        // A child added to a window that is already visible stays hidden until shown.
        label->show();
    }
    // The shape is made from the labels' geometry, so this must follow the loop.
    m_panel->updateShape();
    m_panel->setWindowOpacity(1.0);
    m_panel->show();
    m_panel->raise();
}

void ComicOverlay::hide()
{
    m_panel->hide();
    qDeleteAll(labels());
}
