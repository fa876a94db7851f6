#pragma once

#include <QStringList>

// The demo switches of the desktop start that show a window with sample content, so a
// window can be looked at from the command line. Returns whether one ran.
bool runDemoSwitches(const QStringList& args);
