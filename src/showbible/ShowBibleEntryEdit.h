#pragma once

#include "model/ShowBibleEntry.h"

#include <QString>

namespace corvallet {

// The bible entry editor's two conversions between an entry and its fields.
class ShowBibleEntryEdit {
public:
    // The cue field's text for an entry: its cue number in "%g" form (at most
    // six significant digits, written locale-free: 12.5, 3, 1.23457e+06), or
    // empty without one.
    static QString cueText(const ShowBibleEntry& entry);

    // The entry as the fields now say: title and body exactly as typed; the
    // cue number read whole from the trimmed cue text in the C locale, none
    // for anything else (empty, "12,5", "Q12", hex, "nan", "inf", 1e400), so
    // no NaN or infinity ever reaches the sort, a label or the JSON.
    static ShowBibleEntry edited(const ShowBibleEntry& entry, const QString& title, const QString& body,
                                 const QString& cueText);
};

}  // namespace corvallet
