#include "TestScreenSource.h"

Screen& TestScreenSource::add(const QString& name, const QRectF& flippedFrame, double scale, bool primary)
{
    if (primary) {
        for (Screen& s : m_screens)
            s.primary = false;
    }
    Screen s;
    s.name = name;
    s.id = displayIDForName(name);
    s.frame = flippedFrame;
    s.scale = scale;
    s.primary = primary || m_screens.isEmpty();
    m_screens.append(s);
    return m_screens.last();
}
