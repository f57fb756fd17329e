#pragma once

// Finding the recording on this machine in which a carried-over show bible
// note was taken, and reading the cue number typed for a bible entry.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvallet {

namespace BibleJump {

struct Candidate {
    QDateTime recordingDate;
    QString url;  // the recording's movie file on this machine
    bool operator==(const Candidate&) const = default;
};

// The candidate whose date lies nearest to `date`, within `tolerance` seconds
// (inclusive); of equal distances the first in the list. None for an absent
// date or when nothing lies within the tolerance.
std::optional<QString> bestCandidate(const std::optional<QDateTime>& date, const QList<Candidate>& candidates,
                                     double tolerance);

}  // namespace BibleJump

// The cue number typed in the show bible editor: blanks, tabs and other space
// separators trimmed at both ends, the rest read whole as a decimal number in
// the C locale. None for empty text, text starting with another white space
// (a line break), anything not wholly a number, and infinities or NaN.
std::optional<double> bibleCueNumberFromText(QStringView text);

}  // namespace corvallet
