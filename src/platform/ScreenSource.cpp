#include "ScreenSource.h"

namespace {
ScreenSource* g_shared = nullptr;
}

double ScreenSource::primaryHeight() const
{
    const QList<Screen> all = screens();
    for (const Screen& s : all) {
        if (s.primary)
            return s.frame.height();
    }
    return all.isEmpty() ? 0.0 : all.first().frame.height();
}

ScreenSource* ScreenSource::shared() { return g_shared; }
void ScreenSource::setShared(ScreenSource* source) { g_shared = source; }
