/*
 * Receives a screen cast from a PipeWire node and keeps a private copy of the latest frame. The
 * constructor connects on the caller's thread; from then on the callbacks run on PipeWire's own
 * loop thread, first agreeing on a format, then copying frames. State, problem text, frame and
 * serial pass between the threads under m_mutex, and the changed callback tells the owner to look
 * again. Failed and Ended are final, so another attempt needs a new object.
 */
#include "PipeWireStream.h"

#include "Log.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

// The C callbacks of the stream and the core, forwarding to the object.
struct PipeWireEvents {
    static void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
    {
        auto* self = static_cast<PipeWireStream*>(data);
        switch (state) {
        case PW_STREAM_STATE_ERROR:
            self->setState(PipeWireStream::State::Failed, QString::fromUtf8(error ? error : "stream error"));
            break;
        case PW_STREAM_STATE_UNCONNECTED:
            self->setState(PipeWireStream::State::Ended, QStringLiteral("the screen cast ended"));
            break;
        case PW_STREAM_STATE_STREAMING:
            self->setState(PipeWireStream::State::Streaming);
            break;
        // Connecting and paused are not passed on: a stream that pauses after streaming still
        // counts as Streaming.
        default:
            break;
        }
    }
    static void paramChanged(void* data, uint32_t id, const spa_pod* param)
    {
        // A null param means the format was cleared; the last known one is then kept.
        if (id == SPA_PARAM_Format && param)
            static_cast<PipeWireStream*>(data)->onFormat(param);
    }
    static void process(void* data) { static_cast<PipeWireStream*>(data)->onProcess(); }
    static void coreError(void* data, uint32_t id, int, int res, const char* message)
    {
        // Errors of other objects are not the connection's; the stream reports its own through
        // stateChanged.
        if (id != PW_ID_CORE)
            return;
        auto* self = static_cast<PipeWireStream*>(data);
        const QString why = QString::fromUtf8(message ? message : spa_strerror(res));
        // -EPIPE means the connection was closed from the other side, which counts as an end
        // rather than a failure.
        self->setState(res == -EPIPE ? PipeWireStream::State::Ended : PipeWireStream::State::Failed,
            QStringLiteral("PipeWire: ") + why);
    }
};

namespace {

// The listener keeps a pointer to this table, so it must outlive every stream. Callbacks left null
// are not called.
const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = &PipeWireEvents::stateChanged;
    e.param_changed = &PipeWireEvents::paramChanged;
    e.process = &PipeWireEvents::process;
    return e;
}();

const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = &PipeWireEvents::coreError;
    return e;
}();

// The pixel layouts compositors send, as the QImage that reads the same bytes. Alpha is
// ignored: a screen has none that matters for reading text.
QImage::Format imageFormat(uint32_t video)
{
    // PipeWire names the byte order in memory, while Format_RGB32 is a 32-bit value: on a
    // little-endian machine its bytes lie as B, G, R, x. RGBX8888 is defined by byte order
    // already.
    switch (video) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
        return QImage::Format_RGB32;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
        return QImage::Format_RGBX8888;
    default:
        return QImage::Format_Invalid;
    }
}

} // namespace

// Failures are not thrown but go through setState, so changed may be called before the constructor
// returns, on the constructing thread.
PipeWireStream::PipeWireStream(int fd, quint32 node, std::function<void()> changed)
    : m_changed(std::move(changed))
    , m_coreListener(new spa_hook{})
    , m_streamListener(new spa_hook{})
{
    pw_init(nullptr, nullptr);
    m_loop = pw_thread_loop_new("sabrevane-cast", nullptr);
    if (!m_loop) {
        ::close(fd);
        setState(State::Failed, QStringLiteral("PipeWire: no thread loop"));
        return;
    }
    m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
    // Until pw_context_connect_fd is called the descriptor is still ours to close, here and above.
    if (!m_context || pw_thread_loop_start(m_loop) < 0) {
        ::close(fd);
        setState(State::Failed, QStringLiteral("PipeWire: no context"));
        return;
    }
    // The loop thread is already running, so the core and the stream may be touched only with its
    // lock held.
    pw_thread_loop_lock(m_loop);
    // Takes over fd and closes it on failure as well, so the error paths below must not close it
    // again.
    m_core = pw_context_connect_fd(m_context, fd, nullptr, 0);
    if (!m_core) {
        pw_thread_loop_unlock(m_loop);
        setState(
            State::Failed, QStringLiteral("PipeWire: cannot connect (%1)").arg(QString::fromUtf8(strerror(errno))));
        return;
    }
    pw_core_add_listener(m_core, m_coreListener, &kCoreEvents, this);
    m_stream = pw_stream_new(m_core, "sabrevane-screen",
        pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!m_stream) {
        pw_thread_loop_unlock(m_loop);
        setState(State::Failed, QStringLiteral("PipeWire: no stream"));
        return;
    }
    pw_stream_add_listener(m_stream, m_streamListener, &kStreamEvents, this);

    uint8_t podBuffer[1024];
    // The pod is built inside podBuffer, which must stay alive until the connect call. In the
    // format choice the first value is the preferred one and is repeated among the alternatives,
    // hence five values for four formats.
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
    // Ranges are given as default, minimum, maximum. The minimum rate of 0/1 admits casts with a
    // variable rate, which send a frame when something changes.
    const spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
    const spa_rectangle minSize = SPA_RECTANGLE(1, 1);
    const spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
    const spa_fraction defaultRate = SPA_FRACTION(30, 1);
    const spa_fraction minRate = SPA_FRACTION(0, 1);
    const spa_fraction maxRate = SPA_FRACTION(1000, 1);
    // Shared-memory formats only (no DMA-BUF modifiers offered): the frame is read by the
    // CPU anyway.
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format,
        SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
            SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)))};
    // MAP_BUFFERS makes PipeWire map the shared memory; without it data->data could be null and
    // onProcess would drop the frame.
    const int result = pw_stream_connect(m_stream, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(m_loop);
    // Success only means the request was made; Streaming arrives later through stateChanged.
    if (result < 0)
        setState(State::Failed,
            QStringLiteral("PipeWire: cannot connect the stream (%1)").arg(QString::fromUtf8(spa_strerror(result))));
}

