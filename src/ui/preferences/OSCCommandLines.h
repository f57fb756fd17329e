#pragma once

#include "osc/OSCCommandEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// The texts the command reference copies: the row text of a command, its OSC
// address line and its grandMA3 macro line with the user's values, plus the
// filter and the choice of answers a fill-in form starts with.
class OSCCommandLines {
public:
    // The two copy formats; any stored text other than "ma3" is the address format.
    static bool isMacroFormat(const QString& copyFormat) { return copyFormat == QLatin1String("ma3"); }

    // The groups of the catalogue, in the order they first occur.
    static QStringList groups(const QList<OSCCommandEntry>& catalogue);
    // True when `search` is empty or, lower-cased, is contained in the lower-cased
    // address, argument note, summary or group. The search is not trimmed.
    static bool matches(const OSCCommandEntry& entry, const QString& search);

    // The row text: the address as written, or the quick macro line with example values.
    static QString copyText(const OSCCommandEntry& entry, const QString& copyFormat, qint64 ma3Line);
    // The type letter and example value a quick macro line carries, e.g. "i,1", "s,text"; may be empty.
    static QString ma3ExampleArguments(const QString& note);

    // The address with its placeholders replaced by the (trimmed) answers of the address parameters.
    static QString filledAddress(const OSCCommandEntry& entry, const QStringList& answers);
    static QString oscLine(const OSCCommandEntry& entry, const QStringList& answers);
    static QString ma3Line(const OSCCommandEntry& entry, qint64 lineNumber, const QStringList& answers);

    // One message (or none) per parameter for `answers`; a missing answer gets "Type something.".
    static QList<std::optional<QString>> messages(const QList<OSCParameter>& parameters, const QStringList& answers,
                                                  bool forMacroLine);
    // The answers a form starts with: the remembered list when it has one answer per
    // parameter, each remembered answer kept only while still acceptable, else the
    // parameter's default.
    static QStringList startingAnswers(const QList<OSCParameter>& parameters, const QStringList& remembered);
    static QString defaultAnswer(const OSCParameter& parameter);
};

}  // namespace corvallet
