/*
 * Works out what one cue row shows from its cue, the playhead and the host's fire targets. The
 * functions are static and keep no state between calls. Those that measure a cue's run ask hasRun
 * first, because it makes sure that the end exists, is finite and lies after the start, so their
 * divisions never meet a zero length. The cue's source then decides which bar, tint or button
 * applies.
 */
#include "cues/CueListRowModel.h"

#include "cues/CueListDisplay.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

bool CueListRowModel::sameRow(const Inputs& a, const Inputs& b)
{
    // The cue is compared by the fields named here, not as a whole, so a newly drawn field must
    // join this list or its change will not redraw the row.
    return a.isActive == b.isActive && a.currentTime == b.currentTime && a.qlabProgress == b.qlabProgress
        && a.isFollowingShow == b.isFollowingShow && a.cue.id == b.cue.id
        && a.cue.videoTimestamp == b.cue.videoTimestamp && a.cue.endVideoTimestamp == b.cue.endVideoTimestamp
        && a.cue.cleanLabel() == b.cue.cleanLabel() && a.cue.source == b.cue.source && a.trackName == b.trackName
        && a.sectionName == b.sectionName;
}

QString CueListRowModel::durationText(double wholeSeconds)
{
    // A million hours: beyond it the value comes from broken timestamps, not a show.
    if (!std::isfinite(wholeSeconds) || wholeSeconds < 0 || wholeSeconds > 3.6e9)
        return QStringLiteral("--");
    const qint64 n = qint64(wholeSeconds);
    if (n < 60)
        return QString::number(n) + QLatin1Char('s');
    // 187 gives 187 / 60 = 3 and 187 % 60 = 7, padded to two digits: 3:07. Minutes are not carried
    // into hours.
    return QString::number(n / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(n % 60, 2, 10, QLatin1Char('0'));
}

bool CueListRowModel::hasRun(const CueEvent& cue)
{
    return cue.endVideoTimestamp && std::isfinite(*cue.endVideoTimestamp) && std::isfinite(cue.videoTimestamp)
        && *cue.endVideoTimestamp > cue.videoTimestamp;
}

double CueListRowModel::totalSeconds(const CueEvent& cue)
{
    if (!hasRun(cue))
        return 0;
    return std::round(*cue.endVideoTimestamp - cue.videoTimestamp);
}

double CueListRowModel::elapsedSeconds(const CueEvent& cue, double playhead)
{
    if (!hasRun(cue) || !std::isfinite(playhead))
        return 0;
    const double total = *cue.endVideoTimestamp - cue.videoTimestamp;
    // For a cue from 10 to 14 s, a playhead at 8 gives 0, at 12.7 gives 2 and at 20 gives 4.
    return std::floor(std::max(0.0, std::min(playhead - cue.videoTimestamp, total)));
}

double CueListRowModel::clampedProgress(double value)
{
    // Tested first because std::clamp hands a NaN back unchanged. An infinite value also becomes
    // 0, not 1.
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

double CueListRowModel::runProgress(const CueEvent& cue, double playhead)
{
    if (!hasRun(cue))
        return 0;
    return clampedProgress((playhead - cue.videoTimestamp) / (*cue.endVideoTimestamp - cue.videoTimestamp));
}

bool CueListRowModel::showsRunProgress(const Inputs& row)
{
    switch (row.cue.source) {
    case CueSource::eos:
    case CueSource::qlab:
    case CueSource::millumin:
    case CueSource::pixera:
    case CueSource::disguise:
    case CueSource::mediaServer:
    case CueSource::psn:
        break;
    default:
        return false;
    }
    return row.isActive && !row.qlabProgress && hasRun(row.cue);
}

bool CueListRowModel::showsShimmer(const Inputs& row)
{
    if (row.cue.source != CueSource::eos || !row.isActive || !hasRun(row.cue))
        return false;
    const double p = (row.currentTime - row.cue.videoTimestamp) / (*row.cue.endVideoTimestamp - row.cue.videoTimestamp);
    // Both ends are excluded: a cue from 10 to 14 s shimmers at 12 (0.5) but not at 10 (0) or 14
    // (1).
    return std::isfinite(p) && p > 0 && p < 1;
}

QString CueListRowModel::qlabNumberText(const CueEvent& cue)
{
    const QString number = QStringLiteral("Q") + cue.numberText();
    if (cue.qlabInstanceLabel)
        return *cue.qlabInstanceLabel + QLatin1Char(' ') + number;
    return number;
}

QString CueListRowModel::qlabNameText(const CueEvent& cue)
{
    const QString clean = cue.cleanLabel();
    return clean.isEmpty() ? cue.listTitle() : clean;
}

QList<CueListRowModel::Button> CueListRowModel::buttons(CueSource source, const FireTargets& targets)
{
    QList<Button> out;
    // Pixera and disguise cues keep the console button beside their own, so a disguise cue with
    // both targets gives console, disguise, jump.
    if (targets.console && source != CueSource::qlab && source != CueSource::millumin)
        out.append(Button::console);
    if (targets.qlab && source == CueSource::qlab)
        out.append(Button::qlab);
    if (targets.millumin && source == CueSource::millumin)
        out.append(Button::millumin);
    if (targets.pixera && source == CueSource::pixera)
        out.append(Button::pixera);
    if (targets.disguise && source == CueSource::disguise)
        out.append(Button::disguise);
    out.append(Button::jump);
    return out;
}

bool CueListRowModel::hasFireTarget(CueSource source, const FireTargets& targets)
{
    // Stricter than buttons(): a disguise cue with only the console target gets a console button
    // there but false here.
    switch (source) {
    case CueSource::qlab:
        return targets.qlab;
    case CueSource::millumin:
        return targets.millumin;
    case CueSource::pixera:
        return targets.pixera;
    case CueSource::disguise:
        return targets.disguise;
    default:
        return targets.console;
    }
}

bool CueListRowModel::isFresh(const CueEvent& cue, const QDateTime& now)
{
    // msecsTo returns 0 for an invalid time, which would otherwise read as a cue captured just
    // now.
    if (!cue.wallClockTime.isValid() || !now.isValid())
        return false;
    const qint64 ageMs = cue.wallClockTime.msecsTo(now);
    return ageMs < 1500 && ageMs > -500;
}

QString CueListRowModel::tooltip(const CueEvent& cue)
{
    return QStringLiteral("Click to jump to this cue (LTC %1)").arg(cue.ltcTimecode);
}

}  // namespace corvallet
