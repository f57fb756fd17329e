#pragma once

#include "osc/OSCParameter.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// One command of the built-in remote-control reference: its address (a part
// in angle brackets is a placeholder the user fills in), a note of its OSC
// arguments, a one-line description and its group.
struct OSCCommandEntry {
    QUuid id;  // fresh per run
    QString address;
    QString args;
    QString summary;
    QString group;
    bool addressTakesValue = false;

    bool operator==(const OSCCommandEntry&) const = default;

    // The 63 entries, grouped, made once.
    static const QList<OSCCommandEntry>& catalogue();

    // The values to ask for before copying: one per address placeholder, then
    // one per accepted argument of the note; ids run 0, 1, 2 ...
    static QList<OSCParameter> parameters(const OSCCommandEntry& entry);
    // The accepted (type part, name part) pairs of the argument note.
    static QList<QPair<QString, QString>> argumentSpecs(const OSCCommandEntry& entry);
    static std::optional<QPair<QString, QString>> parseArgumentSpec(const QString& segment);
};

}  // namespace corvallet
