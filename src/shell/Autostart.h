#pragma once

#include <QString>

// "Start with the desktop session": an XDG autostart entry for this program,
// $XDG_CONFIG_HOME/autostart/sabrevane.desktop, that desktops run at log-in.
class Autostart {
public:
    // `program` is the executable the entry starts (the running one in production).
    explicit Autostart(QString program);

    // The entry's file, under the configuration folder of the moment.
    static QString entryPath();

    // True when the entry is there and not switched off by the desktop (Hidden=true, or
    // X-GNOME-Autostart-enabled=false from a session-settings tool).
    bool isEnabled() const;
    // Writes or removes the entry; false, with the reason in `error`, when that failed.
    bool setEnabled(bool on, QString* error = nullptr) const;

    // The Exec line for `program`, quoted as the desktop entry format asks.
    static QString execLine(const QString& program);

private:
    QString m_program;
};
