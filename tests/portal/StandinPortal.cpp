// A stand-in desktop portal backend for the tests, run under the real xdg-desktop-portal:
// a screen cast that honours restore data and a global-shortcuts service, with no dialog
// at all. What a user would answer is set by the test over the bus, and what the user
// would have been asked is counted there too (interface org.sabrevane.StandinPortal).
//
// The cast is a real PipeWire video source showing a fixed picture: dark, with a white
// block whose place the tests know (kMark).
//
//   standin-portal [--grim WIDTHxHEIGHT]
//
// With --grim the cast shows the Wayland desktop it runs in instead, as grim reads it a
// few times a second: a screen cast for compositors whose own portal backend cannot
// serve one (xdg-desktop-portal-wlr 0.7.0 insists on a DMA-BUF format, which a compositor
// drawing in software does not offer).
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QPainter>
#include <QProcess>
#include <QTimer>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Plays the desktop's side of the portal: main builds one Source, which feeds a PipeWire stream,
// and hangs three D-Bus adaptors on one object. The adaptors share State. Control sets the consent
// that ScreenCast consults when a cast starts, and reads back or presses what GlobalShortcuts was
// given. Bus calls and timers run on Qt's main thread, PipeWire's callbacks on a thread of their
// own. The picture therefore crosses under a mutex, and stream calls from Qt's thread take the
// PipeWire loop's lock.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
// Has to stay equal to kMark in PortalScreenSourceTest.cpp, which checks the brightness at its
// centre and just outside its corners.
const QRect kMark(400, 200, 120, 60);

} // namespace

// The portal's wire types (named outside any anonymous namespace: Qt's bus finds slot
// parameter types by name).
struct Pair {
    // Travels as (ii); Start uses it both for a position and for a size.
    int a = 0, b = 0;
};
// The begin and end calls make the two numbers one D-Bus struct. Without them they would go out as
// separate values and the signature would no longer match. The reader below has to take the fields
// in the same order.
QDBusArgument& operator<<(QDBusArgument& arg, const Pair& p)
{
    arg.beginStructure();
    arg << p.a << p.b;
    arg.endStructure();
    return arg;
}
// qDBusRegisterMetaType needs a reader as well as a writer, even for a type that is just sent
// here.
const QDBusArgument& operator>>(const QDBusArgument& arg, Pair& p)
{
    arg.beginStructure();
    arg >> p.a >> p.b;
    arg.endStructure();
    return arg;
}

// One stream of a cast, (ua{sv}) on the bus: the PipeWire node to connect to and what is known
// about it.
struct Stream {
    uint node = 0;
    QVariantMap props;
};
QDBusArgument& operator<<(QDBusArgument& arg, const Stream& s)
{
    arg.beginStructure();
    arg << s.node << s.props;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, Stream& s)
{
    arg.beginStructure();
    arg >> s.node >> s.props;
    arg.endStructure();
    return arg;
}

// What Start hands out so that a later session can skip the question, (suv) on the bus. Vendor and
// version tell SelectSources whether the data is its own.
struct RestoreData {
    QString vendor;
    uint version = 0;
    QDBusVariant data;
};
QDBusArgument& operator<<(QDBusArgument& arg, const RestoreData& r)
{
    arg.beginStructure();
    arg << r.vendor << r.version << r.data;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, RestoreData& r)
{
    arg.beginStructure();
    arg >> r.vendor >> r.version >> r.data;
    arg.endStructure();
    return arg;
}

// A shortcut's id and its properties, (sa{sv}) on the bus, in both directions: BindShortcuts
// receives a list of these and returns it with a property added.
struct Shortcut {
    QString id;
    QVariantMap props;
};
QDBusArgument& operator<<(QDBusArgument& arg, const Shortcut& s)
{
    arg.beginStructure();
    arg << s.id << s.props;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, Shortcut& s)
{
    arg.beginStructure();
    arg >> s.id >> s.props;
    arg.endStructure();
    return arg;
}

// These let QVariant::fromValue carry the types and must stand at global scope, since the macro
// specialises a Qt template. Registration with the bus is a separate step in main.
Q_DECLARE_METATYPE(Pair)
Q_DECLARE_METATYPE(Stream)
Q_DECLARE_METATYPE(RestoreData)
Q_DECLARE_METATYPE(Shortcut)

