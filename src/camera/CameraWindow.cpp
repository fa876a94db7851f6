/*
 * Runs the window in which the user picks a video device, draws the subtitle box on its picture
 * and switches live subtitles to it. The picker's choice goes through start() to the camera
 * source, whose answer comes back as the hint line. While the panel is visible, a timer cuts the
 * box out of the newest frame, recognizes it and shows the text as a check of the box. The chosen
 * device, box and source live in Settings, which the engine's camera branch shares, so changes to
 * the box also reset the engine's reads. Coroutines here may outlast the window and check for that
 * after waiting.
 */
#include "CameraWindow.h"

#include "Async.h"
#include "CameraPreview.h"
#include "CameraSource.h"
#include "Constants.h"
#include "Engine.h"
#include "GlassBox.h"
#include "Kit.h"
#include "Log.h"
#include "PillButton.h"
#include "Recognizer.h"
#include "Settings.h"
#include "SubtitleScreen.h"
#include "TextTools.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 620;
// 620 less the 24-pixel margins on the left and right; the margins set in build() and this width
// have to change together.
constexpr int kInner = 572; // the width inside the insets
constexpr int kTickMs = 600;
constexpr int kFadeMs = 220;
constexpr int kLevel = 26;

QString hintText() { return QStringLiteral("ลากบนภาพให้กรอบสีชมพูครอบแถวซับในเกม ยิ่งพอดียิ่งแม่น"); }
QString runTitle(bool on) { return on ? QStringLiteral("กำลังแปลจากกล้อง · กดเพื่อหยุด") : QStringLiteral("ใช้กล้องนี้แปลซับ"); }

// The label has no parent yet: the layout it is added to hands it to the widget that owns the
// layout.
QLabel* symbolLabel(const QString& name, double size, QFont::Weight weight, const QColor& color)
{
    auto* l = new QLabel;
    l->setPixmap(tinted(symbol(name, size, weight), color));
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

} // namespace

void CameraPanel::mousePressEvent(QMouseEvent* e)
{
    // Keeps the distance from the panel's corner to the pointer. With the panel at (400, 250) and
    // a press at (500, 300) that is (100, 50); moving the pointer to (520, 310) then puts the
    // panel at (420, 260). Global positions are needed because local ones shift as the panel
    // itself moves.
    if (e->button() == Qt::LeftButton)
        m_grab = e->globalPosition().toPoint() - pos();
    else
        EscPanel::mousePressEvent(e);
}

void CameraPanel::mouseMoveEvent(QMouseEvent* e)
{
    if (m_grab)
        move(e->globalPosition().toPoint() - *m_grab);
}

void CameraPanel::mouseReleaseEvent(QMouseEvent*) { m_grab.reset(); }

CameraWindow::CameraWindow(
    CameraSource& source, Recognizer& recognizer, Engine& engine, WindowSystem& windows, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_recognizer(recognizer)
    , m_engine(engine)
    , m_panel(std::make_unique<CameraPanel>(windows))
{
    // Comes before the connections, since their handlers write to the picker, the hint and the run
    // button that it creates.
    build();
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Escape hides the panel but leaves the timer running: nothing to read for then.
        if (m_panel->isVisible())
            spawn(tick(), lcShell(), "a camera window reading");
    });
    // The source reports its own device's loss before it emits this signal, so unplugged() is
    // already set here and the hint about the lost device is not overwritten by a new start.
    connect(&m_source, &CameraSource::devicesChanged, this, [this] {
        reload();
        // A device that was pulled out waits for the user (or for itself to come back);
        // another device is not opened behind their back.
        if (m_panel->isVisible() && !m_source.running() && !m_source.unplugged())
            spawn(start(), lcShell(), "opening the camera");
    });
    connect(
        &m_source, &CameraSource::deviceUnplugged, this, [this](const QString& message) { setHint(message, true); });
    // Live subtitles can be switched from elsewhere (hot key, tray menu).
    connect(&m_engine, &Engine::stateChanged, this, &CameraWindow::showRunState);
}

CameraWindow::~CameraWindow() = default;

