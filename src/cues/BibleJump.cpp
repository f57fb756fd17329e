/*
 * Picks the recording whose date lies closest to a given one, in a single pass that keeps the best
 * so far, and turns typed text into a cue number by trimming it before a strict parse.
 */
#include "cues/BibleJump.h"

#include "foundation/NumberText.h"

#include <cmath>

namespace corvallet {

namespace BibleJump {

std::optional<QString> bestCandidate(const std::optional<QDateTime>& date, const QList<Candidate>& candidates,
                                     double tolerance)
{
    if (!date || !date->isValid())
        return std::nullopt;
    std::optional<QString> chosen;
    double chosenDistance = 0;
    for (const Candidate& candidate : candidates) {
        if (!candidate.recordingDate.isValid())
            continue;
        // msecsTo is signed, so fabs makes a recording 1500 ms before the date and one 1500 ms
        // after it both 1.5 seconds away.
        const double distance = std::fabs(double(date->msecsTo(candidate.recordingDate)) / 1000.0);
        // Written as a negated comparison so that a NaN tolerance rejects the candidate instead of
        // letting it through.
        if (!(distance <= tolerance))
            continue;
        if (!chosen || distance < chosenDistance) {
            chosen = candidate.url;
            chosenDistance = distance;
        }
    }
    return chosen;
}

}  // namespace BibleJump

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

}  // namespace

std::optional<double> bibleCueNumberFromText(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    const QStringView rest = text.mid(begin, end - begin);
    if (rest.isEmpty())
        return std::nullopt;
    return parseFiniteDouble(rest);
}

}  // namespace corvallet