namespace {

// The picture of the cast as a PipeWire video source driving itself.
class Source {
public:
    // Paints the first picture, starts the PipeWire thread and connects a stream on it. The thread
    // already runs when the connection is made, so the rest of the setup holds the loop lock to
    // keep callbacks from running in a half-built object.
    explicit Source(QSize size)
        : m_size(size)
    {
        // On little-endian machines Format_RGB32 lies in memory as B, G, R, x. That is the BGRx
        // format offered to PipeWire below, so a frame can be copied byte for byte.
        m_picture = QImage(size, QImage::Format_RGB32);
        m_picture.fill(QColor(20, 24, 36));
        // The painter is a temporary and ends with this statement, so nothing is still painting on
        // the picture when it is used.
        QPainter(&m_picture).fillRect(kMark, Qt::white);
        const int width = size.width();
        const int height = size.height();

        m_loop = pw_thread_loop_new("standin-cast", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        pw_thread_loop_start(m_loop);
        pw_thread_loop_lock(m_loop);
        m_core = pw_context_connect(m_context, nullptr, 0);
        // m_stream stays null on this path, which is what node() and tick() test before they touch
        // PipeWire.
        if (!m_core) {
            pw_thread_loop_unlock(m_loop);
            std::fprintf(stderr, "standin-portal: no PipeWire\n");
            return;
        }
        m_events.version = PW_VERSION_STREAM_EVENTS;
        // Buffers can be described once a format is settled. A null param means the format was
        // cleared, and other ids do not concern the buffers.
        m_events.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
            auto* self = static_cast<Source*>(data);
            if (id != SPA_PARAM_Format || !param)
                return;
            // Frames say when they were taken, as compositors' casts do.
            uint8_t buffer[512];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
            // Asks for four buffers, two to eight being acceptable, of one block that holds a
            // whole frame. At 640 × 360 the stride is 640 * 4 = 2560 bytes and the size 2560 * 360
            // = 921600. The second entry asks for room for the header that carries the timestamp.
            const spa_pod* params[2] = {
                static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers,
                    SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
                    SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
                    SPA_POD_Int(self->m_size.width() * self->m_size.height() * 4), SPA_PARAM_BUFFERS_stride,
                    SPA_POD_Int(self->m_size.width() * 4))),
                static_cast<const spa_pod*>(
                    spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header)))),
            };
            pw_stream_update_params(self->m_stream, params, 2);
        };
        m_events.process = [](void* data) {
            auto* self = static_cast<Source*>(data);
            pw_buffer* b = pw_stream_dequeue_buffer(self->m_stream);
            // No buffer is free while the consumers still hold them all; this frame is then
            // skipped.
            if (!b)
                return;
            spa_data& d = b->buffer->datas[0];
            // The header is there when the metadata was agreed on, so its absence is an ordinary
            // case.
            if (auto* header = static_cast<spa_meta_header*>(
                    spa_buffer_find_meta_data(b->buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
                QMutexLocker lock(&self->m_mutex);
                // Zero for the painted scene; readings taken with --grim bring a real time.
                header->pts = self->m_takenAt;
                header->flags = 0;
                header->seq = 0;
                header->dts_offset = 0;
            }
            if (d.data) {
                QMutexLocker lock(&self->m_mutex);
                // RGB32 rows need no padding, so this equals the size asked for in param_changed,
                // 921600 bytes at 640 × 360. The check against maxsize keeps the copy within the
                // mapped memory.
                const auto bytes = static_cast<uint32_t>(self->m_picture.sizeInBytes());
                if (bytes <= d.maxsize) {
                    std::memcpy(d.data, self->m_picture.constBits(), bytes);
                    d.chunk->offset = 0;
                    d.chunk->stride = static_cast<int32_t>(self->m_picture.bytesPerLine());
                    d.chunk->size = bytes;
                }
            }
            // Reached even when nothing was copied: a dequeued buffer that is not queued again
            // would be lost to the stream.
            pw_stream_queue_buffer(self->m_stream, b);
        };
        m_stream = pw_stream_new(m_core, "standin-screen",
            pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        pw_stream_add_listener(m_stream, &m_listener, &m_events, this);
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_rectangle frameSize = SPA_RECTANGLE(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        // A rate of 0/1 is how PipeWire writes a variable frame rate: frames come when there is
        // something to send, with 30 a second as the upper limit.
        const spa_fraction rate = SPA_FRACTION(0, 1);
        const spa_fraction maxRate = SPA_FRACTION(30, 1);
        // One pixel format and one size are offered, so a consumer has to take BGRx at exactly
        // this size.
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_Format,
            SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&frameSize), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate),
            SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&maxRate, &rate, &maxRate)))};
        // DRIVER leaves the timing to tick(), and MAP_BUFFERS gives process a plain pointer to
        // copy to. RT_PROCESS is left out, so process does not run on the realtime thread, where
        // waiting for m_mutex would be out of place.
        pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        pw_thread_loop_unlock(m_loop);
    }

    // The stream's node once PipeWire made it (0 before, or without PipeWire).
    uint node()
    {
        if (!m_stream)
            return 0;
        pw_thread_loop_lock(m_loop);
        const uint id = pw_stream_get_node_id(m_stream);
        pw_thread_loop_unlock(m_loop);
        // PipeWire reports SPA_ID_INVALID until the node exists; callers get 0 for that too.
        return id == SPA_ID_INVALID ? 0 : id;
    }

    QSize size() const { return m_size; }

    // Moves the white block of the picture to `to`.
    void moveMark(QPoint to)
    {
        // The whole scene is painted anew, so the block vanishes from its old place. Moving it to
        // (480, 190) covers x 480 to 599 and y 190 to 249. It goes out with the next tick.
        QImage picture(m_size, QImage::Format_RGB32);
        picture.fill(QColor(20, 24, 36));
        QPainter(&picture).fillRect(QRect(to, kMark.size()), Qt::white);
        setPicture(picture, 0);
    }

    // Shows `picture` (of this source's size), taken at `takenAt` (monotonic clock,
    // nanoseconds), from the next frame on.
    void setPicture(const QImage& picture, qint64 takenAt)
    {
        // Converted before the mutex is taken, so process is not kept waiting for it.
        QImage frame = picture.convertToFormat(QImage::Format_RGB32);
        // The stream's format and buffers are fixed to m_size, so a picture of another size is
        // dropped and the previous one stays.
        if (frame.size() != m_size)
            return;
        QMutexLocker lock(&m_mutex);
        m_picture = std::move(frame);
        m_takenAt = takenAt;
    }

    // A driver makes its own frames: one now and then, as a compositor does on damage.
    void tick()
    {
        if (!m_stream)
            return;
        // tick() is called from Qt's thread, and the stream may be touched from outside the
        // PipeWire thread just under this lock.
        pw_thread_loop_lock(m_loop);
        pw_stream_trigger_process(m_stream);
        pw_thread_loop_unlock(m_loop);
    }

