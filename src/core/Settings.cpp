#include "Settings.h"

#include "Constants.h"
#include "Log.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <sys/stat.h>

namespace {

const QString kLang = QStringLiteral("lang");
const QString kSpeak = QStringLiteral("speak");
const QString kSize = QStringLiteral("size");
const QString kScreen = QStringLiteral("screen");
const QString kOpacity = QStringLiteral("opacity");
const QString kBand = QStringLiteral("band");
const QString kSource = QStringLiteral("source");
const QString kScreenCapture = QStringLiteral("screenCapture");
const QString kCameraID = QStringLiteral("cameraID");
const QString kCamBox = QStringLiteral("camBox");
const QString kSubScale = QStringLiteral("subScale");
const QString kSubShowEN = QStringLiteral("subShowEN");
const QString kSubOnTop = QStringLiteral("subOnTop");
const QString kQuickPreview = QStringLiteral("quickPreview");
const QString kContent = QStringLiteral("content");
const QString kEngine = QStringLiteral("engine");
const QString kHostMain = QStringLiteral("hostMain");
const QString kHostBackup = QStringLiteral("hostBackup");
const QString kHostGemini = QStringLiteral("hostGemini");
const QString kBaseOpenAI = QStringLiteral("baseOpenAI");

// Far beyond any settings this program writes: a larger file is not its settings.
constexpr qint64 kMaxSettingsBytes = 1024 * 1024;

// A hand-written value with commas and no quotes comes back from the INI reader as a
// list of strings; join it back into the text that was written.
QString asText(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

QString readString(QSettings& s, const QString& key, const QString& fallback)
{
    const QVariant v = s.value(key);
    return v.isValid() ? asText(v) : fallback;
}

double readDouble(QSettings& s, const QString& key, double fallback)
{
    const QVariant v = s.value(key);
    if (!v.isValid())
        return fallback;
    return asText(v).trimmed().toDouble(); // not a number → 0
}

bool readBool(QSettings& s, const QString& key, bool fallback)
{
    const QVariant v = s.value(key);
    if (!v.isValid())
        return fallback;
    if (v.metaType().id() == QMetaType::QStringList)
        return QVariant(asText(v)).toBool();
    return v.toBool();
}

QString formatNumber(double v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, res.ptr - buf);
}

// Why the settings file must not be read, or empty when it may (or does not exist yet).
// QSettings opens and reads whatever is at its path: a FIFO would block it for ever and a
// device would never end.
QString unreadableBecause(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a regular file");
    if (st.st_size > kMaxSettingsBytes)
        return QStringLiteral("it is larger than %1 bytes").arg(kMaxSettingsBytes);
    return {};
}

// What a file looked like on disk when last seen: a change in any of these means
// someone wrote it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};

    static FileStamp of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }
    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec
            && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// One thread's view of the store. When the file cannot be read safely the program runs
// on the defaults, as with no file at all, and what it writes lasts for this run only:
// the store is then a file in a private temporary folder.
struct Store {
    Store()
    {
        QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/sabrevane/sabrevane.conf");
        if (const QString why = unreadableBecause(path); !why.isEmpty()) {
            qCWarning(lcSettings).noquote() << "not reading" << path << "-" << why
                                            << "- running on the defaults; changes last until the program ends";
            standIn = std::make_unique<QTemporaryDir>();
            path = standIn->filePath(QStringLiteral("sabrevane.conf"));
        }
        settings = std::make_unique<QSettings>(path, QSettings::NativeFormat);
        encodedPath = QFile::encodeName(path);
        seen = stamp();
    }
    ~Store() { settings.reset(); } // writes its file while the folder still exists

    std::optional<FileStamp> stamp() const
    {
        struct stat st { };
        if (::stat(encodedPath.constData(), &st) != 0)
            return std::nullopt;
        return FileStamp::of(st);
    }

    // QSettings answers from what it read last and rereads only when told to sync, so a
    // value edited by hand while the program runs would be read stale, and a setting
    // computed from it (the next size step) would store the stale copy over the edit.
    // One stat per access tells whether the file changed since it was last seen.
    QSettings& fresh()
    {
        const std::optional<FileStamp> now = stamp();
        if (now == seen)
            return *settings;
        seen = now;
        if (unreadableBecause(settings->fileName()).isEmpty()) {
            // Writes what is pending too; what the file looks like afterwards is ours.
            settings->sync();
            seen = stamp();
        }
        return *settings;
    }

    std::unique_ptr<QTemporaryDir> standIn;
    std::unique_ptr<QSettings> settings;
    QByteArray encodedPath;
    std::optional<FileStamp> seen;
};

} // namespace

QSettings& Settings::store()
{
    // QSettings is reentrant but not thread-safe: one long-lived object per thread.
    // Objects for the same file share their state inside the process.
    thread_local Store store;
    return store.fresh();
}

QString Settings::lang() { return readString(store(), kLang, QStringLiteral("auto")); }
void Settings::setLang(const QString& v) { store().setValue(kLang, v); }

// Absent and false are the same here, so there is no presence test.
bool Settings::speak() { return store().value(kSpeak).toBool(); }
void Settings::setSpeak(bool v) { store().setValue(kSpeak, v); }

int Settings::sizeIndex()
{
    const QVariant v = store().value(kSize);
    return v.isValid() ? asText(v).trimmed().toInt() : 2;
}
void Settings::setSizeIndex(int v) { store().setValue(kSize, v); }

