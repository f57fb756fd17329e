/*
 * Turns each wheel event into a scroll sample plus the two modifier flags. The reader remembers
 * between events whether momentum is running, so one instance has to see a stream's events in
 * order.
 */
#include "ui/timeline/ScrollSampleReader.h"

#include <QGuiApplication>
#include <QWheelEvent>

namespace corvallet {

ScrollSampleReader::ScrollSampleReader(bool undoAltTransposition) : m_undoAlt(undoAltTransposition) {}

ScrollSampleReader::ScrollSampleReader()
    : m_undoAlt(QGuiApplication::platformName() == QLatin1String("xcb"))
{
}

WheelReading ScrollSampleReader::read(const QWheelEvent& event)
{
    WheelReading r;
    const Qt::KeyboardModifiers mods = event.modifiers();
    r.command = mods.testFlag(Qt::ControlModifier);
    r.option = mods.testFlag(Qt::AltModifier);
    r.sample.shift = mods.testFlag(Qt::ShiftModifier);

    const QPoint pixels = event.pixelDelta();
    // A null pixel delta selects the angle delta, so an angle of 240 becomes 2 lines with precise
    // left false.
    r.sample.precise = !pixels.isNull();
    if (r.sample.precise) {
        r.sample.dx = pixels.x();
        r.sample.dy = pixels.y();
    } else {
        // One notch of a wheel is 120; the design counts it as one line.
        r.sample.dx = event.angleDelta().x() / 120.0;
        r.sample.dy = event.angleDelta().y() / 120.0;
    }
    // Swaps after either branch, so pixel and notch deltas are both turned back. The option flag
    // stays set for the caller.
    if (m_undoAlt && r.option)
        std::swap(r.sample.dx, r.sample.dy);

    switch (event.phase()) {
    case Qt::NoScrollPhase:
        r.sample.phase = ScrollPhase::none;
        m_inMomentum = false;
        break;
    case Qt::ScrollBegin:
        r.sample.phase = ScrollPhase::began;
        m_inMomentum = false;
        break;
    case Qt::ScrollUpdate:
        r.sample.phase = ScrollPhase::changed;
        break;
    case Qt::ScrollMomentum:
        r.sample.phase = ScrollPhase::none;
        r.sample.inMomentum = true;
        m_inMomentum = true;
        break;
    case Qt::ScrollEnd:
        // Begin, update, end gives phase ended; begin, momentum, end gives phase none with
        // momentumEnded set. Clearing the flag keeps the next gesture's end from being read as
        // momentum.
        if (m_inMomentum) {
            r.sample.phase = ScrollPhase::none;
            r.sample.inMomentum = true;
            r.sample.momentumEnded = true;
            m_inMomentum = false;
        } else {
            r.sample.phase = ScrollPhase::ended;
        }
        break;
    }
    return r;
}

}  // namespace corvallet
