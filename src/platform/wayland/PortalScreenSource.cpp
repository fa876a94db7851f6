/*
 * Serves pictures of screen rectangles from a portal screen cast. start() runs openSession(),
 * which takes the user's consent, opens one PipeWireStream per stream and settles on Running once
 * a frame has come. Streams report from their own thread through a queued call to
 * streamsChanged(), which either ends the cast or emits frameArrived() to wake waiting coroutines.
 * grab() starts grabTask(), which takes the program's own windows off the screen if needed, waits
 * for a frame without them and cuts the rectangle out. State changes go through settle(), which
 * also answers callers waiting in content().
 */
#include "PortalScreenSource.h"

#include <QPainter>

#include "Async.h"
#include "Log.h"
#include "Portal.h"

#include <QCoro/QCoroDBus>
#include <QCoro/QCoroSignal>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <chrono>
#include <ctime>
#include <fcntl.h>

using namespace std::chrono_literals;

namespace {

const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");

// Source types and cursor modes of the screen-cast interface.
constexpr uint kMonitor = 1;
constexpr uint kCursorHidden = 1;
// Kept until the user revokes it.
constexpr uint kPersistUntilRevoked = 2;

// A withdrawn window leaves the compositor's picture a frame or two later; a screen that
// does not change sends no frame at all, so the wait is bounded.
constexpr auto kWithdrawnFrameWait = 250ms;
// However busy the screen, a reading waits no longer than this for a frame without them.
constexpr qint64 kWithdrawnReadLimit = 750LL * 1000 * 1000;
// How long a compositor may take to draw its picture without a window that left: about one
// refresh (nanoseconds).
constexpr qint64 kCompositorLag = 16 * 1000 * 1000;
// The first frame of a new cast, after the consent.
constexpr auto kFirstFrameWait = 10s;

// The area is in compositor coordinates. It stays empty when the portal names no usable size, and
// cut() then takes the frame's own size at the origin.
struct StreamInfo {
    quint32 node = 0;
    QRect area;
};

// Reads an array of (node, properties) structs. A value of another type gives an empty list, which
// openSession() treats as a failed start.
QList<StreamInfo> readStreams(const QVariant& value)
{
    QList<StreamInfo> out;
    if (!value.canConvert<QDBusArgument>())
        return out;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        StreamInfo info;
        QVariantMap props;
        arg.beginStructure();
        arg >> info.node >> props;
        arg.endStructure();
        int x = 0, y = 0, w = 0, h = 0;
        // A position counts only together with a valid size. If it is missing, x and y keep their
        // zeros and the stream sits at the origin.
        if (portal::readPair(props.value(QStringLiteral("size")), w, h) && w > 0 && h > 0) {
            portal::readPair(props.value(QStringLiteral("position")), x, y);
            info.area = QRect(x, y, w, h);
        }
        out.append(info);
    }
    arg.endArray();
    return out;
}

// Uses the clock of the stream's frame stamps, so the two can be compared directly. 12 s and
// 500000000 ns give 12500000000; widening before the multiplication keeps it from overflowing a
// 32-bit time value.
qint64 monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Root-window pixels per compositor coordinate: XWayland's root is the compositor's own
// layout; Qt's native Wayland windows count physical pixels of the scaled screen.
double rootScale()
{
    // With a ratio of 2, root pixel 400 is compositor coordinate 200. The primary screen's ratio
    // is used for every rectangle.
    if (QGuiApplication::platformName() == QLatin1String("wayland") && QGuiApplication::primaryScreen())
        return QGuiApplication::primaryScreen()->devicePixelRatio();
    return 1.0;
}

} // namespace

PortalScreenSource::PortalScreenSource(Options options)
    : m_options(std::move(options))
{
}

// The streams go first, while the session still exists. Callers still waiting for content then get
// an exception, so their futures finish instead of staying pending.
PortalScreenSource::~PortalScreenSource()
{
    m_casts.clear();
    closeSession();
    for (const auto& waiting : m_waiting) {
        waiting->setException(std::make_exception_ptr(ScreenCaptureError("the screen source is gone")));
        waiting->finish();
    }
}

