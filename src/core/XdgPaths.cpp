/*
 * Resolves a base directory from the environment afresh on each call.
 */
#include "XdgPaths.h"

#include <QDir>

QString xdgHome(const char* variable, const QString& fallbackUnderHome)
{
    const QString xdg = qEnvironmentVariable(variable);
    // A relative value would depend on the working directory.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}
