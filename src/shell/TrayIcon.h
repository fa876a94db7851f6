#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The tray item's picture: the caption bubble in white inside a dark outline of its own,
// so it reads on light panels as well as dark ones (Linux panels do not tint it).
// `size` is the picture's edge in pixels.
QImage trayIconImage(int size);
QIcon trayIcon();

// The tray item's tooltip: the program's name and whether live subtitles are on.
QString trayToolTip(bool subtitleOn);
