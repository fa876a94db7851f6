/*
 * Opens the shared subtitle screen with two sample lines for --subdemo, and turns it fullscreen
 * when --full is given too; --full alone does nothing.
 */
#include "DemoSwitches.h"

#include "SubtitleScreen.h"

#include <QPointer>
#include <QTimer>

namespace {

void subtitleScreenDemo(bool full)
{
    SubtitleScreen* screen = SubtitleScreen::shared();
    screen->open();
    screen->show(QStringLiteral("ก้มหน้าไว้แล้วขับไป คืนนี้ตำรวจเต็มเมือง"),
        QStringLiteral("Keep your head down and drive. Cops are everywhere tonight."), false);
    screen->show(QStringLiteral("เที่ยงคืนเราบุกธนาคาร รอบนี้ห้ามพลาด"),
        QStringLiteral("We hit the bank at midnight. No mistakes this time."), false);
    if (full) {
        QPointer<SubtitleScreen> guard(screen);
        // The call waits 500 ms and needs a running event loop. With the screen as context, Qt
        // drops it if the screen is destroyed first.
        QTimer::singleShot(500, screen, [guard] {
            if (guard)
                guard->fullscreen();
        });
    }
}

} // namespace

bool runDemoSwitches(const QStringList& args)
{
    // The interface demo comes first and is shown by the toolbar's owner; with it present
    // no other demo runs.
    if (args.contains(QStringLiteral("--uidemo")))
        return false;
    if (args.contains(QStringLiteral("--subdemo"))) {
        subtitleScreenDemo(args.contains(QStringLiteral("--full")));
        return true;
    }
    return false;
}