private:
    QSize m_size;
    QMutex m_mutex;
    QImage m_picture; // guarded by m_mutex
    qint64 m_takenAt = 0; // guarded by m_mutex
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    // PipeWire keeps pointers to the listener and the event table rather than copies, so both are
    // members and must not go before the stream does.
    spa_hook m_listener{};
    pw_stream_events m_events{};
};

// Owned by main and held by reference in the adaptors. It is used on Qt's main thread alone, so it
// has no lock.
struct State {
    bool grant = true;
    uint asked = 0;
    // Keyed by session path; true means the session brought restore data this backend recognised.
    QMap<QString, bool> restoredSessions;
    QString shortcutSession;
    QList<Shortcut> bound;
    Source* source = nullptr;
};

const QString kVendor = QStringLiteral("sabrevane-standin");

// Each slot's return value is the portal's response code, 0 for success and 1 for cancelled by the
// user, and the results leave through the last parameter. A cast passes through CreateSession,
// SelectSources and Start, in that order.
class ScreenCast : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.ScreenCast")
    Q_PROPERTY(uint AvailableSourceTypes READ sourceTypes)
    Q_PROPERTY(uint AvailableCursorModes READ cursorModes)
    Q_PROPERTY(uint version READ version)
public:
    ScreenCast(QObject* parent, State& state)
        : QDBusAbstractAdaptor(parent)
        , m_state(state)
    {
    }
    // This and the cursor modes are bit masks defined by the portal: monitors as sources, and a
    // cursor either hidden or drawn into the picture.
    uint sourceTypes() const { return 1; }
    uint cursorModes() const { return 1 | 2; }
    // Version 4 of the interface is the one that brought persist_mode and restore data, which the
    // consent tests depend on.
    uint version() const { return 4; }