quint32 Settings::screenID()
{
    const QVariant v = store().value(kScreen);
    return v.isValid() ? asText(v).trimmed().toUInt() : 0u;
}
void Settings::setScreenID(quint32 v) { store().setValue(kScreen, v); }

double Settings::opacity() { return readDouble(store(), kOpacity, 0.7); }
void Settings::setOpacity(double v) { store().setValue(kOpacity, v); }

std::optional<QRectF> Settings::band()
{
    const QVariant v = store().value(kBand);
    if (!v.isValid())
        return std::nullopt;
    return rectFromString(asText(v));
}
void Settings::setBand(const std::optional<QRectF>& v)
{
    if (v)
        store().setValue(kBand, rectToString(*v));
    else
        store().remove(kBand);
}

QString Settings::source() { return readString(store(), kSource, QStringLiteral("screen")); }
void Settings::setSource(const QString& v) { store().setValue(kSource, v); }
QString Settings::screenCapture() { return readString(store(), kScreenCapture, QStringLiteral("auto")); }

std::optional<QString> Settings::cameraID()
{
    const QVariant v = store().value(kCameraID);
    if (!v.isValid())
        return std::nullopt;
    return asText(v);
}
void Settings::setCameraID(const std::optional<QString>& v)
{
    if (v)
        store().setValue(kCameraID, *v);
    else
        store().remove(kCameraID);
}

QRectF Settings::camBox()
{
    const QVariant v = store().value(kCamBox);
    if (!v.isValid())
        return defaultCamBox();
    const QRectF r = rectFromString(asText(v));
    return r.width() > 0.02 ? r : defaultCamBox();
}
void Settings::setCamBox(const QRectF& v) { store().setValue(kCamBox, rectToString(v)); }

double Settings::subScale() { return readDouble(store(), kSubScale, 1.0); }
void Settings::setSubScale(double v) { store().setValue(kSubScale, v); }

bool Settings::subShowEN() { return readBool(store(), kSubShowEN, false); }
void Settings::setSubShowEN(bool v) { store().setValue(kSubShowEN, v); }

bool Settings::subOnTop() { return readBool(store(), kSubOnTop, true); }
void Settings::setSubOnTop(bool v) { store().setValue(kSubOnTop, v); }

bool Settings::quickPreview() { return readBool(store(), kQuickPreview, true); }
void Settings::setQuickPreview(bool v) { store().setValue(kQuickPreview, v); }

QString Settings::content() { return readString(store(), kContent, QStringLiteral("game")); }
void Settings::setContent(const QString& v) { store().setValue(kContent, v); }

QString Settings::engine() { return readString(store(), kEngine, QStringLiteral("free")); }
void Settings::setEngine(const QString& v) { store().setValue(kEngine, v); }

QString Settings::hostMain()
{
    return readString(store(), kHostMain, QStringLiteral("https://translate.googleapis.com"));
}
void Settings::setHostMain(const QString& v) { store().setValue(kHostMain, v); }
QString Settings::hostBackup()
{
    return readString(store(), kHostBackup, QStringLiteral("https://clients5.google.com"));
}
void Settings::setHostBackup(const QString& v) { store().setValue(kHostBackup, v); }
QString Settings::hostGemini()
{
    return readString(store(), kHostGemini, QStringLiteral("https://generativelanguage.googleapis.com"));
}
void Settings::setHostGemini(const QString& v) { store().setValue(kHostGemini, v); }
QString Settings::baseOpenAI() { return readString(store(), kBaseOpenAI, QStringLiteral("https://api.openai.com/v1")); }
void Settings::setBaseOpenAI(const QString& v) { store().setValue(kBaseOpenAI, v); }

double Settings::fontSize()
{
    const int i = std::clamp(sizeIndex(), 0, static_cast<int>(fontSizes.size()) - 1);
    return fontSizes[static_cast<size_t>(i)];
}

std::optional<Screen> Settings::targetScreen(const QList<Screen>& screens)
{
    for (const Screen& s : screens) {
        if (displayID(s) == screenID())
            return s;
    }
    for (const Screen& s : screens) {
        if (s.primary)
            return s;
    }
    if (!screens.isEmpty())
        return screens.first();
    return std::nullopt;
}

QString Settings::rectToString(const QRectF& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(formatNumber(r.x()), formatNumber(r.y()), formatNumber(r.width()), formatNumber(r.height()));
}

QRectF Settings::rectFromString(const QString& text)
{
    QString flat = text;
    flat.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    const QStringList fields = flat.split(QLatin1Char(','));
    double n[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < fields.size(); ++i) {
        bool ok = false;
        const double d = fields.at(i).trimmed().toDouble(&ok);
        n[i] = ok && std::isfinite(d) ? d : 0.0;
    }
    return {n[0], n[1], n[2], n[3]};
}

QVariant Settings::value(const QString& key) { return store().value(key); }
void Settings::setValue(const QString& key, const QVariant& v) { store().setValue(key, v); }
void Settings::remove(const QString& key) { store().remove(key); }
void Settings::sync()
{
    // Rereads the file when it changed on disk: not when something else now stands there.
    QSettings& settings = store();
    if (unreadableBecause(settings.fileName()).isEmpty())
        settings.sync();
}
QString Settings::filePath() { return store().fileName(); }
