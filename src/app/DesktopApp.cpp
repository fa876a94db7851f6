#include "DesktopApp.h"

#include "Clock.h"
#include "EspeakSynth.h"
#include "KeyStore.h"
#include "Kit.h"
#include "SubtitleWindow.h"

#include <QTimer>

namespace {

bool isDemo(const QStringList& args)
{
    return args.contains(QStringLiteral("--uidemo")) || args.contains(QStringLiteral("--subdemo"))
        || args.contains(QStringLiteral("--settingsdemo")) || AppDelegate::camDemoPicture(args);
}

} // namespace

DesktopApp::DesktopApp(QStringList args)
    : m_args(std::move(args))
    , m_clock(Clock::system())
    , m_castToken(QStringLiteral("Sabrevane.screencast"), QStringLiteral("screencast.token"), QString())
    , m_platform(loadPlatform(PlatformOptions{
          .loadRestoreToken = [this] { return m_castToken.read(); },
          .saveRestoreToken = [this](const QString& token) { m_castToken.save(token); },
      }))
    , m_capturer(*m_platform.screens, m_clock)
    , m_speaker(std::make_unique<EspeakSynth>())
    , m_subScreen(*m_platform.screens, m_clock)
    , m_camera(&m_cameraDevices)
    , m_engine(Engine::Services{
          .translator = m_translator,
          .capturer = m_capturer,
          .recognizer = m_recognizer,
          .screens = *m_platform.screens,
          .windows = *m_platform.windows,
          .clock = m_clock,
          .speaker = &m_speaker,
          .subScreen = &m_subScreen,
      })
    , m_cameraWindow(m_camera, m_recognizer, m_engine, *m_platform.windows)
    , m_translatorSettings(m_translator, KeyStore::gemini(), KeyStore::openai(), *m_platform.windows)
    , m_bus(m_engine)
    // The bindings are read now, so every label that names a key is right from the
    // start; they are registered at launch.
    , m_hotKeys(*m_platform.hotKeys, HotKeys::defaultEntries(m_engine))
    , m_toolbar(m_engine, *m_platform.screens, *m_platform.windows, &m_subScreen, m_hotKeys)
    , m_delegate(m_args, m_engine, m_capturer, m_toolbar, m_hotKeys, &m_cameraWindow)
{
    m_camera.connectEngine(m_engine);
    m_engine.onStateChange = [this] { m_toolbar.refresh(); };
    m_toolbar.openCamera = [this] { m_delegate.openCamera(); };
    m_engine.captureAllowed = [this] { return m_capturer.hasScreenRecordingPermission(); };
    // The subtitle screen takes over from the bottom overlay while it is open, and its
    // opening and closing is a change of state the toolbar shows.
    m_subScreen.fadeOverlay = [this] { fadeOut(m_engine.subtitle().panel()); };
    m_subScreen.onStateChange = [this] {
        if (m_engine.onStateChange)
            m_engine.onStateChange();
    };
    m_bus.onActivate = [this] { m_delegate.showToolbar(); };
    // Consent given or refused, a cast that ended: the toolbar says what it means.
    m_platform.screens->onAccessChanged = [this] { m_toolbar.refresh(); };
    m_delegate.translatorSettings = [this] { m_translatorSettings.show(); };
    m_toolbar.translatorSettings = [this] { m_translatorSettings.show(); };
    // An engine or preview choice made in the settings is a change of state the toolbar
    // shows.
    m_translatorSettings.onChange = [this] {
        if (m_engine.onStateChange)
            m_engine.onStateChange();
    };
}

DesktopApp::~DesktopApp() = default;

bool DesktopApp::start()
{
    // One instance per session: a plain start while another runs hands over to it. Demo
    // switches always run on their own.
    if (!isDemo(m_args)) {
        if (m_bus.claim() == BusService::Claim::TakenByOther) {
            BusService::activateRunningInstance();
            return false;
        }
        m_engine.beforeRelaunch = [this] { m_bus.release(); };
    }
    QTimer::singleShot(0, &m_delegate, &AppDelegate::applicationDidFinishLaunching);
    return true;
}
