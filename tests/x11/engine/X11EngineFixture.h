#pragma once

// The engine on the real X server: real capture, recognizer and windows, with a translator
// that answers at once.
#include "Capturer.h"
#include "Clock.h"
#include "Engine.h"
#include "InstantTranslator.h"
#include "Recognizer.h"
#include "Settings.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "X11ScreenSource.h"
#include "X11WindowSystem.h"

#include <gtest/gtest.h>

#include <memory>

class X11EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEnv::resetSettings();
        Settings::setLang(QStringLiteral("en"));
        engine = std::make_unique<Engine>(Engine::Services{
            .translator = translator,
            .capturer = capturer,
            .recognizer = recognizer,
            .screens = screens,
            .windows = windows,
            .clock = Clock::system(),
        });
    }
    // Every mode off and every request and tick run out before the engine goes.
    void TearDown() override
    {
        engine->subtitleOn = false;
        engine->pinRect.reset();
        engine->comicRect.reset();
        EXPECT_TRUE(
            waitUntil([this] { return engine->inFlight() == 0 && !engine->pinBusy() && !engine->comicBusy(); }, 30000));
        engine.reset();
        TestEnv::resetSettings();
    }

    X11ScreenSource screens;
    X11WindowSystem windows;
    Capturer capturer{screens, Clock::system()};
    Recognizer recognizer;
    InstantTranslator translator;
    std::unique_ptr<Engine> engine;
};