// Does nothing while a request is open or a cast is running. From any other state, including a
// refusal, it asks again.
void PortalScreenSource::start()
{
    if (m_state == State::Asking || m_state == State::Running)
        return;
    spawn(openSession(), lcCapture(), "the screen-cast request");
}

// The old casts must go before the new request: an ended stream left in the list would make
// streamsChanged() fail the new attempt, and its old frames would pass for a first picture.
// Returns whether a new request was begun.
bool PortalScreenSource::askAgain()
{
    if (m_state == State::Running || m_state == State::Asking)
        return false;
    m_casts.clear();
    closeSession();
    start();
    return true;
}

// One cast without a stamp makes the whole answer 0, which tells grabTask() to count frames
// instead. Stamps 100 and 250 give 250, while 100 and 0 give 0. Without casts the result is 0 too.
qint64 PortalScreenSource::newestTakenAt() const
{
    qint64 newest = 0;
    for (const Cast& cast : m_casts) {
        const qint64 t = cast.stream->newestTakenAt();
        if (t == 0)
            return 0;
        newest = std::max(newest, t);
    }
    return newest;
}

// The sum grows by one for each new frame on any cast, so two readings of it tell how many frames
// came in between.
quint64 PortalScreenSource::frames() const
{
    quint64 total = 0;
    for (const Cast& cast : m_casts)
        total += cast.stream->serial();
    return total;
}

AccessProblem PortalScreenSource::accessProblem() const { return problemFor(m_state); }

// States the user can recover from within the program end with how to ask again; those that lack a
// system service end with installing it and reopening the program. Idle, Asking and Running give
// an empty problem, which settle() takes as nothing to log.
AccessProblem PortalScreenSource::problemFor(State state)
{
    const QString askAgain
        = QStringLiteral("เลือก \"เปิดสิทธิ์บันทึกหน้าจอ…\" ในเมนูตั้งค่าของแถบเครื่องมือ แล้วเลือกจอและกดแชร์ในหน้าต่างที่ระบบถาม");
    const QString reopen = QStringLiteral(" แล้วเปิด Sabrevane ใหม่");
    switch (state) {
    case State::Refused:
        return {QStringLiteral("ไม่ได้รับสิทธิ์แชร์จอ"),
            QStringLiteral("ไม่ได้รับอนุญาตให้แชร์หน้าจอ Sabrevane จึงอ่านซับไม่ได้ ถ้าจะให้ถามใหม่ ") + askAgain};
    case State::Ended:
        return {QStringLiteral("หยุดแชร์จอแล้ว"),
            QStringLiteral("การแชร์หน้าจอหยุดลงแล้ว Sabrevane จึงอ่านซับไม่ได้ ถ้าจะแชร์ใหม่ ") + askAgain};
    case State::NoPortal:
        return {QStringLiteral("ไม่พบ portal"),
            QStringLiteral("ไม่พบ XDG desktop portal (xdg-desktop-portal) จึงอ่านหน้าจอ Wayland ไม่ได้ ให้ติดตั้ง "
                           "xdg-desktop-portal กับส่วนเสริมของเดสก์ท็อป (เช่น xdg-desktop-portal-wlr, -gnome หรือ -kde)")
                + reopen};
    case State::NoScreenCast:
        return {QStringLiteral("portal ไม่มีแชร์จอ"),
            QStringLiteral("portal ของเดสก์ท็อปนี้ไม่มีบริการแชร์หน้าจอ (ScreenCast) จึงอ่านหน้าจอ Wayland ไม่ได้ "
                           "ให้ติดตั้งส่วนเสริม portal ของเดสก์ท็อป (เช่น xdg-desktop-portal-wlr, -gnome หรือ -kde)")
                + reopen};
    case State::NoPipeWire:
        return {QStringLiteral("ไม่พบ PipeWire"),
            QStringLiteral("ไม่พบ PipeWire จึงรับภาพหน้าจอจาก portal ไม่ได้ ให้ติดตั้งและเปิดบริการ pipewire กับ "
                           "wireplumber")
                + reopen};
    case State::Failed:
        return {QStringLiteral("แชร์จอไม่สำเร็จ"),
            QStringLiteral("ขอแชร์หน้าจอผ่าน portal ไม่สำเร็จ Sabrevane จึงอ่านซับไม่ได้ ถ้าจะลองใหม่ ") + askAgain};
    case State::Idle:
    case State::Asking:
    case State::Running:
        break;
    }
    return {};
}

