#pragma once

#include <QDBusAbstractAdaptor>
#include <QObject>
#include <QString>

class Engine;

// The program's actions on the session bus, for desktops where global key grabs are
// impossible (Wayland) and for scripts and streaming tools:
//   name and interface org.sabrevane.Sabrevane, object /org/sabrevane/Sabrevane.
class BusService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.sabrevane.Sabrevane";
    static constexpr const char* kPath = "/org/sabrevane/Sabrevane";
    static constexpr const char* kInterface = "org.sabrevane.Sabrevane";

    enum class Claim { Owned, TakenByOther, NoBus };

    explicit BusService(Engine& engine, QObject* parent = nullptr);
    ~BusService() override;

    // Registers the object and asks for the name. TakenByOther means another instance
    // runs in this session.
    Claim claim();
    // Gives the name back (before a relaunch, so the new instance can take it).
    void release();

    // Calls Activate on the instance that owns the name; false when none answered.
    static bool activateRunningInstance();

    // What Activate does: show the toolbar, or the tray menu until a toolbar exists.
    std::function<void()> onActivate;

    Engine& engine() { return m_engine; }

private:
    Engine& m_engine;
    bool m_owned = false;
};

class BusAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.sabrevane.Sabrevane")
    Q_PROPERTY(bool SubtitleOn READ subtitleOn)
    Q_PROPERTY(QString CurrentText READ currentText)
public:
    explicit BusAdaptor(BusService* service);

    bool subtitleOn() const;
    QString currentText() const;

public Q_SLOTS:
    void ToggleSubtitle();
    void TranslateOnce();
    void TogglePin();
    void ToggleComic();
    void ToggleSpeak();
    void StepSize();
    void CycleLang();
    void Activate();

Q_SIGNALS:
    void Shown(const QString& th, const QString& en);

private:
    void propertyChanged(const QString& name, const QVariant& value);

    BusService* m_service;
    bool m_lastSubtitleOn = false;
};
