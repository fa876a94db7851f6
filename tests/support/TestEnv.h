#pragma once

#include <QString>

// Every test process runs with a private HOME and XDG folders under a temporary root,
// so no test ever reads or writes the user's settings, keys or logs.
namespace TestEnv {

// Creates the folders and points the environment at them. Called by the test main
// before the application object exists.
void setUp();
void tearDown();

QString root();
QString home();
QString configHome(); // XDG_CONFIG_HOME
QString dataHome(); // XDG_DATA_HOME
QString stateHome(); // XDG_STATE_HOME

// Forgets every stored setting (the file stays, empty).
void resetSettings();
// Replaces the settings file with hand-written INI text and makes the store reread it.
void writeSettingsFile(const QString& iniText);

// Directory of the build's executables (the program under test sits there).
QString binDir();

} // namespace TestEnv
