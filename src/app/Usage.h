#pragma once

#include <QString>

// What "--help" prints: the runs, the demo switches, the files used and the session-bus
// actions, in Thai with English beside it.
QString usageText();

// What "--version" prints: the program name and its version, one line.
QString versionText();
