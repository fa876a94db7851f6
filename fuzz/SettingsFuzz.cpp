// The settings as a user might have edited them by hand, read through every property,
// and the rectangle text form: whatever a stored rectangle says, writing what was read
// and reading it back gives the same rectangle.
#include "FuzzSupport.h"
#include "Settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// QSettings rereads its file when its size or time changed: each input gets a time of
// its own, so every input is read.
void writeSettings(const QByteArray& bytes)
{
    static qint64 stamp = 1'700'000'000;
    const QByteArray path = QFile::encodeName(Settings::filePath());
    QFile f(Settings::filePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fuzz::fail("the settings file cannot be written");
    f.write(bytes);
    f.close();
    const struct timespec times[2] = {{++stamp, 0}, {stamp, 0}};
    ::utimensat(AT_FDCWD, path.constData(), times, 0);
}

void checkRoundTrip(const QRectF& r)
{
    const QRectF again = Settings::rectFromString(Settings::rectToString(r));
    if (again != r || again.x() != r.x() || again.width() != r.width())
        fuzz::fail("a rectangle does not read back as written");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QDir().mkpath(config.filePath(QStringLiteral("sabrevane")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkRoundTrip(Settings::rectFromString(QString::fromUtf8(bytes)));

    writeSettings(bytes);
    Settings::sync();
    Settings::lang();
    Settings::speak();
    Settings::sizeIndex();
    Settings::screenID();
    Settings::opacity();
    if (const std::optional<QRectF> band = Settings::band())
        checkRoundTrip(*band);
    Settings::source();
    Settings::cameraID();
    if (Settings::camBox().width() <= 0.02)
        fuzz::fail("a camera box of 2 % width or less was used");
    Settings::subScale();
    Settings::subShowEN();
    Settings::subOnTop();
    Settings::quickPreview();
    Settings::content();
    Settings::engine();
    Settings::hostMain();
    Settings::hostBackup();
    Settings::hostGemini();
    Settings::baseOpenAI();
    const double font = Settings::fontSize();
    if (font < 18 || font > 42)
        fuzz::fail("a font size outside the table");
    Settings::value(QStringLiteral("SubScreenFrame"));
    Settings::value(QStringLiteral("islandTopCenter"));
    return 0;
}
