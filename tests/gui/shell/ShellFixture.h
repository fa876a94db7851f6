#pragma once

// The toolbar and the global keys over the test engine: virtual screens, scripted keys
// (TestHotKeys) and the pointer where the test puts it.
#include "../engine/EngineFixture.h"

#include "HotKeys.h"
#include "RegionSelector.h"
#include "SelectView.h"
#include "TestHotKeys.h"
#include "Toolbar.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

class ShellFixture : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // A desktop panel along the top takes 28 pixels of the screen.
        screens.all()[0].visibleFrame = QRectF(0, 0, 1920, 1052);
    }
    void TearDown() override
    {
        engine->onStateChange = nullptr;
        toolbar.reset();
        hotKeys.reset();
        EngineFixture::TearDown();
    }

    // Builds the keys (from the settings as they are now) and the toolbar; `started`
    // places and shows it.
    void makeToolbar(bool started = true, SubtitleScreen* screen = nullptr)
    {
        toolbar.reset();
        hotKeys = std::make_unique<HotKeys>(keys, HotKeys::defaultEntries(*engine));
        toolbar = std::make_unique<Toolbar>(*engine, screens, windows, screen, *hotKeys);
        toolbar->pointer = [this] { return pointerAt; };
        toolbar->quitApp = [this] { ++quits; };
        engine->onStateChange = [this] { toolbar->refresh(); };
        if (started)
            toolbar->start();
    }

    // Lets a running frame animation of the panel end.
    bool settled()
    {
        return waitUntil(
            [this] { return QRectF(toolbar->currentFrame()).toRect() == toolbar->targetFrame().toRect(); }, 3000);
    }

    // Whether a region selection is open; an open one is cancelled (Escape) and waited
    // out.
    bool selecting()
    {
        RegionSelector& selector = engine->regionSelector();
        if (!selector.active())
            return false;
        QTest::keyClick(selector.views().first(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !selector.active(); }, 3000));
        return true;
    }

    static QAction* find(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }
    static QStringList titles(QMenu* menu)
    {
        QStringList out;
        for (QAction* a : menu->actions())
            out.append(a->isSeparator() ? QStringLiteral("—") : a->text());
        return out;
    }
    static QStringList checked(QMenu* menu)
    {
        QStringList out;
        for (QAction* a : menu->actions()) {
            if (a->isChecked())
                out.append(a->text());
        }
        return out;
    }

    TestHotKeys keys;
    std::unique_ptr<HotKeys> hotKeys;
    std::unique_ptr<Toolbar> toolbar;
    QPoint pointerAt{5, 1075}; // far from the toolbar
    int quits = 0;
};