public Q_SLOTS:
    uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath& session, const QString&, const QVariantMap&,
        QVariantMap& results)
    {
        results.insert(QStringLiteral("session_id"), session.path());
        return 0;
    }
    uint SelectSources(const QDBusObjectPath&, const QDBusObjectPath& session, const QString&,
        const QVariantMap& options, QVariantMap&)
    {
        bool restored = false;
        const QVariant data = options.value(QStringLiteral("restore_data"));
        // A struct inside a variant map arrives still packed as a QDBusArgument. If the option is
        // missing the variant is invalid, the test fails and the session counts as not restored.
        if (data.canConvert<QDBusArgument>()) {
            const RestoreData r = qdbus_cast<RestoreData>(data.value<QDBusArgument>());
            // The payload itself is not compared; vendor and version decide.
            restored = r.vendor == kVendor && r.version == 1;
        }
        m_state.restoredSessions.insert(session.path(), restored);
        return 0;
    }
    uint Start(const QDBusObjectPath&, const QDBusObjectPath& session, const QString&, const QString&,
        const QVariantMap&, QVariantMap& results)
    {
        // A session that was not restored, or is unknown here, counts as a question to the user.
        // The count goes up before consent is looked at, so refusals are counted too. A restored
        // session skips both and starts even while consent is set to false.
        if (!m_state.restoredSessions.value(session.path())) {
            ++m_state.asked;
            if (!m_state.grant)
                return 1;
        }
        const uint node = m_state.source ? m_state.source->node() : 0;
        Stream stream{node, {}};
        stream.props.insert(QStringLiteral("position"), QVariant::fromValue(Pair{0, 0}));
        const QSize size = m_state.source ? m_state.source->size() : QSize(kWidth, kHeight);
        stream.props.insert(QStringLiteral("size"), QVariant::fromValue(Pair{size.width(), size.height()}));
        stream.props.insert(QStringLiteral("source_type"), 1u);
        results.insert(QStringLiteral("streams"), QVariant::fromValue(QList<Stream>{stream}));
        // Mode 2 keeps the permission until it is revoked. The portal stores the restore data
        // below and passes it back to SelectSources when the program presents its token.
        results.insert(QStringLiteral("persist_mode"), 2u);
        results.insert(QStringLiteral("restore_data"),
            QVariant::fromValue(RestoreData{kVendor, 1, QDBusVariant(QStringLiteral("monitor-0"))}));
        return 0;
    }

private:
    State& m_state;
};

// Holds one session and one list of shortcuts at a time: a new session replaces the path that
// Press uses, and a new binding replaces the whole list.
class GlobalShortcuts : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    GlobalShortcuts(QObject* parent, State& state)
        : QDBusAbstractAdaptor(parent)
        , m_state(state)
    {
    }
    uint version() const { return 1; }

public Q_SLOTS:
    uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath& session, const QString&, const QVariantMap&,
        QVariantMap& results)
    {
        m_state.shortcutSession = session.path();
        results.insert(QStringLiteral("session_id"), session.path());
        return 0;
    }
    uint BindShortcuts(const QDBusObjectPath&, const QDBusObjectPath&, const QList<Shortcut>& shortcuts, const QString&,
        const QVariantMap&, QVariantMap& results)
    {
        m_state.bound = shortcuts;
        // Each shortcut gets the trigger it asked for: the wish is echoed as the description of
        // what was bound.
        for (Shortcut& s : m_state.bound)
            s.props.insert(QStringLiteral("trigger_description"), s.props.value(QStringLiteral("preferred_trigger")));
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(m_state.bound));
        return 0;
    }
    uint ListShortcuts(const QDBusObjectPath&, const QDBusObjectPath&, QVariantMap& results)
    {
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(m_state.bound));
        return 0;
    }

Q_SIGNALS:
    // Emitted by Control::Press. Qt relays an adaptor's signals to the bus under that adaptor's
    // interface, so they have to be declared in this class.
    void Activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void Deactivated(
        const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);

private:
    State& m_state;
};

// What the tests ask and set.
class Control : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.sabrevane.StandinPortal")
public:
    // Needs the shortcuts adaptor itself, because an activation must leave on the GlobalShortcuts
    // interface and not on this one.
    Control(QObject* parent, State& state, GlobalShortcuts& shortcuts)
        : QDBusAbstractAdaptor(parent)
        , m_state(state)
        , m_shortcuts(shortcuts)
    {
    }

