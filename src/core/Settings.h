#pragma once

#include "Screen.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <optional>

class QSettings;

// Every persisted user choice, one key each, read from and written to the settings
// file on every access (nothing is cached here, so a write from any thread is seen by
// the next read anywhere). The file is $XDG_CONFIG_HOME/sabrevane/sabrevane.conf.
class Settings {
public:
    static QString lang();
    static void setLang(const QString& v);

    static bool speak();
    static void setSpeak(bool v);

    static int sizeIndex();
    static void setSizeIndex(int v);

    static quint32 screenID();
    static void setScreenID(quint32 v);

    static double opacity();
    static void setOpacity(double v);

    // The watched subtitle band in flipped global coordinates; none when never chosen.
    static std::optional<QRectF> band();
    static void setBand(const std::optional<QRectF>& v);

    static QString source();
    static void setSource(const QString& v);

    // How the screen is read on a Wayland session: "auto" (the desktop portal), or "x11"
    // to keep reading through XWayland, which sees only X11 programs.
    static QString screenCapture();

    static std::optional<QString> cameraID();
    static void setCameraID(const std::optional<QString>& v);

    static QRectF camBox();
    static void setCamBox(const QRectF& v);

    static double subScale();
    static void setSubScale(double v);

    static bool subShowEN();
    static void setSubShowEN(bool v);

    static bool subOnTop();
    static void setSubOnTop(bool v);

    static bool quickPreview();
    static void setQuickPreview(bool v);

    static QString content();
    static void setContent(const QString& v);

    static QString engine();
    static void setEngine(const QString& v);

    // Hosts of the outside services; tests point them at loopback servers.
    static QString hostMain();
    static void setHostMain(const QString& v);
    static QString hostBackup();
    static void setHostBackup(const QString& v);
    static QString hostGemini();
    static void setHostGemini(const QString& v);
    static QString baseOpenAI();
    static void setBaseOpenAI(const QString& v);

    static QRectF defaultCamBox() { return {0.05, 0.04, 0.9, 0.3}; }
    static double fontSize();

    // The screen the overlays and the default band belong to: the one whose display
    // number is screenID(), else the primary screen, else the first. None only when
    // there are no screens at all.
    static std::optional<Screen> targetScreen(const QList<Screen>& screens);
    static quint32 displayID(const Screen& screen) { return screen.id; }

    // "{{x, y}, {w, h}}", each number the shortest text that reads back the same double.
    static QString rectToString(const QRectF& r);
    // Reads the four numbers in order; missing or unreadable ones count as 0.
    static QRectF rectFromString(const QString& text);

    // Keys owned by other parts of the program (window frames, toolbar position).
    static QVariant value(const QString& key);
    static void setValue(const QString& key, const QVariant& v);
    static void remove(const QString& key);

    // Reloads what another process wrote and writes pending changes.
    static void sync();
    static QString filePath();

private:
    static QSettings& store();
};
