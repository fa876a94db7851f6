#include "PictureFile.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isVector(const QByteArray& format) { return format == "svg" || format == "svgz"; }

// The regular file at path, opened for reading; -1 for anything else. Nothing but a
// stat() touches what is not a regular file: opening some devices has effects of its
// own, and a FIFO's open waits for a writer.
int openRegular(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st { };
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // Non-blocking, and checked again on the descriptor, in case the path was swapped for
    // something else in between.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QImage decode(QFile& file, const QByteArray& format)
{
    QImageReader reader(&file, format);
    // Room for maxSide × maxSide at 8 bytes a pixel: the bound below decides, not Qt's
    // default 128 MB, which a large screenshot already exceeds.
    reader.setAllocationLimit(PictureFile::maxSide / 1024 * PictureFile::maxSide / 1024 * 8);
    const QSize declared = reader.size();
    const bool tooLarge = declared.width() > PictureFile::maxSide || declared.height() > PictureFile::maxSide;
    if (tooLarge) {
        if (!isVector(reader.format()))
            return {};
        const QSize fitted = declared.scaled(PictureFile::maxSide, PictureFile::maxSide, Qt::KeepAspectRatio);
        reader.setScaledSize(fitted.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    // Formats that cannot tell their size before decoding are held to the bound here.
    if (image.width() > PictureFile::maxSide || image.height() > PictureFile::maxSide)
        return {};
    return image;
}

} // namespace

QImage PictureFile::read(const QString& path)
{
    const int fd = openRegular(path);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // Recognised by content first, as for a path; the suffix decides only for formats
    // that have no signature to recognise.
    QImage image = decode(file, QByteArray());
    if (image.isNull() && file.seek(0))
        image = decode(file, QFileInfo(path).suffix().toLower().toLatin1());
    return image;
}
