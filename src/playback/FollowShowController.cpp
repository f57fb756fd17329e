/*
 * Fires a recording's cues at live show equipment while the take plays. Each tick is compared with
 * the one before: a changed seek token re-sends the state of the show at the new position,
 * otherwise the cues passed since then are fired one by one. Both paths ask the output gate before
 * anything is sent and report through the toast signal. The last tick's time and seek token are
 * shared by the tick and the enable step, which is why enabling sets both before it chases. Device
 * calls are injected functions, and an absent one counts as a failed send.
 */
#include "playback/FollowShowController.h"

#include "foundation/DialogTracker.h"
#include "log/AppLog.h"
#include "log/OutputAuditLog.h"
#include "model/CueKinds.h"
#include "model/CueSourceDescriptor.h"
#include "model/LXTrackKey.h"
#include "model/RecordText.h"
#include "playback/PlayerManager.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <numeric>

namespace corvallet {

namespace {

const QString kFollowShowSeparator = QStringLiteral(" \u00B7 ");

// The QLab title of a toast: the label, else the list title ("Unnamed Cue",
// "QLab 12").
QString followShowQLabTitle(const CueEvent& cue)
{
    const QString label = cue.cleanLabel();
    return label.isEmpty() ? cue.listTitle() : label;
}

// Two absent URLs count as the same recording, one absent URL does not. Local files are compared
// by path alone, other addresses as whole URLs.
bool followShowSamePath(const std::optional<QUrl>& a, const std::optional<QUrl>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->toLocalFile() == b->toLocalFile() && a->isLocalFile() == b->isLocalFile()
           && (a->isLocalFile() || *a == *b);
}

}  // namespace

FollowShowController::Player FollowShowController::Player::of(const PlayerManager& player)
{
    // The closures hold a bare pointer, so the PlayerManager must outlive every copy of the
    // returned Player.
    const PlayerManager* p = &player;
    return Player{[p] { return p->isPlaying(); }, [p] { return p->currentTime(); }, [p] { return p->seekToken(); }};
}

FollowShowController::FollowShowController(Player player, Inputs inputs, FollowShowTargets targets, QObject* parent)
    : QObject(parent), m_player(std::move(player)), m_inputs(std::move(inputs)), m_targets(std::move(targets))
{
}

void FollowShowController::setTargets(FollowShowTargets targets)
{
    m_targets = std::move(targets);
}

void FollowShowController::setOutputBlockReason(std::function<std::optional<QString>()> reason)
{
    m_inputs.outputBlockReason = std::move(reason);
}

void FollowShowController::setQLabViewOnly(std::function<bool()> viewOnly)
{
    m_inputs.qlabViewOnly = std::move(viewOnly);
}

QList<CueEvent> FollowShowController::cues() const
{
    // Without a cue source the list is empty, so ticks and chases find nothing to fire.
    return m_inputs.cues ? m_inputs.cues() : QList<CueEvent>();
}

OutputAuditLog& FollowShowController::audit() const
{
    return m_inputs.audit ? *m_inputs.audit : OutputAuditLog::shared();
}

// --- the switch ---

void FollowShowController::setFollowShowEnabled(bool on)
{
    // The early return means the signal stands for a real change; calling this again with the same
    // value is harmless to listeners.
    if (on == m_followShowEnabled)
        return;
    m_followShowEnabled = on;
    emit followShowEnabledChanged();
}

void FollowShowController::setShowFollowWarning(bool shown)
{
    if (shown == m_showFollowWarning)
        return;
    m_showFollowWarning = shown;
    // The tracker hears of each change exactly once, because repeated values have already returned
    // above.
    DialogTracker::shared().track(QString::fromLatin1(kAlertName), shown);
    emit showFollowWarningChanged();
}

void FollowShowController::toggleFollowShow()
{
    if (m_followShowEnabled) {
        disableFollowShow();
        return;
    }
    // Missing QLab rights bring the alert back even after the operator chose not to be warned
    // again. In this branch nothing is enabled yet; that waits for the alert's answer.
    if (!m_followWarningSuppressed || qlabControlRightsMissing()) {
        setShowFollowWarning(true);
        return;
    }
    enableFollowShow();
}

void FollowShowController::enableFollowShow()
{
    setShowFollowWarning(false);
    // Must come before the chase at the end, which returns at once while the switch is off.
    setFollowShowEnabled(true);
    const double now = m_player.currentTime ? m_player.currentTime() : 0;
    // Cues up to and including this moment are left to the chase, so the next tick fires only what
    // lies after it.
    m_lastFiredCueTime.value = now;
    // The chase below matches every seek made so far; a tick that saw the old
    // token would send the same state a second time.
    if (m_player.seekToken)
        m_lastSeekToken = m_player.seekToken();
    chaseShowState(now);
}

void FollowShowController::disableFollowShow()
{
    setFollowShowEnabled(false);
    m_lastFiredCueTime.value = LastFiredCueRef::none;
}

void FollowShowController::alertEnableAnyway()
{
    enableFollowShow();
}

void FollowShowController::alertCancel()
{
    setShowFollowWarning(false);
    setFollowShowEnabled(false);
}

void FollowShowController::alertEnableAndDontWarnAgain()
{
    // Holds until the screen is reset or another recording is opened; both clear it again.
    m_followWarningSuppressed = true;
    enableFollowShow();
}

bool FollowShowController::qlabControlRightsMissing() const
{
    // Without a view-only function the rights count as present. The cue list is read only when
    // access is view-only, and a show without QLab cues needs no rights, so it raises no alert.
    if (!m_inputs.qlabViewOnly || !m_inputs.qlabViewOnly())
        return false;
    const QList<CueEvent> all = cues();
    return std::any_of(all.begin(), all.end(), [](const CueEvent& c) { return c.source == CueSource::qlab; });
}

QString FollowShowController::alertMessage() const
{
    return alertMessage(qlabControlRightsMissing());
}

QString FollowShowController::alertMessage(bool qlabRightsMissing)
{
    const QString common = QStringLiteral(
        "Follow Show will send live commands to connected devices (lighting consoles, QLab, Millumin, Pixera and "
        "disguise) as the recording plays back.\n\nThis will fire cues on stage equipment exactly as recorded. Make "
        "sure all operators and systems are ready before enabling.");
    if (!qlabRightsMissing)
        return common;
    return QStringLiteral(
               "\u26A0\uFE0F No QLab control rights.\n\nYou're connected to QLab with view-only access, so Corvallet "
               "can't fire this show's QLab cues. Ask for control access, or reconnect with a passcode that has "
               "control/\u201Cgo\u201D rights (Settings \u2192 Media Servers \u2192 QLab).\n\nLighting and other "
               "cues will still fire.\n\n")
           + common;
}

QString FollowShowController::buttonHelp(bool on)
{
    return on ? QStringLiteral("Follow Show active, firing cues live. Click to disable.")
              : QStringLiteral("Follow Show: fire all recorded cues during playback");
}

void FollowShowController::resetForNewScreen()
{
    setShowFollowWarning(false);
    disableFollowShow();
    m_followWarningSuppressed = false;
}

void FollowShowController::playbackScreenLeft()
{
    // As for a new screen; the player may still be playing.
    resetForNewScreen();
}

void FollowShowController::recordingSwitched(const std::optional<QUrl>& url)
{
    // Compared before m_recording is overwritten. Handing in the same recording again leaves the
    // switch, the alert and the warning choice as they were.
    const bool same = followShowSamePath(url, m_recording);
    m_recording = url;
    if (same)
        return;
    // A desk must never follow a take the operator did not confirm.
    setShowFollowWarning(false);
    disableFollowShow();
    m_followWarningSuppressed = false;
}

// --- the gate ---

std::optional<QString> FollowShowController::refusal(const QString& target)
{
    // A missing gate function blocks output, just as a gate that gives a reason does. A refusal is
    // written to the audit log here, so callers only have to tell the operator.
    const std::optional<QString> reason =
        m_inputs.outputBlockReason ? m_inputs.outputBlockReason() : std::optional<QString>(QStringLiteral("no output gate"));
    if (reason)
        audit().recordBlocked(target, *reason);
    return reason;
}

void FollowShowController::showRefused(const QString& reason, const QString& what)
{
    emit toast(QStringLiteral("Not fired, ") + reason + kFollowShowSeparator + what);
}

void FollowShowController::showNotSetUp(const QString& target, const QString& what)
{
    emit toast(target + QStringLiteral(" isn't set up, skipped ") + what);
}

// --- the playhead ---

void FollowShowController::fireRecordedCuesOnTick(double time)
{
    // Returns before the token and time are taken over. A seek made while paused therefore still
    // shows as a changed token on the first tick after playback resumes, and the state is chased
    // then.
    if (!m_followShowEnabled || !m_player.isPlaying || !m_player.isPlaying())
        return;
    const int token = m_player.seekToken ? m_player.seekToken() : m_lastSeekToken;
    // Both marks move forward together, whichever way this tick ends. A tick that chases thus also
    // becomes the starting point for the next one.
    const int previousToken = std::exchange(m_lastSeekToken, token);
    const double previous = std::exchange(m_lastFiredCueTime.value, time);
    // After a seek the span between the two times was jumped over, not played, so its cues must
    // not be fired one by one.
    if (token != previousToken) {
        chaseShowState(time);
        return;
    }
    // A negative mark means there is no earlier tick to measure from. If time has not advanced, no
    // cue was passed.
    if (previous < 0 || time <= previous)
        return;
    const QList<CueEvent> all = cues();
    for (const CueEvent& cue : all) {
        // The span excludes its start and includes its end, so neighbouring ticks never share a
        // cue. With ticks at 10.0 and 10.5, a cue at 10.5 fires now and not on the next tick, and
        // one at 10.0 belonged to the tick before.
        if (previous < cue.videoTimestamp && cue.videoTimestamp <= time)
            fireOnTick(cue, all);
    }
}

// Names the lane in which a later cue replaces an earlier one. Media sources have one lane each,
// while lighting is split by track key so that separate tracks keep their own current cue. Other
// sources have no lasting state and give none.
std::optional<QString> FollowShowController::stateKey(const CueEvent& cue)
{
    const CueSourceDescriptor& d = descriptorOf(cue.source);
    if (d.isMedia())
        return QStringLiteral("media:") + rawValue(cue.source);
    if (d.isLighting())
        return QStringLiteral("lx:") + lxTrackKeyOf(cue).value_or(QStringLiteral("lx:-"));
    return std::nullopt;
}

QList<CueEvent> FollowShowController::showStateCues(const QList<CueEvent>& cues, double time)
{
    // Per lane the index of the kept cue; a later cue replaces it only when
    // strictly later.
    QHash<QString, qsizetype> kept;
    for (qsizetype i = 0; i < cues.size(); ++i) {
        const CueEvent& cue = cues.at(i);
        // Written as a negated comparison so that a NaN timestamp is dropped too.
        if (!(cue.videoTimestamp <= time))
            continue;
        const auto key = stateKey(cue);
        if (!key)
            continue;
        // In a lane with cues at 5, 12 and 20 and a playhead at 15, the cue at 12 is kept. Of two
        // cues at the same time, the first in the list stays.
        const auto it = kept.find(*key);
        if (it == kept.end())
            kept.insert(*key, i);
        else if (cue.videoTimestamp > cues.at(*it).videoTimestamp)
            *it = i;
    }
    QList<qsizetype> order = kept.values();
    // The hash gives its values in no fixed order. Sorting by time and then by list position makes
    // the sending order repeatable, oldest first.
    std::sort(order.begin(), order.end(), [&cues](qsizetype a, qsizetype b) {
        const double ta = cues.at(a).videoTimestamp;
        const double tb = cues.at(b).videoTimestamp;
        return ta != tb ? ta < tb : a < b;
    });
    QList<CueEvent> state;
    state.reserve(order.size());
    for (qsizetype i : order)
        state.append(cues.at(i));
    return state;
}

std::optional<qint64> FollowShowController::milluminColumn(const CueEvent& cue)
{
    if (!cue.uniqueID)
        return std::nullopt;
    // "millumin-col-7" and a plain "7" both give column 7.
    QString rest = *cue.uniqueID;
    rest.remove(QStringLiteral("millumin-col-"));
    // The pattern must cover the whole text; with "$" in place of "\z" a trailing line break would
    // still match.
    static const QRegularExpression whole(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!whole.match(rest).hasMatch())
        return std::nullopt;
    bool ok = false;
    // Digits that overflow 64 bits clear ok and give no column. The narrower 32-bit limit is
    // checked by the callers before sending.
    const qint64 column = rest.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return column;
}

bool FollowShowController::qlabLinkFires(const CueEvent& cue)
{
    // Callers pass the output gate first; this function does not ask it. Without a QLab function
    // the skipped cue is logged as a warning and counts as not fired.
    if (m_targets.fireQLabCue)
        return m_targets.fireQLabCue(cue);
    const QString line = QStringLiteral("Not firing ") + cue.sourceDisplayName() + QLatin1Char(' ') + cue.numberText()
                         + QStringLiteral(": that QLab isn't set up on this computer");
    applog::warn(QStringLiteral("qlab"), line, true);
    return false;
}

void FollowShowController::chaseShowState(double time)
{
    // Stops a direct call while the switch is off, since the cues below go out as live commands.
    if (!m_followShowEnabled)
        return;
    const QList<CueEvent> state = showStateCues(cues(), time);
    if (state.isEmpty())
        return;
    // The gate is asked once for the whole state instead of through refusal(), which gives the
    // operator a single toast while the audit log still gets an entry for each lighting, QLab,
    // Millumin and Pixera cue.
    const std::optional<QString> reason =
        m_inputs.outputBlockReason ? m_inputs.outputBlockReason() : std::optional<QString>(QStringLiteral("no output gate"));
    if (reason) {
        for (const CueEvent& cue : state) {
            if (isLightingSource(cue.source))
                audit().recordBlocked(QString::fromLatin1(kConsoleTarget), *reason);
            else if (cue.source == CueSource::qlab)
                audit().recordBlocked(displayName(CueSource::qlab), *reason);
            else if (cue.source == CueSource::millumin)
                audit().recordBlocked(displayName(CueSource::millumin), *reason);
            else if (cue.source == CueSource::pixera)
                audit().recordBlocked(displayName(CueSource::pixera), *reason);
        }
        emit toast(QStringLiteral("Show state not sent, ") + *reason);
        return;
    }
    int matched = 0;
    QStringList unaddressable;
    for (const CueEvent& cue : state) {
        switch (cue.source) {
        case CueSource::qlab:
            // With neither number nor ID there is nothing to address, so the cue is left out of
            // the count without a message.
            if (cue.cueNumber == 0 && !cue.uniqueID)
                break;
            if (qlabLinkFires(cue))
                ++matched;
            break;
        case CueSource::millumin:
            if (const auto column = milluminColumn(cue)) {
                // The break leaves the switch case, so a column beyond 32 bits is neither launched
                // nor counted.
                if (*column < std::numeric_limits<qint32>::min() || *column > std::numeric_limits<qint32>::max())
                    break;
                if (m_targets.launchMilluminColumn && m_targets.launchMilluminColumn(*column))
                    ++matched;
            }
            break;
        case CueSource::pixera:
            if (m_targets.firePixeraCue
                && m_targets.firePixeraCue(cue.cueNumber == 0 ? std::nullopt : std::optional<double>(cue.cueNumber),
                                           cue.cleanLabel(), false))
                ++matched;
            break;
        case CueSource::disguise:
            // The commands used for disguise, "play" and "nextsection", name no particular cue, so
            // its state cannot be restored and is only mentioned in the toast.
            unaddressable.append(displayName(CueSource::disguise));
            break;
        case CueSource::mediaServer:
            break;
        default:
            if (isLightingSource(cue.source)) {
                if (m_targets.sendConsoleGo && m_targets.sendConsoleGo(cue))
                    ++matched;
            }
            break;
        }
    }
    unaddressable.removeDuplicates();
    unaddressable.sort();
    const QString names = unaddressable.join(QStringLiteral(", "));
    // With no match the toast names the sources that can't be addressed; if there are none either,
    // the chase ends without a message.
    if (matched == 0) {
        if (!unaddressable.isEmpty())
            emit toast(QStringLiteral("Can't match state for ") + names);
        return;
    }
    QString text = QStringLiteral("Matched show state, ") + QString::number(matched) + QStringLiteral(" cue");
    if (matched != 1)
        text += QLatin1Char('s');
    if (!unaddressable.isEmpty())
        text += kFollowShowSeparator + names + QStringLiteral(" can't be addressed");
    emit toast(text);
}

// --- one cue ---

void FollowShowController::fireOnTick(const CueEvent& cue, const QList<CueEvent>& all)
{
    // The cases are spelled out without a default, so a compiler that checks enum switches can
    // point out a newly added source. Sources in the empty group are recorded but never fired, and
    // an unknown source is handled as lighting.
    switch (cue.source) {
    case CueSource::qlab:
        fireQLab(cue, false);
        return;
    case CueSource::millumin:
        fireMilluminCueNow(cue);
        return;
    case CueSource::pixera:
        firePixeraCueNow(cue);
        return;
    case CueSource::disguise:
        fireDisguise(cue, all);
        return;
    case CueSource::mediaServer:
    case CueSource::audioConsole:
    case CueSource::theatreMix:
    case CueSource::automation:
    case CueSource::psn:
        return;
    case CueSource::grandMA3:
    case CueSource::grandMA2:
    case CueSource::eos:
    case CueSource::unknown:
        fireLightingCueNow(cue);
        return;
    }
}

// Does not look at the Follow Show switch, so a single cue can be fired while following is off.
// The gate still applies, and "Fired" is shown only once the send has reported success.
void FollowShowController::fireLightingCueNow(const CueEvent& cue)
{
    const QString what = QStringLiteral("LX ") + cue.numberText();
    if (const auto reason = refusal(QString::fromLatin1(kConsoleTarget))) {
        showRefused(*reason, what);
        return;
    }
    // Console output off, without an address, or a cue it cannot send:
    // nothing went out, so the cue is skipped, never fired.
    if (!m_targets.sendConsoleGo || !m_targets.sendConsoleGo(cue)) {
        showNotSetUp(QStringLiteral("The lighting desk output"), what);
        return;
    }
    emit toast(QStringLiteral("Fired ") + what);
}

// byNumberText changes only the wording of the toasts, "Q" with the number instead of the title;
// the cue handed to the link is the same.
void FollowShowController::fireQLab(const CueEvent& cue, bool byNumberText)
{
    const QString title = followShowQLabTitle(cue);
    const QString what = byNumberText ? QStringLiteral("Q") + cue.numberText() : QStringLiteral("QLAB ") + title;
    if (const auto reason = refusal(displayName(CueSource::qlab))) {
        showRefused(*reason, what);
        return;
    }
    // Neither a number nor an ID: the link would send nothing.
    if (cue.cueNumber == 0 && !cue.uniqueID) {
        emit toast(QStringLiteral("Not fired, no cue number") + kFollowShowSeparator + what);
        return;
    }
    const bool found = qlabLinkFires(cue);
    if (found)
        emit toast(QStringLiteral("Fired ") + what);
    else if (byNumberText)
        emit toast(cue.sourceDisplayName() + QStringLiteral(" isn't set up, skipped Q") + cue.numberText());
    else
        emit toast(cue.sourceDisplayName() + QStringLiteral(" isn't set up, skipped ") + title);
}

void FollowShowController::fireQLabCueNow(const CueEvent& cue)
{
    fireQLab(cue, false);
}

void FollowShowController::fireQLabCueByNumberNow(const CueEvent& cue)
{
    fireQLab(cue, true);
}

void FollowShowController::fireMilluminCueNow(const CueEvent& cue)
{
    // An ID without a readable column ends here silently, ahead of the gate, so it leaves no audit
    // entry.
    const auto column = milluminColumn(cue);
    if (!column)
        return;
    const QString label = cue.cleanLabel();
    const QString what = label.isEmpty() ? QStringLiteral("Column ") + QString::number(*column) : label;
    if (const auto reason = refusal(displayName(CueSource::millumin))) {
        showRefused(*reason, what);
        return;
    }
    // The column travels as a 32-bit OSC integer.
    if (*column < std::numeric_limits<qint32>::min() || *column > std::numeric_limits<qint32>::max()) {
        audit().record(displayName(CueSource::millumin),
                       QStringLiteral("launchColumn ") + QString::number(*column)
                           + QStringLiteral(" not sent: not a 32-bit column number"),
                       false);
        return;
    }
    if (!m_targets.launchMilluminColumn || !m_targets.launchMilluminColumn(*column)) {
        showNotSetUp(displayName(CueSource::millumin), what);
        return;
    }
    emit toast(QStringLiteral("Fired ") + what);
}

void FollowShowController::firePixeraCueNow(const CueEvent& cue)
{
    const QString what = QStringLiteral("Pixera ") + cue.displayTitle();
    if (const auto reason = refusal(displayName(CueSource::pixera))) {
        showRefused(*reason, what);
        return;
    }
    // Cue number 0 is passed as no number, which leaves the label to identify the cue.
    if (!m_targets.firePixeraCue
        || !m_targets.firePixeraCue(cue.cueNumber == 0 ? std::nullopt : std::optional<double>(cue.cueNumber),
                                    cue.cleanLabel(), false)) {
        showNotSetUp(displayName(CueSource::pixera), what);
        return;
    }
    emit toast(QStringLiteral("Fired ") + what);
}

void FollowShowController::fireDisguiseCueNow(const CueEvent& cue)
{
    // Needs the full cue list, because the command depends on where this cue stands among the
    // disguise cues.
    fireDisguise(cue, cues());
}

void FollowShowController::fireDisguise(const CueEvent& cue, const QList<CueEvent>& all)
{
    const QString what = QStringLiteral("disguise ") + cue.displayTitle();
    if (const auto reason = refusal(displayName(CueSource::disguise))) {
        showRefused(*reason, what);
        return;
    }
    // Finds the earliest time with a full pass, so the list need not be sorted.
    std::optional<double> first;
    for (const CueEvent& c : all) {
        if (c.source == CueSource::disguise && (!first || c.videoTimestamp < *first))
            first = c.videoTimestamp;
    }
    // With disguise cues at 4, 9 and 15, the one at 4 sends "play" and the others send
    // "nextsection". Exact comparison works because both values come from the same recorded
    // timestamps. Several cues sharing the earliest time all send "play", and with no disguise cue
    // in the list the command is "nextsection".
    const bool isFirst = first && cue.videoTimestamp == *first;
    if (!m_targets.sendDisguiseShowControl
        || !m_targets.sendDisguiseShowControl(isFirst ? QStringLiteral("play") : QStringLiteral("nextsection"),
                                              isFirst ? QStringLiteral("Play") : QStringLiteral("Next section"))) {
        showNotSetUp(displayName(CueSource::disguise), what);
        return;
    }
    emit toast(QStringLiteral("Fired ") + what);
}

}  // namespace corvallet