QString CameraWindow::phoneTip()
{
    return QStringLiteral(
        "ไม่เห็นมือถือ: เปิดแอปเว็บแคม (เช่น DroidCam) บนมือถือ วางแนวนอนนิ่ง ๆ แล้วต่อกับเครื่องนี้ทาง USB หรือ Wi-Fi วงเดียวกัน");
}

QString CameraWindow::prefix(const CameraDevice& device)
{
    if (CameraSource::isPhone(device))
        return QStringLiteral("📱 ");
    if (CameraSource::isBuiltIn(device))
        return QStringLiteral("💻 ");
    return QStringLiteral("🎥 ");
}

// Creates the widgets once. They end up as children of m_panel through the layouts, so the plain
// member pointers to them stay valid for as long as the panel does.
void CameraWindow::build()
{
    m_panel->setLevel(kLevel);
    m_panel->setWindowTitle(QStringLiteral("แปลจากกล้อง / การ์ดแคปเจอร์"));
    auto* outer = new QVBoxLayout(m_panel.get());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* glass = new GlassBox(28, std::nullopt);
    outer->addWidget(glass);

    m_stack = new QVBoxLayout(glass->content());
    m_stack->setContentsMargins(24, 20, 24, 22);
    m_stack->setSpacing(10);
    m_stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(symbolLabel(QStringLiteral("video.fill"), 16, QFont::DemiBold, accent), 0, Qt::AlignVCenter);
    QLabel* title = label(QStringLiteral("แปลจากกล้อง / การ์ดแคปเจอร์"), 18, labelColor(), QFont::Bold);
    title->setWordWrap(false);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    auto* minimise
        = new PillButton(QString(), QStringLiteral("minus"), QStringLiteral("ย่อหน้าต่าง (กล้องยังทำงานต่อ)"), true);
    connect(minimise, &QAbstractButton::clicked, this, &CameraWindow::hide);
    header->addWidget(minimise, 0, Qt::AlignVCenter);
    // The fixed width gives the stretch room to push the minimise button to the right edge.
    auto* headerBox = new QWidget;
    headerBox->setAttribute(Qt::WA_TranslucentBackground);
    headerBox->setFixedWidth(kInner);
    header->setContentsMargins(0, 0, 0, 0);
    headerBox->setLayout(header);
    m_stack->addWidget(headerBox);

    auto* deviceRow = new QHBoxLayout;
    deviceRow->setSpacing(8);
    deviceRow->addWidget(
        symbolLabel(QStringLiteral("camera"), 13, QFont::Normal, secondaryLabelColor()), 0, Qt::AlignVCenter);
    m_picker = new QComboBox;
    m_picker->setFixedWidth(300);
    m_picker->setFont(systemFont(13, QFont::Normal));
    m_picker->setStyleSheet(QStringLiteral(
        "QComboBox { color: rgba(255,255,255,216); background: rgba(255,255,255,20); border: 1px solid "
        "rgba(255,255,255,40); border-radius: 6px; padding: 3px 8px; }"
        "QComboBox QAbstractItemView { color: white; background: rgb(40,42,50); selection-background-color: "
        "rgba(255,94,168,160); }"));
    // activated fires only for a choice made by the user, so reload() can refill the list and set
    // its index without starting a device.
    connect(m_picker, &QComboBox::activated, this, &CameraWindow::pick);
    deviceRow->addWidget(m_picker, 0, Qt::AlignVCenter);
    auto* reloadBtn = new PillButton(QStringLiteral("ค้นหาใหม่"), QStringLiteral("arrow.clockwise"),
        QStringLiteral("เสียบการ์ดหรือเปิดแอปเว็บแคมบนมือถือ แล้วกดค้นหาใหม่"), false);
    connect(reloadBtn, &QAbstractButton::clicked, this, &CameraWindow::reload);
    deviceRow->addWidget(reloadBtn, 0, Qt::AlignVCenter);
    deviceRow->addStretch(1);
    m_stack->addLayout(deviceRow);

    m_preview = new CameraPreview(m_source);
    m_preview->setFixedSize(kInner, 322); // 16:9 at 572 wide
    // Runs when a drag ends, not during it: until then tick() goes on reading the stored box,
    // while the preview already draws the new one.
    m_preview->onBox = [this](QRectF box) {
        Settings::setCamBox(box);
        m_engine.resetReads();
    };
    m_stack->addWidget(m_preview);

    m_hint = label(hintText(), 12.5, secondaryLabelColor(), QFont::Normal);
    m_hint->setFixedWidth(kInner);
    m_stack->addWidget(m_hint);
    m_stack->addWidget(label(QStringLiteral("ข้อความที่อ่านได้ตอนนี้"), 10.5, secondaryLabelColor(), QFont::Bold));

    // The reading stands 16 apart from the buttons, not the stack's 10.
    auto* tail = new QVBoxLayout;
    tail->setSpacing(16);
    m_reading = label(QStringLiteral("—"), 13, labelColor(), QFont::Medium);
    m_reading->setFixedWidth(kInner);
    tail->addWidget(m_reading);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_runBtn = new PillButton(
        runTitle(false), QStringLiteral("play.fill"), QStringLiteral("เปิดซับสดโดยอ่านจากกล้อง (F1 ก็ได้)"), false);
    connect(m_runBtn, &QAbstractButton::clicked, this, &CameraWindow::toggleRun);
    auto* subScreenBtn = new PillButton(QStringLiteral("จอซับแยก"), QStringLiteral("rectangle.inset.filled"),
        QStringLiteral("หน้าต่างพื้นดำ ซับขาว ย้ายไปจออื่นหรือเต็มจอได้"), false);
    connect(subScreenBtn, &QAbstractButton::clicked, this, &CameraWindow::openSubScreen);
    auto* resetBtn = new PillButton(
        QStringLiteral("รีเซ็ตกรอบ"), QStringLiteral("arrow.uturn.backward"), QStringLiteral("กรอบแถบล่างของภาพ"), false);
    connect(resetBtn, &QAbstractButton::clicked, this, &CameraWindow::resetBox);
    auto* screenBtn = new PillButton(
        QStringLiteral("กลับไปอ่านจากหน้าจอ"), QStringLiteral("display"), QStringLiteral("เลิกใช้กล้อง"), false);
    connect(screenBtn, &QAbstractButton::clicked, this, &CameraWindow::useScreen);
    const QList<PillButton*> row{m_runBtn, subScreenBtn, resetBtn, screenBtn};
    // Has to come after the buttons have their titles and symbols, because the widths are taken
    // from their size hints.
    fitActions(row, actions->spacing());
    for (PillButton* b : row)
        actions->addWidget(b);
    actions->addStretch(1);
    tail->addLayout(actions);
    m_stack->addLayout(tail);

    m_panel->resize(kWidth, 560);
}