PipeWireStream::~PipeWireStream()
{
    // Stopping joins the loop thread, so no callback runs on it during the teardown below. For
    // that reason the object must not be destroyed from that thread, for instance inside changed.
    if (m_loop)
        pw_thread_loop_stop(m_loop);
    if (m_stream)
        pw_stream_destroy(m_stream);
    if (m_core)
        pw_core_disconnect(m_core);
    if (m_context)
        pw_context_destroy(m_context);
    if (m_loop)
        pw_thread_loop_destroy(m_loop);
    // The hooks are linked into the listener lists of the stream and the core, so they are freed
    // after both.
    delete m_streamListener;
    delete m_coreListener;
    pw_deinit();
}

QString PipeWireStream::problem() const
{
    QMutexLocker lock(&m_mutex);
    return m_problem;
}

QImage PipeWireStream::newest(quint64* serial) const
{
    QMutexLocker lock(&m_mutex);
    // Read under the same lock as the frame, so number and picture belong together and a caller
    // can tell a new frame from one it has seen.
    if (serial)
        *serial = m_serial.load();
    return m_frame;
}

void PipeWireStream::setState(State state, const QString& problem)
{
    {
        QMutexLocker lock(&m_mutex);
        // The first failure is the one worth telling; what follows is its echo.
        if (m_state.load() == State::Failed || m_state.load() == State::Ended)
            return;
        if (!problem.isEmpty())
            m_problem = problem;
        m_state = state;
    }
    // Called with m_mutex released: the callback may call newest() or problem(), which would
    // otherwise deadlock.
    if (m_changed)
        m_changed();
}

void PipeWireStream::onFormat(const spa_pod* param)
{
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0)
        return;
    // onProcess reads both on this same loop thread, so no lock is taken. An unsupported layout
    // becomes Format_Invalid, and its frames are then skipped.
    m_size = QSize(static_cast<int>(info.size.width), static_cast<int>(info.size.height));
    m_format = imageFormat(info.format);

    // Answers the format with the memory types accepted, one bit each: plain pointers and memory
    // file descriptors, both readable by the CPU.
    uint8_t podBuffer[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
    const spa_pod* params[1] = {static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))))};
    pw_stream_update_params(m_stream, params, 1);
}

void PipeWireStream::onProcess()
{
    // Only the newest buffer matters: older ones queued meanwhile go straight back.
    pw_buffer* newest = nullptr;
    // Every dequeued buffer must be queued again or the stream runs out of them. With A, B and C
    // waiting, A and B go back and C is kept.
    while (pw_buffer* next = pw_stream_dequeue_buffer(m_stream)) {
        if (newest)
            pw_stream_queue_buffer(m_stream, newest);
        newest = next;
    }
    if (!newest)
        return;
    const spa_buffer* buffer = newest->buffer;
    const spa_data* data = buffer->n_datas > 0 ? &buffer->datas[0] : nullptr;
    const bool readable = data && data->data && data->chunk && data->chunk->size > 0
        && !(data->chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) && m_format != QImage::Format_Invalid && !m_size.isEmpty();
    if (readable) {
        // Without a stride the rows are taken as packed, four bytes per pixel.
        const int stride = data->chunk->stride > 0 ? data->chunk->stride : m_size.width() * 4;
        const auto* bytes = static_cast<const uchar*>(data->data) + data->chunk->offset;
        // The last row needs only its pixels, not its padding: 1920x1080 with stride 8192 needs
        // 8192 * 1079 + 7680 = 8846848 bytes.
        const qsizetype needed = static_cast<qsizetype>(stride) * (m_size.height() - 1) + m_size.width() * 4;
        if (stride >= m_size.width() * 4 && data->chunk->offset + needed <= data->maxsize) {
            // Wrapped without a copy, then copied once into the kept frame.
            const QImage view(bytes, m_size.width(), m_size.height(), stride, m_format);
            // A deep copy, since PipeWire may overwrite the memory once the buffer is queued
            // again.
            QImage copy = view.copy();
            // Stamps far from our own clock are on another one and tell nothing.
            qint64 takenAt = 0;
            if (const auto* header = static_cast<const spa_meta_header*>(
                    spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const qint64 nowNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
                // A stamp 40 ms old is kept; one 12 s off, or a buffer without a header, leaves 0
                // for unknown.
                if (header->pts > 0 && std::llabs(nowNs - header->pts) < qint64(10) * 1000000000)
                    takenAt = header->pts;
            }
            {
                // The copying is done by now, so readers wait only for the swap.
                QMutexLocker lock(&m_mutex);
                m_frame = std::move(copy);
                m_takenAt = takenAt;
                ++m_serial;
            }
            pw_stream_queue_buffer(m_stream, newest);
            if (m_changed)
                m_changed();
            return;
        }
    }
    // An unreadable or too short buffer goes back unused: the previous frame and serial stay, and
    // changed is not called.
    pw_stream_queue_buffer(m_stream, newest);
}