public Q_SLOTS:
    // Takes effect at the next Start that has to ask; a cast already running goes on.
    void SetConsent(bool grant) { m_state.grant = grant; }
    uint Asked() const { return m_state.asked; }
    void MoveMark(int x, int y) { m_state.source->moveMark(QPoint(x, y)); }
    // "id=preferred trigger" for every bound shortcut.
    QStringList Bound() const
    {
        QStringList out;
        for (const Shortcut& s : m_state.bound)
            out.append(s.id + QLatin1Char('=') + s.props.value(QStringLiteral("preferred_trigger")).toString());
        return out;
    }
    // The id is not looked up among the bound shortcuts, so true means that a session exists.
    // Press and release follow at once, with the release stamped one millisecond later.
    bool Press(const QString& id)
    {
        if (m_state.shortcutSession.isEmpty())
            return false;
        const auto now = static_cast<qulonglong>(QDateTime::currentMSecsSinceEpoch());
        Q_EMIT m_shortcuts.Activated(QDBusObjectPath(m_state.shortcutSession), id, now, {});
        Q_EMIT m_shortcuts.Deactivated(QDBusObjectPath(m_state.shortcutSession), id, now + 1, {});
        return true;
    }

private:
    State& m_state;
    GlobalShortcuts& m_shortcuts;
};

} // namespace

// Exits with 2 for an unusable --grim size and 1 when the bus object or name cannot be had;
// otherwise it serves until it is stopped.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    pw_init(&argc, &argv);
    // The list types need registering besides their elements, and all of it has to be done before
    // a call with these types comes in.
    qDBusRegisterMetaType<Pair>();
    qDBusRegisterMetaType<Stream>();
    qDBusRegisterMetaType<QList<Stream>>();
    qDBusRegisterMetaType<RestoreData>();
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();

    const QStringList args = QCoreApplication::arguments();
    const qsizetype grimAt = args.indexOf(QStringLiteral("--grim"));
    QSize size(kWidth, kHeight);
    // Index 0 is the program's own name, and -1 means the option is absent. "800x600" gives 800 ×
    // 600, while "800" or "axb" gives an empty size and the usage message.
    if (grimAt > 0 && grimAt + 1 < args.size()) {
        const QStringList wh = args.at(grimAt + 1).split(QLatin1Char('x'));
        size = wh.size() == 2 ? QSize(wh.at(0).toInt(), wh.at(1).toInt()) : QSize();
        if (size.isEmpty()) {
            std::fprintf(stderr, "standin-portal: --grim WIDTHxHEIGHT\n");
            return 2;
        }
    }

    State state;
    Source source(size);
    state.source = &source;
    QTimer frames;
    QProcess grim;
    qint64 grimStarted = 0;
    if (grimAt > 0) {
        // One reading at a time; each finished one becomes the next frame, stamped with
        // the moment the reading began.
        QObject::connect(&grim, &QProcess::finished, [&] {
            // When grim fails its output does not load, so the last good frame stays and no new
            // one is sent.
            QImage shot;
            shot.loadFromData(grim.readAllStandardOutput(), "PPM");
            if (!shot.isNull()) {
                source.setPicture(shot, grimStarted);
                source.tick();
            }
        });
        QObject::connect(&frames, &QTimer::timeout, [&] {
            // A reading slower than the timer's 150 ms makes the next beats pass unused, as a
            // QProcess runs one program at a time.
            if (grim.state() != QProcess::NotRunning)
                return;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Taken before grim starts, so the stamp cannot claim a frame newer than the screen it
            // shows.
            grimStarted = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
            grim.start(QStringLiteral("grim"), {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")});
        });
        frames.start(150);
    } else {
        // The picture goes out about ten times a second even when unchanged, so a consumer waiting
        // for a newer frame soon gets one.
        QObject::connect(&frames, &QTimer::timeout, [&source] { source.tick(); });
        frames.start(100);
    }

    // Has no interface of its own: registering it exports the adaptors that are its children, and
    // it deletes them when it goes.
    QObject root;
    new ScreenCast(&root, state);
    auto* shortcuts = new GlobalShortcuts(&root, state);
    new Control(&root, state, *shortcuts);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The name is taken last, so whoever finds it on the bus also finds the object with its
    // adaptors in place.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &root)
        || !bus.registerService(QStringLiteral("org.freedesktop.impl.portal.desktop.sabrevanetest"))) {
        std::fprintf(stderr, "standin-portal: cannot take the bus name\n");
        return 1;
    }
    return QCoreApplication::exec();
}

#include "StandinPortal.moc"