// Fixes the widths of the action buttons so that the row fits into kInner, spacing included.
void CameraWindow::fitActions(const QList<PillButton*>& row, int spacing)
{
    // The run button keeps one width for both its titles, so the row does not shift when
    // it lights up.
    m_runBtn->setText(runTitle(true));
    const int runWidth = m_runBtn->sizeHint().width();
    m_runBtn->setText(runTitle(false));
    const int widest = std::max(runWidth, m_runBtn->sizeHint().width());
    int total = spacing * int(row.size() - 1);
    for (PillButton* b : row)
        total += b == m_runBtn ? widest : b->sizeHint().width();
    // Thai set in Noto is wider than the titles were laid out for: when the row does not
    // fit, each button gives up the same part of its inner margin (the bodies of unlit
    // buttons do not show anyway).
    const int shrink = total > kInner ? (total - kInner + int(row.size()) - 1) / int(row.size()) : 0;
    for (PillButton* b : row)
        b->setFixedWidth((b == m_runBtn ? widest : b->sizeHint().width()) - shrink);
}

// Wrapped text needs more lines in a narrower panel, so the height is asked for at the panel's
// full width, which includes the stack's margins. Called again after each reading, as the text may
// have gained or lost lines.
void CameraWindow::fitHeight()
{
    const int h
        = m_stack->hasHeightForWidth() ? m_stack->totalHeightForWidth(kWidth) : m_stack->totalSizeHint().height();
    m_panel->resize(kWidth, h);
}

