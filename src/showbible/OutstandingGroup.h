#pragma once

#include "cloudnotes/NotesCloudNoteCodec.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// The carried-over notes of one recording, as the show bible lists them under
// one header: the notes sorted by when they were taken.
struct OutstandingGroup {
    std::optional<QDateTime> date;
    QString label;
    QList<OutstandingBibleNote> notes;

    // The date's seconds since 1970 rounded half away from zero, as a decimal
    // integer; "none" without a date. A date whose seconds do not fit a signed
    // 64-bit number reads as no date, so it can never share a key with a real
    // second.
    QString id() const { return keyFor(date); }
    static QString keyFor(const std::optional<QDateTime>& date);
    static std::optional<qint64> roundedEpochSeconds(const QDateTime& date);

    bool operator==(const OutstandingGroup& other) const
    {
        return date == other.date && label == other.label && notes == other.notes;
    }
};

}  // namespace corvallet
