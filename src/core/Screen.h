#pragma once

#include <QRectF>
#include <QString>
#include <QtGlobal>

// One display as the rest of the program sees it.
struct Screen {
    quint32 id = 0; // stable display number, non-zero (see displayIDForName)
    QString name; // connector name, e.g. "HDMI-1"
    QRectF frame; // logical pixels, flipped global coordinates
    double scale = 1.0; // device pixel ratio: physical pixels per logical pixel
    bool primary = false;
    // The part that desktop panels leave free (flipped coordinates); empty when the window
    // system does not say, then the whole frame counts.
    QRectF visibleFrame;

    QRectF usableFrame() const { return visibleFrame.isEmpty() ? frame : visibleFrame; }

    bool operator==(const Screen&) const = default;
};

// Stable non-zero 32-bit display number derived from a connector name (CRC-32).
quint32 displayIDForName(const QString& name);