void CameraWindow::show()
{
    // Fills the picker first, because start() below takes its device from the picker's current
    // index.
    reload();
    fitHeight();
    // A panel already on screen stays where the user dragged it.
    if (!m_panel->isVisible())
        centreOnScreen(m_panel.get());
    fadeIn(m_panel.get(), kFadeMs);
    m_panel->activateWindow();
    // A source kept running by live subtitles, or fed a still picture, is left alone.
    if (!m_source.running())
        spawn(start(), lcShell(), "opening the camera");
    m_timer.start();
    refresh();
}

void CameraWindow::hide()
{
    m_timer.stop();
    m_panel->hide();
    // Live subtitles from the camera go on with the window closed.
    if (Settings::source() != QLatin1String("camera"))
        m_source.stop();
}

void CameraWindow::showDemo(const QImage& picture)
{
    // Feeding marks the source as running, and so keeps show() from opening a real device over the
    // picture.
    m_source.feed(picture);
    m_preview->setStill(picture);
    show();
}

// Rebuilds the picker and m_devices in step: index i in one is index i in the other, which start()
// and pick() rely on. The selection goes to the stored camera if it is listed, else to the
// preferred one; nothing is opened here.
void CameraWindow::reload()
{
    const QList<CameraDevice> all = m_source.devices();
    m_picker->clear();
    if (all.isEmpty()) {
        // The placeholder sits at index 0 while m_devices is empty, so the range checks in start()
        // and pick() do not take it for a device.
        m_devices.clear();
        m_picker->addItem(noDeviceItem());
        return;
    }
    m_picker->setToolTip(QString());
    if (std::none_of(all.begin(), all.end(), CameraSource::isPhone))
        m_picker->setToolTip(phoneTip());
    m_devices.clear();
    for (const CameraDevice& d : all) {
        // Left out of the list before any index is computed, so selections count only the entries
        // the user sees.
        if (!d.name.toLower().contains(QLatin1String("desk view")))
            m_devices.append(d);
    }
    for (const CameraDevice& d : std::as_const(m_devices))
        m_picker->addItem(prefix(d) + d.name);

    const std::optional<QString> stored = Settings::cameraID();
    qsizetype select = -1;
    for (qsizetype i = 0; stored && i < m_devices.size(); ++i) {
        if (m_devices.at(i).id == *stored) {
            select = i;
            break;
        }
    }
    if (select < 0) {
        if (const std::optional<CameraDevice> best = CameraSource::preferred(m_devices))
            select = m_devices.indexOf(*best);
    }
    if (select >= 0)
        m_picker->setCurrentIndex(int(select));
}

// Opens the picked device and reports the outcome in the hint. The source may open another device
// than the one asked for if that one is gone, so the success text names the device from the
// source, not from the picker.
QCoro::Task<> CameraWindow::start()
{
    // The window can be destroyed while the device is opening; the guarded pointer then turns null
    // and no member may be touched after the wait.
    const QPointer<CameraWindow> self(this);
    const int index = m_picker->currentIndex();
    std::optional<QString> id
        = index >= 0 && index < m_devices.size() ? std::optional(m_devices.at(index).id) : Settings::cameraID();
    setHint(QStringLiteral("กำลังเปิดกล้อง…"), false);
    const std::optional<QString> message = co_await m_source.start(id);
    if (!self)
        co_return;
    if (message) {
        setHint(QStringLiteral("✕ ") + *message, true);
    } else {
        setHint(QStringLiteral("ลากบนภาพให้กรอบสีชมพูครอบแถวซับในเกม · ") + m_source.deviceName(), false);
        m_preview->update(); // the box follows the new video aspect
    }
}

