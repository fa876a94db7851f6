/*
 * Builds the translation settings panel and runs it: engine choice, API key entry, key check,
 * sample translation and a status line. build() creates the widgets once, and show() fills, sizes
 * and fades in the panel and starts a one-second timer that picks up changes made elsewhere.
 * Settings and the two key stores hold the real state; an action writes there first, then
 * refresh() repaints from them, boxFit() adapts the height and changed() tells the owner.
 * Questions to the translator run as coroutines that check, once the answer is in, that this
 * object still exists before touching it.
 */
#include "TranslatorSettings.h"

#include "Async.h"
#include "CheckBox.h"
#include "Constants.h"
#include "GlassBox.h"
#include "KeyStore.h"
#include "KeyText.h"
#include "Kit.h"
#include "Log.h"
#include "Panel.h"
#include "PillButton.h"
#include "SegmentedControl.h"
#include "Settings.h"
#include "Translator.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kWidth = 540;
// 540 minus the 26 px left and right margins that build() gives m_stack, so 488. Change the three
// together.
constexpr int kInner = 488; // the width inside the insets
// Also subtracted in withSpaceBelow(), so m_stack has to use this same value for the gaps there to
// come out as asked.
constexpr int kSpacing = 10;
constexpr int kLevel = 27; // above the toolbar and the camera window
constexpr int kFadeMs = 220;
constexpr int kStatusMs = 1000;

// These spellings are passed to Settings::setEngine() and compared with Settings::engine(), and
// KeyText::provider() results are compared with them too. A different spelling here would make the
// comparisons miss.
const QString kOpenAI = QStringLiteral("openai");
const QString kGemini = QStringLiteral("gemini");
const QString kFree = QStringLiteral("free");
// Where a key came from: only the field's label is told apart.
const QString kFromField = QStringLiteral("ช่อง");
const QString kFromClipboard = QStringLiteral("คลิปบอร์ด");

// A section caption: small, bold, spaced out.
QLabel* caption(const QString& text)
{
    QLabel* l = label(text, 10.5, secondaryLabelColor(), QFont::Bold);
    QFont f = l->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.3);
    l->setFont(f);
    l->setWordWrap(false);
    return l;
}

// The fixed width gives the layout one definite width to work out the height of the text for,
// which boxFit() relies on when it sums up the stack.
QLabel* wrapping(const QString& text, double size, const QColor& color, QFont::Weight weight, int width)
{
    QLabel* l = label(text, size, color, weight);
    l->setFixedWidth(width);
    return l;
}

// `view` with `space` points below it instead of the stack's spacing; hiding the result
// hides both, so a hidden row leaves no gap behind.
QWidget* withSpaceBelow(QWidget* view, int space)
{
    auto* box = new QWidget;
    box->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(box);
    // The stack adds kSpacing below the box by itself, so just the rest goes into the margin: a
    // `space` of 18 gives a margin of 8 plus the spacing of 10. `space` should therefore not be
    // less than kSpacing.
    layout->setContentsMargins(0, 0, 0, space - kSpacing);
    layout->setSpacing(0);
    layout->addWidget(view);
    return box;
}

// Turns a layout into a widget, which can be given a fixed width or hidden as a whole. The box
// takes ownership of the layout, and the margins are zeroed because a layout on a widget otherwise
// gets the style's default ones.
QWidget* rowOf(QBoxLayout* layout)
{
    auto* box = new QWidget;
    box->setAttribute(Qt::WA_TranslucentBackground);
    layout->setContentsMargins(0, 0, 0, 0);
    box->setLayout(layout);
    return box;
}

// A web address as people write it: host and path.
QString address(const QUrl& url) { return url.host() + (url.path() == QLatin1String("/") ? QString() : url.path()); }

