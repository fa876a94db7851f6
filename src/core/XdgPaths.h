#pragma once

#include <QString>

// An XDG base directory: the variable when it holds an absolute path, else the
// fallback under the home folder (e.g. ".local/state").
QString xdgHome(const char* variable, const QString& fallbackUnderHome);
