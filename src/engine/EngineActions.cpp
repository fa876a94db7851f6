// Setting actions that the toolbar, the hot keys and the session bus call while the
// modes run, and what happens when the screen cannot be read.
#include "Engine.h"

#include "Constants.h"
#include "Kit.h"
#include "Panel.h"
#include "ScreenSource.h"
#include "Settings.h"
#include "Speaker.h"
#include "SubtitleWindow.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

// The check on m_lastShown runs when the timer fires, not here, so callers may clear that field
// before this call (setContent, cycleLang) or after it (stepSize). If it still held the old line,
// the preview would stay up.
void Engine::preview(const QString& text)
{
    m_subtitle->show(text);
    // Faded again unless live mode has sent a new line in the meantime.
    QTimer::singleShot(1200, this, [this] {
        if (m_lastShown.isEmpty())
            fadeOut(m_subtitle->panel());
    });
}

// Each mode compares a new read with one of these texts and skips it when similar. Emptying them
// lets text that is still on screen be translated again under the changed setting. Unlike
// resetReads, this leaves the settle timer, the parked line and the retry state alone.
void Engine::clearLastReads()
{
    m_lastRead.clear();
    m_lastShown.clear();
    m_pinLast.clear();
    m_comicLast.clear();
}

void Engine::toggleSpeak()
{
    const bool on = !Settings::speak();
    Settings::setSpeak(on);
    // The setting only keeps later lines from being spoken; one already handed to the speaker has
    // to be stopped here.
    if (!on && m_speaker)
        m_speaker->stop();
    notifyState();
}

void Engine::stepSize()
{
    const bool stored = Settings::value(QStringLiteral("size")).isValid();
    const int count = static_cast<int>(fontSizes.size());
    // With no stored size the first press goes to index 3, so fontSizes needs at least four
    // entries. Otherwise it steps by one and wraps: with five sizes, index 4 gives 0. Adding count
    // keeps a negative index in range: -3 gives -2, then 3.
    const int next = stored ? ((Settings::sizeIndex() + 1) % count + count) % count : 3;
    Settings::setSizeIndex(next);
    preview(QStringLiteral("ขนาดตัวอักษร ") + QString::number(static_cast<int>(fontSizes[static_cast<size_t>(next)])));
    m_lastShown.clear();
    notifyState();
}

// A request reads the language when it starts, so one already in flight still finishes in the old
// language.
void Engine::setLang(const QString& code)
{
    Settings::setLang(code);
    clearLastReads();
    notifyState();
}

void Engine::setContent(const QString& code)
{
    Settings::setContent(code);
    clearLastReads();
    notifyState();
    // Live mode draws in the same window, so a preview would replace the line being shown.
    if (!subtitleOn)
        preview(QStringLiteral("ประเภท: ") + nameForCode(contentTypes, code));
}

void Engine::cycleLang()
{
    const QString current = Settings::lang();
    // A stored code that is not in the list counts as position 0, so the next language is the one
    // at index 1.
    qsizetype pos = 0;
    for (qsizetype i = 0; i < languages.size(); ++i) {
        if (languages.at(i).code == current) {
            pos = i;
            break;
        }
    }
    const CodeName& next = languages.at((pos + 1) % languages.size());
    setLang(next.code);
    preview(QStringLiteral("ภาษาในเกม: ") + next.name);
}

void Engine::relaunch()
{
    // A detached shell outlives us and starts the new instance a second after we quit.
    const QString exe = QCoreApplication::applicationFilePath();
    // The path travels as a separate argument and is quoted as $0, so spaces in it neither split
    // it nor need escaping.
    QProcess::startDetached(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 1; exec \"$0\""), exe});
    if (beforeRelaunch)
        beforeRelaunch();
    QCoreApplication::quit();
}

QStringList Engine::permissionTexts()
{
    const QString restart = QStringLiteral("เปิดโปรแกรมใหม่");
    // showPermissionAlert picks these by position: 0 is the headline, 1 to 3 the paragraphs, 4 and
    // 5 the buttons. A new entry in between would shift them.
    return {
        QStringLiteral("ต้องอนุญาตให้อ่านหน้าจอก่อน"),
        QStringLiteral("เข้าสู่ระบบด้วยเซสชัน X11 (Xorg) หรือใช้เดสก์ท็อป Wayland ที่เปิด XWayland ไว้ "
                       "แล้วเปิดเกมหรือโปรแกรมเล่นวิดีโอแบบ X11 เพื่อให้ Sabrevane อ่านหน้าจอได้"),
        QStringLiteral("ถ้าตั้งค่าไว้แล้วแต่ยังเตือน ให้ตรวจว่า DISPLAY ชี้ไปที่จอที่ใช้อยู่ แล้วกด \"") + restart
            + QStringLiteral("\" (Sabrevane จะเชื่อมต่อจอใหม่)"),
        QStringLiteral("ตั้งค่าแล้ว ต้องกด \"") + restart + QStringLiteral("\" ถึงจะมีผล"),
        restart,
        QStringLiteral("ปิด"),
    };
}

void Engine::permissionProblem()
{
    // With no captureAllowed callback set, every failed capture counts as a permission problem.
    if (captureAllowed && captureAllowed())
        return; // the capture failed for another reason
    // Ticks can fail again and again, so the alert appears once, until a successful askAgain
    // clears the flag.
    if (m_warnedPermission)
        return;
    m_warnedPermission = true;
    stopSubtitle();
    stopPin();
    stopComic();
    showPermissionAlert();
}

void Engine::showPermissionAlert()
{
    Q_EMIT permissionAlert();
    // Where the desktop asks the user for the screen, its answer is what to explain, and
    // asking again is the remedy.
    const AccessProblem access = m_screens.accessProblem();
    if (!access.isEmpty()) {
        auto* box = new QMessageBox;
        // open() returns at once, so the box must outlive this function and delete itself when
        // closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setIcon(QMessageBox::Warning);
        box->setWindowTitle(QStringLiteral("Sabrevane"));
        box->setText(QStringLiteral("ต้องอนุญาตให้อ่านหน้าจอก่อน"));
        box->setInformativeText(access.message);
        QPushButton* ask = box->addButton(QStringLiteral("ขอสิทธิ์แชร์หน้าจอใหม่"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("ปิด"), QMessageBox::RejectRole);
        box->setDefaultButton(ask);
        connect(box, &QMessageBox::buttonClicked, this, [this, ask](QAbstractButton* clicked) {
            // askAgain runs only for the ask button. Success re-arms the warning but restarts no
            // mode; permissionProblem stopped them all.
            if (clicked == ask && m_screens.askAgain())
                m_warnedPermission = false;
        });
        box->open();
        box->raise();
        return;
    }
    const QStringList t = permissionTexts();
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Sabrevane"));
    box->setText(t.at(0));
    box->setInformativeText(t.at(1) + QStringLiteral("\n\n") + t.at(2) + QStringLiteral("\n\n") + t.at(3));
    // No desktop settings page can grant X11 access, so there is no settings button.
    QPushButton* restart = box->addButton(t.at(4), QMessageBox::AcceptRole);
    box->addButton(t.at(5), QMessageBox::RejectRole);
    box->setDefaultButton(restart);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QMessageBox::buttonClicked, this, [this, restart](QAbstractButton* clicked) {
        if (clicked == restart)
            relaunch();
    });
    box->open();
    box->raise();
    box->activateWindow();
}
