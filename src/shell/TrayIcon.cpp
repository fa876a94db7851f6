#include "TrayIcon.h"

#include "Kit.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace {

// The outline is the symbol's own shape grown by a few pixels and filled dark: a ring of
// shifted copies is enough at tray sizes and keeps the white shape exactly as drawn.
QImage outlined(const QImage& white, const QImage& dark, int size, double width)
{
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF inner = QRectF(width, width, size - 2 * width, size - 2 * width);
    QRectF target = QRectF(QPointF(0, 0), QSizeF(white.size()).scaled(inner.size(), Qt::KeepAspectRatio));
    target.moveCenter(inner.center());
    for (int step = 0; step < 16; ++step) {
        const double angle = step * M_PI / 8;
        p.drawImage(target.translated(width * std::cos(angle), width * std::sin(angle)), dark);
    }
    p.drawImage(target, dark);
    p.drawImage(target, white);
    return out;
}

} // namespace

QImage trayIconImage(int size)
{
    const QImage templ = symbol(QStringLiteral("captions.bubble.fill"), 14, QFont::DemiBold, size / 12.0);
    if (!templ.isNull()) {
        // The symbol is drawn black with white captions: inverted, a white bubble whose
        // caption lines match the outline.
        QImage white = templ.convertToFormat(QImage::Format_ARGB32);
        white.invertPixels(QImage::InvertRgb);
        const QImage dark = tinted(templ, QColor(24, 22, 34, 235)).toImage();
        return outlined(white, dark, size, std::max(1.0, size / 16.0));
    }
    // Without the symbol the item reads "ซับ", white on a dark round plate.
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(24, 22, 34, 235));
    p.drawEllipse(QRectF(0, 0, size, size));
    p.setFont(systemFont(size * 0.42, QFont::Bold));
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("ซับ"));
    return out;
}

QIcon trayIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(trayIconImage(size)));
    return icon;
}

QString trayToolTip(bool subtitleOn)
{
    return subtitleOn ? QStringLiteral("Sabrevane · ซับสดเปิดอยู่") : QStringLiteral("Sabrevane · ซับสดปิดอยู่");
}