// Settling on the current state again does nothing, even with a new detail, so listeners hear of
// each change once. The member is updated first, so whatever runs from the promises, the signal or
// the callback already sees the new state.
void PortalScreenSource::settle(State state, const QString& detail)
{
    if (m_state == state)
        return;
    m_state = state;
    const AccessProblem problem = problemFor(state);
    if (!problem.isEmpty())
        qCWarning(lcCapture).noquote() << problem.message
                                       << (detail.isEmpty() ? QString()
                                                            : QStringLiteral("(") + detail + QStringLiteral(")"));
    if (state != State::Asking) {
        // The list is emptied before any promise finishes, because finishing one can run code that
        // calls content() again and would otherwise change the list under the loop. While Asking,
        // callers stay queued.
        const QList<std::shared_ptr<QPromise<ShareableContent>>> waiting = std::exchange(m_waiting, {});
        for (const auto& promise : waiting) {
            if (state == State::Running)
                promise->addResult(basicContent());
            else
                promise->setException(std::make_exception_ptr(
                    ScreenCaptureError(("the screen cast is not running: " + detail).toStdString())));
            promise->finish();
        }
    }
    Q_EMIT stateChanged();
    if (onAccessChanged)
        onAccessChanged();
}

// The order is fixed: create the session, select sources, start, open the PipeWire connection,
// then wait for a picture. Every early return settles on a final state first or finds one already
// set, so callers queued in content() are not left hanging. A Cancelled answer becomes Refused,
// other failures become Failed.
QCoro::Task<> PortalScreenSource::openSession()
{
    settle(State::Asking);
    QDBusConnection bus = m_options.bus;
    const portal::Offer offer = portal::offers(bus, kScreenCast, m_options.service);
    if (offer.kind != portal::Offer::Offered) {
        settle(offer.kind == portal::Offer::NoPortal ? State::NoPortal : State::NoScreenCast, offer.detail);
        co_return;
    }
    try {
        const portal::Response created = co_await portal::createSession(bus, kScreenCast);
        if (created.code != portal::Response::Success) {
            settle(created.code == portal::Response::Cancelled ? State::Refused : State::Failed,
                QStringLiteral("CreateSession answered %1").arg(created.code));
            co_return;
        }
        m_session = portal::sessionHandle(created);

        // Argument lists are built before each co_await: g++ 12 cannot keep an
        // initializer list alive across one.

        QVariantMap select;
        select.insert(QStringLiteral("types"), kMonitor);
        select.insert(QStringLiteral("multiple"), false);
        QDBusMessage modes = QDBusMessage::createMethodCall(portal::service, portal::objectPath,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        modes.setArguments({kScreenCast, QStringLiteral("AvailableCursorModes")});
        const QDBusMessage modesReply = bus.call(modes, QDBus::Block, 5000);
        // A failed query counts as no modes. The option is then left out and the portal uses its
        // default, rather than being sent a mode it may reject.
        const uint cursorModes = modesReply.arguments().isEmpty()
            ? 0
            : modesReply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
        if (cursorModes & kCursorHidden)
            select.insert(QStringLiteral("cursor_mode"), kCursorHidden);
        // Restore tokens came with version 4 of the interface.
        if (offer.version >= 4) {
            select.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
            // Without a stored token the request still asks for persistence, so that the Start
            // answer can bring one for next time.
            const std::optional<QString> token = m_options.loadToken ? m_options.loadToken() : std::nullopt;
            if (token && !token->isEmpty())
                select.insert(QStringLiteral("restore_token"), *token);
        }
        QVariantList selectArgs;
        selectArgs << QVariant::fromValue(QDBusObjectPath(m_session)) << select;
        const portal::Response selected
            = co_await portal::request(bus, kScreenCast, QStringLiteral("SelectSources"), selectArgs);
        if (selected.code != portal::Response::Success) {
            settle(selected.code == portal::Response::Cancelled ? State::Refused : State::Failed,
                QStringLiteral("SelectSources answered %1").arg(selected.code));
            co_return;
        }
        QVariantList startArgs;
        startArgs << QVariant::fromValue(QDBusObjectPath(m_session)) << QString() << QVariantMap();
        const portal::Response started = co_await portal::request(bus, kScreenCast, QStringLiteral("Start"), startArgs);
        if (started.code != portal::Response::Success) {
            settle(started.code == portal::Response::Cancelled ? State::Refused : State::Failed,
                QStringLiteral("Start answered %1").arg(started.code));
            co_return;
        }
        // Saved as soon as Start succeeds, so a failure further down does not cost the user's
        // consent.
        const QString token = started.results.value(QStringLiteral("restore_token")).toString();
        if (!token.isEmpty() && m_options.saveToken)
            m_options.saveToken(token);
        const QList<StreamInfo> streams = readStreams(started.results.value(QStringLiteral("streams")));
        if (streams.isEmpty()) {
            settle(State::Failed, QStringLiteral("the portal started a cast without streams"));
            co_return;
        }

        // This method returns the descriptor in its own reply and has no Response signal, so it
        // does not go through request().
        QDBusMessage open = QDBusMessage::createMethodCall(
            portal::service, portal::objectPath, kScreenCast, QStringLiteral("OpenPipeWireRemote"));
        QVariantList openArgs;
        openArgs << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap();
        open.setArguments(openArgs);
        QDBusPendingCall pending = bus.asyncCall(open);
        co_await pending;
        const QDBusMessage remote = pending.reply();
        const QDBusUnixFileDescriptor fd = remote.arguments().isEmpty()
            ? QDBusUnixFileDescriptor()
            : remote.arguments().constFirst().value<QDBusUnixFileDescriptor>();
        // Both checks are needed, as a reply can succeed without carrying a usable descriptor.
        if (remote.type() != QDBusMessage::ReplyMessage || !fd.isValid()) {
            settle(State::NoPipeWire, remote.errorName() + QStringLiteral(" ") + remote.errorMessage());
            co_return;
        }
        for (const StreamInfo& info : streams) {
            // Each stream has a connection of its own; the descriptor Qt holds stays Qt's.
            const int own = ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
            // The callback runs on the PipeWire thread. It just queues streamsChanged() onto this
            // object's thread, where the casts and the state are used without a lock.
            auto stream = std::make_unique<PipeWireStream>(own, info.node,
                [this] { QMetaObject::invokeMethod(this, &PortalScreenSource::streamsChanged, Qt::QueuedConnection); });
            m_casts.push_back(Cast{std::move(stream), info.area});
        }
        // Running once a picture has come: before that there is nothing to read.
        while (frames() == 0 && m_state == State::Asking) {
            // frameArrived() also follows plain state changes of a stream, such as Connecting to
            // Streaming, so the frame count is tested again after each wake-up. The ten seconds
            // apply to each wait.
            const auto arrived = co_await signalWithin(this, &PortalScreenSource::frameArrived, kFirstFrameWait);
            if (!arrived)
                break;
        }
        // streamsChanged() may have settled on a failure during the wait. Leaving here keeps its
        // more exact reason.
        if (m_state != State::Asking)
            co_return;
        if (frames() == 0) {
            // A problem text that starts with "PipeWire" selects the advice about that service,
            // here and in streamsChanged(), so the wording in the stream class matters to this
            // code.
            const QString why = m_casts.front().stream->problem();
            settle(why.startsWith(QLatin1String("PipeWire")) ? State::NoPipeWire : State::Failed,
                why.isEmpty() ? QStringLiteral("no picture came through PipeWire") : why);
            co_return;
        }
        settle(State::Running);
    } catch (const portal::Error& e) {
        // request() throws when a call itself is rejected, unlike a refusal by the user, which
        // comes back as a response code.
        settle(State::Failed, QString::fromUtf8(e.what()));
    }
}

// The first stream found failed or ended decides for the whole cast, and frameArrived() is then
// not emitted. During Running both cases become Ended; during Asking they become NoPipeWire or
// Failed. In any other state the outcome is already settled and stays as it is.
void PortalScreenSource::streamsChanged()
{
    for (const Cast& cast : m_casts) {
        const PipeWireStream::State s = cast.stream->state();
        if (s == PipeWireStream::State::Failed || s == PipeWireStream::State::Ended) {
            const bool running = m_state == State::Running;
            if (running || m_state == State::Asking) {
                const QString why = cast.stream->problem();
                const bool noDaemon = !running && why.startsWith(QLatin1String("PipeWire"));
                settle(noDaemon ? State::NoPipeWire : (running ? State::Ended : State::Failed), why);
            }
            return;
        }
    }
    Q_EMIT frameArrived();
}

// Clearing the path makes a second call harmless, so both askAgain() and the destructor can call
// it whatever came before.
void PortalScreenSource::closeSession()
{
    if (m_session.isEmpty())
        return;
    QDBusMessage close = QDBusMessage::createMethodCall(
        portal::service, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close"));
    m_options.bus.call(close, QDBus::NoBlock);
    m_session.clear();
}

// Answers at once when the state is known. During Asking the promise is queued, and settle() or
// the destructor finishes it.
QFuture<ShareableContent> PortalScreenSource::content()
{
    if (m_state == State::Running)
        return readyFuture(basicContent());
    if (m_state == State::Asking) {
        auto promise = std::make_shared<QPromise<ShareableContent>>();
        promise->start();
        m_waiting.append(promise);
        return promise->future();
    }
    return failedFuture<ShareableContent>(QStringLiteral("the screen cast is not running"));
}

QFuture<QImage> PortalScreenSource::grab(const QRect& rect, const QSize& outputSize)
{
    if (m_state != State::Running)
        return failedFuture<QImage>(QStringLiteral("the screen cast is not running"));
    auto promise = std::make_shared<QPromise<QImage>>();
    promise->start();
    QFuture<QImage> future = promise->future();
    spawn(grabTask(rect, outputSize, promise), lcCapture(), "a screen-cast read");
    return future;
}

// Parameters are taken by value because the coroutine outlives the call to grab(). Each path
// through it finishes the promise, with a picture or with an exception.
QCoro::Task<> PortalScreenSource::grabTask(QRect rect, QSize outputSize, std::shared_ptr<QPromise<QImage>> promise)
{
    const qint64 startedAt = monotonicNow();
    const QList<QRect> own = m_options.ownOver && m_state == State::Running ? m_options.ownOver(rect) : QList<QRect>();
    // With none of our windows over the rectangle there is nothing to hide, so a direct read is
    // cheap and the stored reading is not consulted. Otherwise a reusable one spares the windows
    // from blinking off the screen.
    if (const Reading* last = own.isEmpty() ? nullptr : reusable(rect, outputSize, own)) {
        promise->addResult(last->picture);
        promise->finish();
        co_return;
    }
    const Withdrawal withdrawal = m_options.withdrawOwn ? m_options.withdrawOwn(rect) : Withdrawal();
    // Readings can overlap (live mode, a pinned region): our windows come back only when
    // the last one that took them away is done.
    if (withdrawal)
        m_putBacks.append(withdrawal.putBack);
    bool ownShown = false;
    // Tests the shared list rather than this reading's own withdrawal: if another reading has just
    // taken windows away, this one has to wait for a fresh frame as well.
    if (!m_putBacks.isEmpty()) {
        ++m_withdrawals;
        // The frame to read is one taken after our windows left, and after the compositor
        // had time to take them off its picture. Compositors stamp their frames: then the
        // first such frame is read. Without stamps the first frame that comes may have
        // been on its way already, so the second is read. A busy compositor can still be
        // drawing them then, so a frame that shows them is not read either. A still
        // screen sends only the frame for the damage our windows left, so each wait is
        // bounded.
        const qint64 leftAt = monotonicNow() + kCompositorLag;
        const quint64 before = frames();
        const qint64 giveUpAt = monotonicNow() + kWithdrawnReadLimit;
        while (m_state == State::Running) {
            const qint64 takenAt = newestTakenAt();
            // If the windows left at 1000 ms, the frame must be stamped 1016 ms or later, so one
            // from 1010 ms is passed over. Without stamps and with 40 frames counted before, the
            // count must reach 42.
            const bool after = takenAt > 0 ? takenAt >= leftAt : frames() >= before + 2;
            ownShown = after && showsOwn(withdrawal);
            if (after && !ownShown)
                break;
            // Tested after each wake-up, so with a last wait of up to 250 ms the whole can take
            // about a second. The newest frame is then accepted as it is, unless our windows still
            // show in it.
            if (monotonicNow() >= giveUpAt) {
                ownShown = showsOwn(withdrawal);
                break;
            }
            const auto arrived = co_await signalWithin(this, &PortalScreenSource::frameArrived, kWithdrawnFrameWait);
            // Silence for 250 ms means the screen has stopped changing, so the newest frame is
            // current and just needs the check for our windows.
            if (!arrived) {
                ownShown = showsOwn(withdrawal);
                break;
            }
        }
    }
    // The state is tested again because the cast may have ended during the waits.
    QImage picture = m_state == State::Running && !ownShown ? cut(rect, outputSize) : QImage();
    if (!own.isEmpty() && withdrawal && !picture.isNull()) {
        // Keeps the picture as delivered, for reuse, and the same rectangle at one pixel per
        // screen pixel, for comparison. Its age counts from the start of the reading, so time
        // spent waiting shortens the reuse.
        Reading reading{rect, outputSize, own, picture, cut(rect, rect.size()), startedAt};
        // The first reading of a rectangle is never steady. A second one with the same rectangle,
        // output size and identical pixels is, and from then on reuse is possible.
        reading.steady = m_lastReading && m_lastReading->rect == rect && m_lastReading->outputSize == outputSize
            && m_lastReading->bare == reading.bare;
        m_lastReading = std::move(reading);
    }
    // With two overlapping readings the count goes from 2 to 1 and the windows stay away; the
    // second brings it to 0 and runs both put-back functions. A reading that skipped the wait
    // finds the count at zero.
    if (m_withdrawals > 0 && --m_withdrawals == 0) {
        // Taken out of the member before the calls, so the next withdrawal starts from an empty
        // list.
        const QList<std::function<void()>> all = std::exchange(m_putBacks, {});
        for (const std::function<void()>& back : all)
            back();
        qCDebug(lcCapture, "our windows were off the screen for %lld ms%s", (monotonicNow() - startedAt) / 1000000,
            ownShown ? " and still in the last frame" : "");
    }
    // Our windows are back before the caller hears the result. The two errors are kept apart: one
    // says the frame was spoilt, the other that there was no picture to cut.
    if (ownShown) {
        promise->setException(std::make_exception_ptr(
            ScreenCaptureError("the screen cast still showed our own windows over the rectangle")));
    } else if (picture.isNull()) {
        promise->setException(
            std::make_exception_ptr(ScreenCaptureError("no frame of the screen cast covers the rectangle")));
    } else {
        promise->addResult(picture);
    }
    promise->finish();
}

// The pointer leads into m_lastReading and holds until the next reading replaces it, so the caller
// uses it before suspending. A reuse time of zero turns reuse off, as the age is then always too
// great.
const PortalScreenSource::Reading* PortalScreenSource::reusable(
    const QRect& rect, const QSize& outputSize, const QList<QRect>& own) const
{
    // Only a picture that held still between two readings: a line still being written
    // out, or anything else on the move, is read afresh every time.
    const std::optional<Reading>& last = m_lastReading;
    if (!last || !last->steady || last->rect != rect || last->outputSize != outputSize || last->own != own)
        return nullptr;
    const qint64 reuseFor = std::chrono::duration_cast<std::chrono::nanoseconds>(m_options.reuseFor).count();
    if (monotonicNow() - last->at >= reuseFor)
        return nullptr;
    QImage now = cut(rect, rect.size());
    // Also catches a null picture, when no frame covers the rectangle.
    if (now.size() != last->bare.size())
        return nullptr;
    // Around our windows (their edges blend both ways, so a little more) the screen is
    // the same as without them; what lies under them shows in the next real reading.
    QImage then = last->bare.copy();
    {
        // The inner block ends both painters before the images are compared. The stored picture
        // was copied first, so blacking out parts of it leaves the original intact.
        QPainter covered(&now);
        QPainter coveredThen(&then);
        for (const QRect& window : own) {
            // Moves the window into the picture's coordinates. For a rectangle at (100, 200), a
            // 40x30 window at (150, 220) lands at (50, 20) and, with the margin, covers 44x34 from
            // (48, 18).
            const QRect here = window.translated(-rect.topLeft()).adjusted(-2, -2, 2, 2);
            covered.fillRect(here, Qt::black);
            coveredThen.fillRect(here, Qt::black);
        }
    }
    return now == then ? &*last : nullptr;
}

// Each withdrawn window is compared with the picture it had before leaving, and one still visible
// is enough. A window whose place no cast covers counts as gone.
bool PortalScreenSource::showsOwn(const Withdrawal& withdrawal) const
{
    for (const auto& [rect, image] : withdrawal.shown) {
        // One picture pixel per screen pixel, as the windows were grabbed.
        const QImage here = cut(rect, rect.size());
        if (!here.isNull() && withdrawal.stillShown(here, rect))
            return true;
    }
    return false;
}

// Maps root pixels to compositor coordinates, then to frame pixels. At scale 2, a 400x200
// rectangle at (200, 100) is 200x100 at (100, 50); on a 1920x1080 area with a 3840x2160 frame that
// is 400x200 at (200, 100) again. A null image means no frame overlaps the rectangle.
QImage PortalScreenSource::cut(const QRect& rect, const QSize& outputSize) const
{
    const double scale = rootScale();
    const QRectF wanted(rect.x() / scale, rect.y() / scale, rect.width() / scale, rect.height() / scale);
    // The cast that holds most of the rectangle.
    const Cast* best = nullptr;
    QImage bestFrame;
    double bestArea = 0;
    for (const Cast& cast : m_casts) {
        QImage frame = cast.stream->newest();
        if (frame.isNull())
            continue;
        const QRectF area = cast.area.isEmpty() ? QRectF(QPointF(0, 0), QSizeF(frame.size())) : QRectF(cast.area);
        const QRectF common = wanted.intersected(area);
        // A cast without overlap has area 0 and cannot beat the starting value, so it is never
        // chosen.
        const double a = common.width() * common.height();
        if (a > bestArea) {
            bestArea = a;
            best = &cast;
            // The frame measured is the one kept. Asking the stream again later could return a
            // newer frame, perhaps of another size.
            bestFrame = frame;
        }
    }
    if (!best)
        return {};
    const QRectF area = best->area.isEmpty() ? QRectF(QPointF(0, 0), QSizeF(bestFrame.size())) : QRectF(best->area);
    // The factors come from the frame itself rather than from the screen's ratio, so a stream sent
    // at any resolution is mapped correctly.
    const double sx = bestFrame.width() / area.width();
    const double sy = bestFrame.height() / area.height();
    const QRectF inFrame(
        (wanted.x() - area.x()) * sx, (wanted.y() - area.y()) * sy, wanted.width() * sx, wanted.height() * sy);
    // Rounds outwards so that partly covered edge pixels are included: a span from 10.4 to 15.6
    // becomes 10 to 16. Parts beyond the frame are cut off.
    const QRect source = inFrame.toAlignedRect().intersected(bestFrame.rect());
    if (source.isEmpty())
        return {};
    QImage piece = bestFrame.copy(source);
    // An invalid output size leaves the piece at the frame's resolution. Otherwise it is stretched
    // to exactly that size, without keeping proportions.
    if (outputSize.isValid() && piece.size() != outputSize)
        piece = piece.scaled(outputSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // One pixel format for all results lets reusable() and the steadiness test compare pictures
    // pixel by pixel.
    return piece.convertToFormat(QImage::Format_RGB32);
}
