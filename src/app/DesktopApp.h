#pragma once

#include "AppDelegate.h"
#include "BusService.h"
#include "CameraSource.h"
#include "CameraWindow.h"
#include "Capturer.h"
#include "Engine.h"
#include "HotKeys.h"
#include "KeyStore.h"
#include "Platform.h"
#include "QtCameraDevices.h"
#include "Recognizer.h"
#include "Speaker.h"
#include "SubtitleScreen.h"
#include "Toolbar.h"
#include "Translator.h"
#include "TranslatorSettings.h"

#include <QStringList>

class Clock;

// The desktop program's object graph: every long-lived service and window, built here
// in dependency order, handed to whoever needs it through constructors, and owned here
// (members are destroyed in the reverse order). Nothing below reaches for a global.
// Needs the application object; lives on the main thread.
class DesktopApp {
public:
    explicit DesktopApp(QStringList args);
    ~DesktopApp();
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    // Takes the session-bus name and schedules the launch sequence. False when another
    // instance already runs in this session: it was asked to show itself, and this
    // process should end.
    bool start();

    Engine& engine() { return m_engine; }
    CameraWindow& cameraWindow() { return m_cameraWindow; }

private:
    QStringList m_args;
    Clock& m_clock;
    // The screen cast's restore token: like a key, a private file in the data folder.
    KeyStore m_castToken;
    PlatformServices m_platform;
    Capturer m_capturer;
    Recognizer m_recognizer;
    // The translator belongs to the main thread: its network waits are co_awaits that
    // let other translations and the interface run meanwhile.
    Translator m_translator;
    Speaker m_speaker;
    SubtitleScreen m_subScreen;
    QtCameraDevices m_cameraDevices;
    CameraSource m_camera;
    Engine m_engine;
    CameraWindow m_cameraWindow;
    TranslatorSettings m_translatorSettings;
    BusService m_bus;
    HotKeys m_hotKeys;
    Toolbar m_toolbar;
    AppDelegate m_delegate;
};
