#pragma once

#include <QImage>
#include <QString>

// The one way the program reads a picture file a user names (run-mode selection, the
// recognition test, the camera runs). Only a regular file is opened, so a FIFO, a device
// or a folder never blocks or streams without end; it counts as unreadable. At most
// maxSide × maxSide pixels are decoded: a vector picture declaring more is drawn at the
// largest size within that bound, a larger raster picture is unreadable.
class PictureFile {
public:
    static constexpr int maxSide = 8192;

    // The file's first picture, or a null image when it is unreadable.
    static QImage read(const QString& path);
};
