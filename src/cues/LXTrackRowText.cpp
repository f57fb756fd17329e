/*
 * Turns heard tracks into short row texts and yes/no answers, keeping no state: the caller passes
 * `now`, so a row's age and its active mark agree when both get the same one.
 */
#include "cues/LXTrackRowText.h"

#include "cues/LiveLXTracks.h"

namespace corvallet::LXTrackRowText {

QString sourceBadge(CueSource source)
{
    switch (source) {
    case CueSource::grandMA3: return QStringLiteral("MA3");
    case CueSource::grandMA2: return QStringLiteral("MA2");
    case CueSource::eos: return QStringLiteral("EOS");
    default: return QStringLiteral("LX");
    }
}

qint64 ageSeconds(const QDateTime& lastCueAt, const QDateTime& now)
{
    const qint64 ms = lastCueAt.msecsTo(now);
    return ms <= 0 ? 0 : ms / 1000;
}

QString ageText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    if (seconds < 60)
        return QStringLiteral("%1s ago").arg(seconds);
    // Units round down: 3599 reads "59m ago", 7199 "1h ago", and with nothing above hours 90000
    // reads "25h ago".
    if (seconds < 3600)
        return QStringLiteral("%1m ago").arg(seconds / 60);
    return QStringLiteral("%1h ago").arg(seconds / 3600);
}

bool isActive(const LXTrackInfo& track, const QDateTime& now)
{
    // The date may be unset, so it is tested first; at exactly 60000 ms the track stops being
    // active, just as ageText turns to "1m ago".
    return track.lastCueAt && track.lastCueAt->msecsTo(now) < 60000;
}

QString countsText(const LXTrackInfo& track)
{
    // Without a cue number the label is not shown either, only the count.
    if (!track.lastCueNumber) {
        if (track.count < 1)
            return QStringLiteral("nothing heard yet");
        return QStringLiteral("%1 cues recorded").arg(track.count);
    }
    // Six significant digits, locale-free: 1234567 reads "1.23457e+06".
    QString text = QStringLiteral("Cue ") + QString::number(*track.lastCueNumber, 'g', 6);
    if (!track.lastCueLabel.isEmpty())
        text += QStringLiteral(", ") + track.lastCueLabel;
    return text;
}

QString busiestSummary(const QList<LXTrackInfo>& tracks)
{
    if (const auto busiest = LiveLXTracks::busiest(tracks))
        return QStringLiteral("busiest, ") + busiest->displayName();
    return QStringLiteral("busiest list");
}

bool canForget(const LXTrackInfo& track)
{
    // A last-cue time or a live cue keeps the track even while its count is 0.
    return track.count == 0 && !track.lastCueAt && track.liveCueCount == 0;
}

}  // namespace corvallet::LXTrackRowText