// Does one reading of the box for display only; the text is not passed to the engine.
QCoro::Task<> CameraWindow::tick()
{
    const QPointer<CameraWindow> self(this);
    // The box is fetched from Settings each time, so a new or reset box takes effect at the next
    // tick.
    const std::optional<QImage> snap = m_source.snapshot(Settings::camBox());
    if (!snap) {
        m_reading->setText(m_source.running() ? QStringLiteral("รอภาพจากกล้อง…") : QStringLiteral("—"));
        co_return;
    }
    const QString lang = Settings::lang();
    QString text;
    // QImage compares pixel by pixel, so an unchanged picture, such as a fed still, is recognized
    // once and its text reused. The language is part of the key because the same pixels may read
    // differently in another one.
    if (lang == m_lastRead.lang && *snap == m_lastRead.image) {
        text = m_lastRead.text;
    } else {
        const QList<Line> lines = co_await m_recognizer.recognize(*snap, lang);
        if (!self)
            co_return;
        text = TextTools::join(TextTools::rows(TextTools::clean(lines)));
        m_lastRead = {*snap, lang, text};
    }
    m_reading->setText(text.isEmpty() ? QStringLiteral("(ยังไม่เห็นตัวหนังสือในกรอบ)") : text);
    if (m_panel->isVisible())
        fitHeight();
}

// The button is lit only when both hold: subtitles are on and they read from the camera. Subtitles
// running from the screen leave it unlit.
void CameraWindow::showRunState()
{
    const bool on = Settings::source() == QLatin1String("camera") && m_engine.subtitleOn;
    if (on == m_runBtn->isOn() && m_runBtn->text() == runTitle(on))
        return;
    m_runBtn->setOn(on);
    m_runBtn->setText(runTitle(on));
}

void CameraWindow::refresh()
{
    showRunState();
    if (m_engine.onStateChange)
        m_engine.onStateChange();
}

void CameraWindow::pick()
{
    const int index = m_picker->currentIndex();
    if (index < 0 || index >= m_devices.size())
        return;
    // Stored before opening, so the choice is kept even if the device turns out to be busy.
    Settings::setCameraID(m_devices.at(index).id);
    spawn(start(), lcShell(), "opening the camera");
}

void CameraWindow::toggleRun()
{
    if (Settings::source() == QLatin1String("camera") && m_engine.subtitleOn) {
        useScreen();
        return;
    }
    // Set before the camera is awaited, so hide() during the opening sees the camera as the source
    // and does not stop it.
    Settings::setSource(QStringLiteral("camera"));
    spawn(runFromCamera(), lcShell(), "live subtitles from the camera");
}

// Waits for the attempt to open the camera before touching the engine. Subtitles already running
// from the screen are not restarted: their reads are reset so that they begin afresh with the
// camera's text.
QCoro::Task<> CameraWindow::runFromCamera()
{
    const QPointer<CameraWindow> self(this);
    if (!m_source.running()) {
        co_await start();
        if (!self)
            co_return;
    }
    // Live subtitles start even when the camera did not: the hint says why.
    if (m_engine.subtitleOn)
        m_engine.resetReads();
    else
        m_engine.startSubtitle();
    refresh();
}

void CameraWindow::useScreen()
{
    Settings::setSource(QStringLiteral("screen"));
    if (m_engine.subtitleOn)
        m_engine.stopSubtitle();
    // With the panel still open the camera keeps feeding the preview and the readings; otherwise
    // nothing in this window needs it.
    if (!m_panel->isVisible())
        m_source.stop();
    refresh();
}

void CameraWindow::openSubScreen()
{
    // The engine may have no subtitle screen, in which case the button does nothing.
    if (SubtitleScreen* screen = m_engine.subtitleScreen())
        screen->open();
}

void CameraWindow::resetBox()
{
    Settings::setCamBox(Settings::defaultCamBox());
    // setBox() only redraws and does not call onBox, so storing the box and resetting the reads
    // are done here as well.
    m_preview->setBox(Settings::camBox());
    m_engine.resetReads();
}

// Progress, errors and instructions share this one label: each call replaces the last text, and it
// stays until the next call.
void CameraWindow::setHint(const QString& text, bool error)
{
    m_hint->setText(text);
    setLabelColor(m_hint, error ? systemRed() : secondaryLabelColor());
}