// The "Logo" artwork at a height, keeping its aspect; null when the program has none.
QPixmap logo(int height, double dpr)
{
    const QString path = QStringLiteral(":/Logo.svg");
    if (!QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    // An empty default size would also mean a division by zero in the aspect calculation below.
    if (!renderer.isValid() || renderer.defaultSize().isEmpty())
        return {};
    // Width follows from the artwork's own proportions: a 200 × 100 drawing at height 40 becomes
    // 80 × 40.
    const QSizeF size(double(height) * renderer.defaultSize().width() / renderer.defaultSize().height(), height);
    // Drawn in device pixels for a sharp result: 80 × 40 at a ratio of 2 is an 160 × 80 image,
    // which the ratio set further down brings back to 80 × 40 in layout terms.
    QImage img((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this the transparent parts of the
    // artwork would show garbage.
    img.fill(Qt::transparent);
    QPainter p(&img);
    renderer.render(&p);
    // Painting ends before the image gets its pixel ratio, so the renderer works in plain image
    // pixels and the painter is off the image when it is converted.
    p.end();
    img.setDevicePixelRatio(dpr);
    return QPixmap::fromImage(img);
}

// The numbered pink disc in front of a step, centred on the first line of its text.
class StepBadge : public QWidget {
public:
    StepBadge(int number, int lineHeight)
        : m_number(number)
    {
        // As tall as one line of the step's text, but not less than the disc. A row aligned to the
        // top then has disc and first line on the same centre.
        setFixedSize(18, std::max(18, lineHeight));
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centred in the badge's height: with a 22 px line the disc starts at y = 2, with a line
        // of 18 px or less at 0.
        const QRectF disc(0, (height() - 18) / 2.0, 18, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(disc);
        p.setPen(Qt::white);
        p.setFont(systemFont(11, QFont::Bold));
        p.drawText(disc, Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
};

// The faint rounded plate behind a steps box.
class StepsPlate : public QWidget {
public:
    StepsPlate() { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor plate = labelColor();
        plate.setAlphaF(0.06f);
        p.setBrush(plate);
        p.drawRoundedRect(QRectF(rect()), 18, 18);
    }
};

} // namespace

TranslatorSettings::TranslatorSettings(Translator& translator, const KeyStore& geminiKeys, const KeyStore& openaiKeys,
    WindowSystem& windows, QObject* parent)
    : QObject(parent)
    , m_translator(translator)
    , m_geminiKeys(geminiKeys)
    , m_openaiKeys(openaiKeys)
    , m_panel(std::make_unique<EscPanel>(windows))
{
    // The default way to open a page. It is a replaceable member, and both step buttons go through
    // it, so a substitute catches them both. A failure is logged and otherwise ignored.
    openUrl = [](const QUrl& url) {
        if (!QDesktopServices::openUrl(url))
            qCWarning(lcShell) << "no browser opened" << url.toString();
    };
    build();
    // Set up here but started in show() and stopped in close(), so nothing is polled before the
    // panel is first opened.
    m_timer.setInterval(kStatusMs);
    connect(&m_timer, &QTimer::timeout, this, &TranslatorSettings::tick);
}

// Defined in this file because the unique_ptr in m_panel needs the complete EscPanel type to
// delete it.
TranslatorSettings::~TranslatorSettings() = default;

// A value that is neither OpenAI nor Gemini gets the free translator's text, in line with
// refresh(), which selects the free segment for it.
QString TranslatorSettings::engineNote(const QString& engine)
{
    if (engine == kOpenAI)
        return QStringLiteral("แปลด้วย AI ของ OpenAI ใช้ key ของคุณเอง เข้าใจสแลงและบริบท คิดเงินตามที่ใช้จากเครดิตที่เติมไว้ "
                              "ถ้าเครดิตหมดหรือ key ใช้ไม่ได้ จะสลับไปตัวแปลฟรีให้เอง ซับไม่หาย");
    if (engine == kGemini)
        return QStringLiteral("แปลด้วย AI ของ Google ใช้ key ของคุณเอง มีโควตาฟรี เข้าใจสแลงและบริบท "
                              "ถ้าโควตาฟรีเต็ม จะสลับไปตัวแปลฟรีให้เอง ซับไม่หาย");
    return QStringLiteral("ใช้ได้ทันที ไม่ต้องมี key ใช้ Google แปล บวกคลังคำสแลงชุดเดียวกับเว็บ เช่น crackheads → พวกติดยา "
                          "(Gemini / OpenAI จะได้ภาษาพูดกว่า เช่น พวกขี้ยา)");
}

// The provider the key section is about, which is not the same as the engine in use: with the free
// translator chosen it is Gemini. Saved-key line, check and delete button then work on the Gemini
// key although nothing is translated with it.
QString TranslatorSettings::prov() const { return Settings::engine() == kOpenAI ? kOpenAI : kGemini; }

QString TranslatorSettings::provName() const
{
    return prov() == kOpenAI ? QStringLiteral("OpenAI") : QStringLiteral("Gemini");
}

// Looked up afresh from the settings at each call, so the store it returns can change right after
// Settings::setEngine(). Call it before switching the engine when the old provider's store is
// meant.
const KeyStore& TranslatorSettings::keyStore() const { return prov() == kOpenAI ? m_openaiKeys : m_geminiKeys; }

QColor TranslatorSettings::keyStateColor() const { return m_keyState->palette().color(QPalette::WindowText); }

// Runs once, from the constructor. Texts that depend on the settings stay empty or provisional
// here; refresh() fills them in before the panel is shown.
void TranslatorSettings::build()
{
    m_panel->setLevel(kLevel);
    m_panel->setWindowTitle(QStringLiteral("ตั้งค่าการแปล"));
    m_panel->setMovableByBackground(true);
    auto* outer = new QVBoxLayout(m_panel.get());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* glass = new GlassBox(28, std::nullopt);
    outer->addWidget(glass);

    m_stack = new QVBoxLayout(glass->content());
    m_stack->setContentsMargins(26, 22, 26, 24);
    m_stack->setSpacing(kSpacing);
    m_stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Header: logo, title, close button.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // Without artwork the label is left out altogether, and the title moves to the left edge.
    if (const QPixmap art = logo(40, m_panel->devicePixelRatioF()); !art.isNull()) {
        auto* image = new QLabel;
        image->setPixmap(art);
        image->setAttribute(Qt::WA_TranslucentBackground);
        header->addWidget(image, 0, Qt::AlignVCenter);
    }
    QLabel* title = label(QStringLiteral("ตั้งค่าการแปล"), 20, labelColor(), QFont::Bold);
    title->setWordWrap(false);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    auto* closeBtn = new PillButton(QString(), QStringLiteral("xmark"), QStringLiteral("ปิด (Esc)"), true);
    connect(closeBtn, &QAbstractButton::clicked, this, &TranslatorSettings::close);
    header->addWidget(closeBtn, 0, Qt::AlignVCenter);
    QWidget* headerRow = rowOf(header);
    // Full inner width, so that the stretch inside the row pushes the close button to the right
    // edge.
    headerRow->setFixedWidth(kInner);
    m_stack->addWidget(withSpaceBelow(headerRow, 18));

    // Engine choice.
    m_stack->addWidget(caption(QStringLiteral("ตัวแปล")));
    // The order matters: 0 is free, 1 Gemini, 2 OpenAI. refresh() and engineChanged() translate
    // between these positions and the engine names, so a new or moved segment has to be changed in
    // all three places.
    m_seg = new SegmentedControl({QStringLiteral("ตัวแปลฟรี"), QStringLiteral("Gemini"), QStringLiteral("OpenAI")});
    m_seg->setFixedWidth(kInner);
    // The index is ignored because engineChanged() asks the control for its selection.
    m_seg->onActivated = [this](int) { engineChanged(); };
    m_stack->addWidget(m_seg);
    m_engineNote = wrapping(QString(), 12.5, secondaryLabelColor(), QFont::Normal, kInner);
    m_stack->addWidget(m_engineNote);
    m_quickBox = new CheckBox(QStringLiteral("ใช้ AI: โชว์คำแปลด่วนก่อน แล้วเปลี่ยนเป็นของ AI (ซับขึ้นเร็วขึ้น)"));
    m_quickBox->setChecked(Settings::quickPreview());
    // clicked, not toggled: clicked comes from the user alone, so the setChecked() in refresh()
    // does not write the setting back or call onChange.
    connect(m_quickBox, &QAbstractButton::clicked, this, &TranslatorSettings::quickChanged);
    m_stack->addWidget(withSpaceBelow(m_quickBox, 20));

    // The key.
    m_keyCaps = caption(QStringLiteral("GEMINI API KEY"));
    m_stack->addWidget(m_keyCaps);
    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(8);
    m_keyField = new QLineEdit;
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setPlaceholderText(QStringLiteral("วาง key ที่คัดลอกมา (Ctrl+V)"));
    m_keyField->setFont(systemFont(13, QFont::Normal));
    m_keyField->setFixedSize(274, 32);
    m_keyField->setStyleSheet(QStringLiteral(
        "QLineEdit { color: rgba(255,255,255,216); background: rgba(255,255,255,20); border: 1px solid "
        "rgba(255,255,255,46); border-radius: 8px; padding: 0 10px; selection-background-color: rgba(255,94,168,160); }"
        "QLineEdit:focus { border: 1px solid rgba(255,94,168,200); }"));
    // The style sheet colours the typed text but not the placeholder, which takes its colour from
    // the palette.
    QPalette fieldPalette = m_keyField->palette();
    fieldPalette.setColor(QPalette::PlaceholderText, secondaryLabelColor());
    m_keyField->setPalette(fieldPalette);
    // Our own menu: in Thai, and without copy or cut, which a masked field never offers.
    m_keyField->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_keyField, &QWidget::customContextMenuRequested, this, &TranslatorSettings::showKeyMenu);
    // Enter does the same as the save button.
    connect(m_keyField, &QLineEdit::returnPressed, this, &TranslatorSettings::saveKey);
    keyRow->addWidget(m_keyField, 0, Qt::AlignVCenter);
    m_saveBtn = new PillButton(QStringLiteral("บันทึก"), QStringLiteral("checkmark"),
        QStringLiteral("บันทึก key ไว้ในเครื่องนี้ (เปิดได้เฉพาะบัญชีผู้ใช้ของคุณ)"), false);
    m_saveBtn->setOn(true);
    connect(m_saveBtn, &QAbstractButton::clicked, this, &TranslatorSettings::saveKey);
    keyRow->addWidget(m_saveBtn, 0, Qt::AlignVCenter);
    auto* deleteBtn
        = new PillButton(QStringLiteral("ลบ"), QStringLiteral("trash"), QStringLiteral("ลบ key ออกจากเครื่องนี้"), false);
    connect(deleteBtn, &QAbstractButton::clicked, this, &TranslatorSettings::deleteKey);
    keyRow->addWidget(deleteBtn, 0, Qt::AlignVCenter);
    keyRow->addStretch(1);
    m_stack->addWidget(rowOf(keyRow));

    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(8);
    auto* pasteBtn = new PillButton(QStringLiteral("วางจากคลิปบอร์ดแล้วบันทึก"), QStringLiteral("doc.on.clipboard"),
        QStringLiteral("ใช้ key ที่คัดลอกไว้ล่าสุด ไม่ต้องวางในช่อง"), false);
    connect(pasteBtn, &QAbstractButton::clicked, this, &TranslatorSettings::pasteKey);
    actionRow->addWidget(pasteBtn);
    auto* verifyBtn = new PillButton(QStringLiteral("ตรวจ key"), QStringLiteral("checkmark.shield"),
        QStringLiteral("ถามผู้ให้บริการว่า key ที่บันทึกไว้ใช้ได้ไหม"), false);
    connect(verifyBtn, &QAbstractButton::clicked, this, &TranslatorSettings::verifyKey);
    actionRow->addWidget(verifyBtn);
    actionRow->addStretch(1);
    m_stack->addWidget(rowOf(actionRow));
    m_keyState = wrapping(QString(), 12.5, secondaryLabelColor(), QFont::Medium, kInner);
    m_stack->addWidget(m_keyState);

    // How to get a key.
    m_geminiSteps = withSpaceBelow(
        stepsBox(QStringLiteral("วิธีขอ key ฟรี (ทำครั้งเดียว)"),
            {QStringLiteral("เปิด Google AI Studio แล้วล็อกอินบัญชี Google"), QStringLiteral("กด Create API key แล้วกดคัดลอก"),
                QStringLiteral("กลับมาวางในช่องด้านบน แล้วกด บันทึก")},
            QStringLiteral("เปิด ") + address(studioUrl()),
            QStringLiteral("key เก็บในเครื่องนี้เท่านั้น (ไฟล์ที่เปิดได้เฉพาะบัญชีผู้ใช้ของคุณ) "
                           "ไม่ติดไปกับไฟล์แอปเวลาแชร์ให้คนอื่น และไม่ส่งไปที่ไหนนอกจาก Google"),
            &TranslatorSettings::openStudio),
        20);
    // Both step boxes exist from the start, one under the other; refresh() shows the one that
    // belongs to prov() and hides the other.
    m_stack->addWidget(m_geminiSteps);
    m_openaiSteps = withSpaceBelow(stepsBox(QStringLiteral("วิธีขอ key OpenAI (ต้องเติมเงินก่อน)"),
                                       {QStringLiteral("เปิด ") + address(openaiPlatformUrl())
                                               + QStringLiteral(" แล้วล็อกอิน (ใช้บัญชีเดียวกับ ChatGPT ได้)"),
                                           QStringLiteral("ไปที่ Billing เติมเครดิต API ก่อน สมาชิก ChatGPT Plus ใช้แทนไม่ได้"),
                                           QStringLiteral("ไปที่ API keys กด Create new secret key แล้วกดคัดลอก"),
                                           QStringLiteral("กลับมาวางในช่องด้านบน แล้วกด บันทึก")},
                                       QStringLiteral("เปิด ") + address(openaiKeysUrl()),
                                       QStringLiteral("คิดเงินตามที่แปลจริงจากเครดิตที่เติมไว้ แอปเลือกรุ่นเล็กที่ถูกและเร็วให้เอง "
                                                      "key เก็บในเครื่องนี้เท่านั้น และไม่ส่งไปที่ไหนนอกจาก OpenAI"),
                                       &TranslatorSettings::openOpenAI),
        20);
    m_stack->addWidget(m_openaiSteps);

    // The sample translation.
    m_stack->addWidget(caption(QStringLiteral("ทดสอบ")));
    auto* testRow = new QHBoxLayout;
    testRow->setSpacing(10);
    auto* testBtn = new PillButton(QStringLiteral("ลองแปลประโยคตัวอย่าง"), QStringLiteral("play.fill"), sample(), false);
    connect(testBtn, &QAbstractButton::clicked, this, &TranslatorSettings::runTest);
    testRow->addWidget(testBtn, 0, Qt::AlignVCenter);
    testRow->addStretch(1);
    m_stack->addWidget(rowOf(testRow));
    m_testOut = wrapping(QString(), 15, labelColor(), QFont::DemiBold, kInner);
    // The result stays hidden until runTest() is first used; after that it remains visible with
    // the last answer.
    m_testOut->hide();
    m_stack->addWidget(m_testOut);
    m_testMeta = wrapping(QString(), 12, secondaryLabelColor(), QFont::Normal, kInner);
    m_testMetaRow = withSpaceBelow(m_testMeta, 16);
    // The wrapping row is hidden, not just the label, because the space below belongs to the row.
    m_testMetaRow->hide();
    m_stack->addWidget(m_testMetaRow);

    m_status = wrapping(QString(), 12.5, secondaryLabelColor(), QFont::Medium, kInner);
    m_stack->addWidget(m_status);

    // A provisional height: show() calls boxFit() before the panel appears and replaces 640 with
    // what the contents need.
    m_panel->resize(kWidth, 640);
}

// One builder for both providers: the page to open comes in as a member function pointer,
// connected to the box's button.
QWidget* TranslatorSettings::stepsBox(const QString& title, const QStringList& steps, const QString& button,
    const QString& note, void (TranslatorSettings::*action)())
{
    auto* box = new StepsPlate;
    box->setFixedWidth(kInner);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(label(title, 14, labelColor(), QFont::Bold));
    // Has to match the size and weight given to the step texts below, since the badge takes its
    // height from this font to line up with their first line.
    const QFont stepFont = systemFont(13, QFont::Normal);
    for (int i = 0; i < steps.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new StepBadge(i + 1, QFontMetrics(stepFont).height()), 0, Qt::AlignTop);
        // Badge 18, spacing 10 and text 418 make 446, which fits in the 456 px the plate has
        // between its side margins.
        QLabel* text = wrapping(steps.at(i), 13, labelColor(), QFont::Normal, 418);
        row->addWidget(text, 0, Qt::AlignTop);
        row->addStretch(1);
        layout->addLayout(row);
    }
    auto* open = new PillButton(button, QStringLiteral("arrow.up.right"), QStringLiteral("เปิดหน้าเว็บสร้าง key"), false);
    connect(open, &QAbstractButton::clicked, this, action);
    layout->addWidget(open, 0, Qt::AlignLeft);
    // 456 is kInner less the 16 px margins on both sides.
    layout->addWidget(wrapping(note, 12, secondaryLabelColor(), QFont::Normal, 456));
    return box;
}

void TranslatorSettings::showKeyMenu(const QPoint& at)
{
    // Can live on the stack: exec() returns when the menu has closed, and the connections go
    // straight to the key field's own slots.
    QMenu menu;
    QAction* undo = menu.addAction(QStringLiteral("เลิกทำ"), m_keyField, &QLineEdit::undo);
    undo->setShortcut(QKeySequence::Undo);
    undo->setEnabled(m_keyField->isUndoAvailable());
    QAction* paste = menu.addAction(QStringLiteral("วาง"), m_keyField, &QLineEdit::paste);
    paste->setShortcut(QKeySequence::Paste);
    paste->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu.addSeparator();
    QAction* all = menu.addAction(QStringLiteral("เลือกทั้งหมด"), m_keyField, &QLineEdit::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!m_keyField->text().isEmpty());
    // The requested position is relative to the field, while exec() wants global coordinates.
    menu.exec(m_keyField->mapToGlobal(at));
}

// The order counts. refresh() decides which texts and boxes are visible, boxFit() turns that into
// a height, and centring then works with this height. A panel already open keeps the place the
// user dragged it to.
void TranslatorSettings::show()
{
    refresh();
    boxFit();
    if (!m_panel->isVisible())
        centreOnScreen(m_panel.get());
    fadeIn(m_panel.get(), kFadeMs);
    // A hidden window cannot become active, so this comes after the fade-in has brought the panel
    // up. The field then has the focus, and a key can be pasted right away.
    m_panel->activateWindow();
    m_keyField->setFocus(Qt::ActiveWindowFocusReason);
    m_timer.start();
    // The timer's first tick is a second away, so the status is fetched once here.
    refreshStatus();
}

// A key check or sample translation under way is not cancelled; its answer goes into the hidden
// labels.
void TranslatorSettings::close()
{
    m_timer.stop();
    m_panel->hide();
}

// Repaints from the settings and records what was shown, for tick() to compare with. It also puts
// the plain presence line back into m_keyState, so a message about a key has to be set after this
// call, and it leaves the height to the caller, who follows up with boxFit() or with
// setKeyState(), which does the same.
void TranslatorSettings::refresh()
{
    const QString engine = Settings::engine();
    m_seg->setSelectedSegment(engine == kOpenAI ? 2 : engine == kGemini ? 1 : 0);
    m_engineNote->setText(engineNote(engine));
    const bool openai = prov() == kOpenAI;
    m_keyCaps->setText(openai ? QStringLiteral("OPENAI API KEY") : QStringLiteral("GEMINI API KEY"));
    m_geminiSteps->setVisible(!openai);
    m_openaiSteps->setVisible(openai);
    m_shownQuick = Settings::quickPreview();
    m_quickBox->setChecked(m_shownQuick);
    m_shownEngine = engine;
    showKeyPresence();
}

// Tells whether a key is stored, not whether the provider accepts it; that is what check() finds
// out.
void TranslatorSettings::showKeyPresence()
{
    if (keyStore().exists()) {
        m_keyState->setText(QStringLiteral("● มี key ในเครื่องนี้แล้ว"));
        setLabelColor(m_keyState, systemGreen());
    } else {
        m_keyState->setText(QStringLiteral("○ ยังไม่มี key"));
        setLabelColor(m_keyState, secondaryLabelColor());
    }
}

void TranslatorSettings::refreshStatus() { setStatus(m_translator.status()); }

void TranslatorSettings::tick()
{
    // Escape hides the panel but leaves the timer running: nothing to show until then.
    if (!m_panel->isVisible())
        return;
    // The settings can change outside this panel, so they are compared with the last painted
    // values. Refreshing without a difference would wipe the result of a key check from m_keyState
    // within a second.
    if (Settings::engine() != m_shownEngine || Settings::quickPreview() != m_shownQuick) {
        refresh();
        boxFit();
    }
    refreshStatus();
}

// The setting is written first because refresh() and prov() read the engine from there, not from
// the control. onChange comes once the panel already shows the new state.
void TranslatorSettings::engineChanged()
{
    const int segment = m_seg->selectedSegment();
    Settings::setEngine(segment == 2 ? kOpenAI : segment == 1 ? kGemini : kFree);
    refresh();
    boxFit();
    changed();
    refreshStatus();
}

void TranslatorSettings::quickChanged()
{
    // Recorded before the setting is written, so the next tick() sees no difference and leaves the
    // key message alone.
    m_shownQuick = m_quickBox->isChecked();
    Settings::setQuickPreview(m_shownQuick);
    changed();
}

void TranslatorSettings::openStudio() { openUrl(studioUrl()); }

void TranslatorSettings::openOpenAI() { openUrl(openaiKeysUrl()); }

// Puts the waiting text and the sample on screen first, then starts the request without waiting
// for it, so the panel stays usable meanwhile.
void TranslatorSettings::runTest()
{
    m_testOut->setText(QStringLiteral("กำลังแปล…"));
    m_testMeta->setText(sample());
    m_testOut->show();
    m_testMetaRow->show();
    boxFit();
    spawn(test(), lcShell(), "the sample translation");
}

// The object may be destroyed while the answer is pending. The QPointer turns null in that case,
// and the coroutine ends before it reaches a member.
QCoro::Task<> TranslatorSettings::test()
{
    QPointer<TranslatorSettings> self(this);
    Translator& translator = m_translator;
    QElapsedTimer took;
    // Started before the request, so the time shown includes the whole wait for the answer.
    took.start();
    QCoro::Task<std::optional<QString>> asked
        = translator.translate(sample() + QLatin1Char(' '), QStringLiteral("en"), true);
    const std::optional<QString> th = co_await std::move(asked);
    if (!self)
        co_return;
    const QString engine = translator.lastEngine();
    // No value and an empty text both count as a failed translation.
    m_testOut->setText(th && !th->isEmpty() ? *th : QStringLiteral("แปลไม่สำเร็จ (เช็กอินเทอร์เน็ต)"));
    // Milliseconds as seconds with one decimal: 1840 is shown as 1.8.
    m_testMeta->setText(sample() + QStringLiteral("  ·  แปลด้วย ") + engine + QStringLiteral("  ·  ")
        + QString::number(double(took.elapsed()) / 1000.0, 'f', 1) + QStringLiteral(" วิ"));
    setStatus(translator.status());
}

void TranslatorSettings::saveKey()
{
    // Copied out first, because the field is cleared before the text is judged.
    const QString raw = m_keyField->text();
    // Emptied at once, accepted or not; setText also drops the undo history, so the key
    // cannot be brought back into the field.
    m_keyField->setText(QString());
    store(raw, kFromField);
}

void TranslatorSettings::pasteKey()
{
    // Plain text only: whatever else the clipboard offers is not a key.
    store(QGuiApplication::clipboard()->text(QClipboard::Clipboard), kFromClipboard);
}

// Shared by the field and the clipboard button. The text is cleaned and judged, and a verdict
// other than Key leaves by an early return with a message, so a stored key and the chosen engine
// stay as they were. An accepted key is saved, its provider becomes the engine, and a check with
// that provider starts.
void TranslatorSettings::store(const QString& raw, const QString& source)
{
    const QString key = KeyText::clean(raw);
    const KeyText::Verdict verdict = KeyText::judge(key);
    switch (verdict.kind) {
    case KeyText::Verdict::Empty:
        setKeyState(source == kFromField ? QStringLiteral("✕ ช่องยังว่างอยู่ ลองกดปุ่ม วางจากคลิปบอร์ดแล้วบันทึก แทน")
                                         : QStringLiteral("✕ คลิปบอร์ดว่าง กลับไปกดคัดลอก key ในหน้าเว็บก่อน"),
            systemRed());
        return;
    case KeyText::Verdict::Spaces:
        setKeyState(QStringLiteral("✕ ข้อความที่วางมีช่องว่างหรือหลายบรรทัด ให้คัดลอกเฉพาะตัว key อย่างเดียว"), systemRed());
        return;
    case KeyText::Verdict::NotAKey:
        setKeyState(
            QStringLiteral("✕ ข้อความนี้ไม่ใช่ API key (%1 ตัวอักษร) ให้กดปุ่มคัดลอกข้าง key ในหน้าเว็บ").arg(verdict.characters),
            systemRed());
        return;
    case KeyText::Verdict::Key:
        break;
    }
    // Decided by KeyText from the key and the current engine, so the key can end up with a
    // provider other than the one whose section is on screen; the refresh() below then switches
    // the section.
    const QString provider = KeyText::provider(key, Settings::engine());
    const KeyStore& target = provider == kOpenAI ? m_openaiKeys : m_geminiKeys;
    // A failed save returns before the engine is switched, so the translator is not moved to a
    // provider whose key was not stored.
    if (!target.save(key)) {
        setKeyState(QStringLiteral("✕ บันทึก key ไม่สำเร็จ ลองอีกครั้ง"), systemRed());
        return;
    }
    // A pasted key switches the translator to its provider at once.
    Settings::setEngine(provider);
    refresh();
    // Set after refresh(), which would otherwise replace it with the presence line, and after the
    // engine switch, so provName() names the new provider. Just the last four characters of the
    // key are shown.
    setKeyState(QStringLiteral("● บันทึก key ") + provName() + QStringLiteral(" แล้ว (…") + key.right(4)
            + QStringLiteral(") กำลังตรวจ…"),
        secondaryLabelColor());
    changed();
    spawn(check(), lcShell(), "the key check");
}

// Checks the stored key, not what is typed in the field. With the free translator chosen this
// means the Gemini key, as prov() says.
void TranslatorSettings::verifyKey()
{
    if (!keyStore().exists()) {
        setKeyState(QStringLiteral("○ ยังไม่มี key ") + provName() + QStringLiteral(" ให้ตรวจ"), secondaryLabelColor());
        return;
    }
    setKeyState(QStringLiteral("กำลังตรวจกับ ")
            + (prov() == kOpenAI ? QStringLiteral("OpenAI") : QStringLiteral("Google")) + QStringLiteral("…"),
        secondaryLabelColor());
    spawn(check(), lcShell(), "the key check");
}

// Asks the provider about its key and turns the answer into a coloured line: green for accepted,
// red for refused, orange for a key that works but has no credit or quota at the moment, and for a
// check that got no usable answer.
QCoro::Task<> TranslatorSettings::check()
{
    QPointer<TranslatorSettings> self(this);
    Translator& translator = m_translator;
    // The provider is the one asked about when the check started, whatever is chosen by
    // the time the answer comes.
    if (prov() == kOpenAI) {
        QCoro::Task<QString> asked = translator.verifyOpenAIKey();
        // A short word, not a status code. Whatever is not one of the four known words ends in the
        // last branch, which reports the key as saved but unchecked.
        const QString r = co_await std::move(asked);
        // Has to stand between the wait and the first use of a member; setKeyState() on a
        // destroyed object would crash.
        if (!self)
            co_return;
        const QString tail = translator.oaKeyTail();
        const QString model = translator.oaLastModel();
        if (r == QLatin1String("ok"))
            setKeyState(QStringLiteral("✓ OpenAI ยืนยันว่า key ") + tail + QStringLiteral(" ใช้ได้ ตอนนี้แปลด้วย OpenAI แล้ว")
                    + (model.isEmpty() ? QString() : QStringLiteral(" (รุ่น ") + model + QStringLiteral(")")),
                systemGreen());
        else if (r == QLatin1String("bad"))
            setKeyState(
                QStringLiteral("✕ OpenAI บอกว่า key ") + tail + QStringLiteral(" ใช้ไม่ได้ เช็กว่าคัดลอกครบ หรือสร้าง key ใหม่"),
                systemRed());
        else if (r == QLatin1String("nocredit"))
            setKeyState(QStringLiteral("✕ key ") + tail
                    + QStringLiteral(" ถูกต้อง แต่บัญชียังไม่มีเครดิต ไปเติมเงินที่ Billing ก่อน (ChatGPT Plus ใช้แทนไม่ได้) "
                                     "ระหว่างนี้ใช้ตัวแปลฟรี"),
                systemOrange());
        else if (r == QLatin1String("busy"))
            setKeyState(QStringLiteral("✓ key ") + tail + QStringLiteral(" ใช้ได้ แต่ติดโควตาชั่วคราว ระหว่างนี้ใช้ตัวแปลฟรี"),
                systemOrange());
        else
            setKeyState(
                QStringLiteral("● บันทึก key ") + tail + QStringLiteral(" แล้ว แต่ตอนนี้ตรวจกับ OpenAI ไม่ได้ (เช็กอินเทอร์เน็ต)"),
                systemOrange());
    } else {
        QCoro::Task<int> asked = translator.verifyKey();
        // An HTTP status: 200 is accepted, 400, 401 and 403 count as a refused key, 429 as a
        // used-up quota. Other values, such as a 500, say nothing about the key and are reported
        // as a check that could not be made.
        const int code = co_await std::move(asked);
        if (!self)
            co_return;
        const QString tail = translator.keyTail();
        if (code == 200)
            setKeyState(QStringLiteral("✓ Google ยืนยันว่า key ") + tail + QStringLiteral(" ใช้ได้ ตอนนี้แปลด้วย Gemini แล้ว"),
                systemGreen());
        else if (code == 400 || code == 401 || code == 403)
            setKeyState(QStringLiteral("✕ Google บอกว่า key ") + tail
                    + QStringLiteral(" ใช้ไม่ได้ เช็กว่าคัดลอกครบ หรือสร้าง key ใหม่ใน AI Studio"),
                systemRed());
        else if (code == 429)
            setKeyState(QStringLiteral("✓ key ") + tail + QStringLiteral(" ใช้ได้ แต่โควตาเต็มชั่วคราว ระหว่างนี้ใช้ตัวแปลฟรี"),
                systemOrange());
        else
            setKeyState(
                QStringLiteral("● บันทึก key ") + tail + QStringLiteral(" แล้ว แต่ตอนนี้ตรวจกับ Google ไม่ได้ (เช็กอินเทอร์เน็ต)"),
                systemOrange());
    }
    setStatus(translator.status());
}

void TranslatorSettings::deleteKey()
{
    // Remembered before the engine is set to free, since prov() answers Gemini from then on. Read
    // later, it would make an OpenAI deletion reload the Gemini key instead.
    const bool openai = prov() == kOpenAI;
    // Comes before the engine switch for the same reason: keyStore() follows prov(). It also comes
    // before the reload, so the key is gone from the store by then.
    keyStore().remove();
    Settings::setEngine(kFree);
    // The translator forgets the key it had loaded.
    if (openai)
        m_translator.reloadOpenAIKey();
    else
        m_translator.reloadKey();
    refresh();
    boxFit();
    changed();
    refreshStatus();
}

// For messages that last until the next refresh(). The text may wrap onto more lines than the one
// before, hence the new fit.
void TranslatorSettings::setKeyState(const QString& text, const QColor& color)
{
    m_keyState->setText(text);
    setLabelColor(m_keyState, color);
    boxFit();
}

void TranslatorSettings::setStatus(const QString& text)
{
    // tick() comes here once a second; an unchanged text ends the call without a new layout.
    if (m_status->text() == text)
        return;
    m_status->setText(text);
    boxFit();
}

void TranslatorSettings::changed()
{
    // onChange is optional, and calling an empty std::function would throw.
    if (onChange)
        onChange();
}

// Fits the panel's height to the contents now visible. The whole kWidth is passed because the
// stack's own margins are part of its height-for-width calculation. Call it after a change to a
// text or to what is hidden.
void TranslatorSettings::boxFit()
{
    // Grows and shrinks downward: the top edge stays where it is.
    const int h = m_stack->totalHeightForWidth(kWidth);
    const QRect frame = m_panel->geometry();
    // Already the right size, the usual case, so the window is not touched.
    if (frame.width() == kWidth && frame.height() == h)
        return;
    // x and y are handed back unchanged: a panel at y = 100 that grows from 640 to 700 moves its
    // lower end from 740 to 800.
    m_panel->setGeometry(frame.x(), frame.y(), kWidth, h);
    m_panel->update();
}
