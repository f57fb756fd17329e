/*
 * Holds the state of the after-recording bar and carries out its actions on the report pending in
 * AppState. The report is read from there each time it is needed, while m_reportID remembers which
 * one the typed name, saved name and status belong to. Slow work runs in coroutines or callbacks
 * that copy what they need and check a QPointer before touching the model again. Results end in
 * setStatus or a direct changed signal, from which the view redraws. Both kinds of delivery meet
 * in finishDelivery, which shows the answer and later closes the bar.
 */
#include "ui/sessions/SessionCompleteBarModel.h"

#include "account/AccountManager.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/FolderQueues.h"
#include "foundation/Tasks.h"
#include "playback/PlayerManager.h"
#include "project/TakeCueMetadata.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>

#include <chrono>
#include <utility>

namespace corvallet {

namespace {

// Only blanks: a name typed with a line break around it still differs.
QString sessionCompleteBarTrimSpaces(const QString& text)
{
    // For "  Act 1 " start stops at 2 and end at 7, which gives the five characters "Act 1". The
    // bounds checks keep a text of blanks only, or an empty one, from reading past its ends; both
    // give an empty result.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char(' '))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(start, end - start);
}

// Only 1 takes the singular: "1 cue", "0 cues", "12 cues".
QString sessionCompleteBarCount(int count, const QString& noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

SessionCompleteBarModel::SessionCompleteBarModel(Neighbours neighbours, QObject* parent)
    : QObject(parent), m_neighbours(std::move(neighbours))
{
    if (!m_neighbours.fileExists)
        m_neighbours.fileExists = [](const QString& path) { return QFileInfo::exists(path); };
    connect(m_neighbours.appState, &AppState::pendingSessionReportChanged, this, [this] { reportChanged(); });
    // Takes over a report that is already pending, so that a later change signal for the same
    // report does not count as a new one and wipe the typed name.
    if (const auto current = report())
        m_reportID = current->id;
}

SessionCompleteBarModel::~SessionCompleteBarModel() = default;

std::shared_ptr<const PendingReportEmail> SessionCompleteBarModel::report() const
{
    return m_neighbours.appState->pendingSessionReport();
}

// A cleared report resets nothing and leaves m_reportID alone, so offering the same report again
// keeps its typed name. changed is emitted in either case, because the view also has to hide the
// row when the report goes.
void SessionCompleteBarModel::reportChanged()
{
    const auto current = report();
    if (current && current->id != m_reportID) {
        m_reportID = current->id;
        m_takeLabel.clear();
        m_labelSaved = false;
        m_savedLabel.clear();
        m_labelFailed = false;
        m_status.reset();
    }
    emit changed();
}

QString SessionCompleteBarModel::title() const
{
    const auto current = report();
    QString text = current && current->isShow ? QStringLiteral("Show complete") : QStringLiteral("Recording complete");
    // Uses the saved name, not the typed one, so the title stays put while the user is typing.
    if (!m_savedLabel.isEmpty())
        text += QStringLiteral(": ") + m_savedLabel;
    return text;
}

// With 12 cues, 5 of them LX, 3 notes mostly for Sound and the duration "1:02:10" the line reads
// "12 cues  ·  5 LX  ·  3 notes, mostly Sound  ·  1:02:10". The LX count is dropped when it equals
// the cue count, as it would repeat the number. A single note has no majority, so it reads "1
// note, Sound".
QString SessionCompleteBarModel::summaryLine(const PendingReportEmail& report)
{
    QStringList parts;
    if (report.cueCount >= 1)
        parts.append(sessionCompleteBarCount(report.cueCount, QStringLiteral("cue")));
    if (report.lxCueCount > 0 && report.lxCueCount != report.cueCount)
        parts.append(QString::number(report.lxCueCount) + QStringLiteral(" LX"));
    if (report.noteCount > 0) {
        QString notes = sessionCompleteBarCount(report.noteCount, QStringLiteral("note"));
        if (report.topDepartment)
            notes += (report.noteCount == 1 ? QStringLiteral(", ") : QStringLiteral(", mostly ")) + *report.topDepartment;
        parts.append(notes);
    }
    if (!report.durationText.isEmpty())
        parts.append(report.durationText);
    return parts.join(QStringLiteral("  \u00B7  "));
}

bool SessionCompleteBarModel::offersTakeControls() const
{
    const auto current = report();
    return current && current->videoURL.has_value();
}

bool SessionCompleteBarModel::offersDraft() const
{
    const auto current = report();
    return current && current->showCode && !current->showCode->isEmpty();
}

QString SessionCompleteBarModel::emailHelpText() const
{
    const auto current = report();
    if (current && !current->recipients.isEmpty())
        return QStringLiteral("Email the report PDF to: ") + current->recipients.join(QStringLiteral(", "));
    return QStringLiteral("Email the report PDF to everyone who joined this show's team online");
}

void SessionCompleteBarModel::setTakeLabel(const QString& text)
{
    if (text == m_takeLabel)
        return;
    m_takeLabel = text;
    // With "Act 1" saved, typing "Act 1 " keeps the mark and "Act 12" removes it. Once removed,
    // only another save brings it back.
    if (m_labelSaved && sessionCompleteBarTrimSpaces(text) != m_savedLabel)
        m_labelSaved = false;
    // Editing the name again takes back the word that the last save failed.
    if (std::exchange(m_labelFailed, false))
        m_status.reset();
    emit changed();
}

void SessionCompleteBarModel::saveTakeLabel()
{
    // trimmed also takes off tabs and line breaks. A name that is empty after that is ignored, so
    // Return in an empty field leaves the saved name as it is.
    const QString name = m_takeLabel.trimmed();
    if (name.isEmpty())
        return;
    const auto current = report();
    CueManager* cues = m_neighbours.cueManager;
    if (!cues || !current || !current->videoURL)
        return;
    const QString movie = current->videoURL->toLocalFile();
    // The write runs on the cue manager's metadata queue; the mark shows
    // once it landed (unless the field was edited to another name meanwhile).
    const QPointer<SessionCompleteBarModel> self(this);
    const QString typed = m_takeLabel;
    // Both ways of saving below hand this on as their completion, so the mark and the failure text
    // follow one rule. It may run after the bar is gone, hence the check of self.
    const CueManager::SaveDone landed = [self, name, typed](bool saved) {
        if (!self)
            return;
        if (!saved) {
            self->labelNotSaved(QStringLiteral("The take's name could not be saved."));
            return;
        }
        self->m_savedLabel = name;
        // The first comparison covers names with other whitespace around them. "Act 1" with a tab
        // behind it is saved as "Act 1", but trimming blanks alone would leave the tab and look
        // like a different name.
        self->m_labelSaved =
            self->m_takeLabel == typed || sessionCompleteBarTrimSpaces(self->m_takeLabel) == name;
        emit self->changed();
    };
    const std::optional<QString> owner = cues->holdingLiveTake ? cues->liveTakeURL : cues->metadataVideoURL;
    // The record in memory may be used only if it belongs to the report's movie; otherwise the
    // name would end up on another take. It is set in the record first, since saveMetadata is
    // handed just the path and the completion.
    if (cues->sidecarMeta && CueManager::metadataOwnerMatches(movie, owner, cues->holdingLiveTake)) {
        cues->sidecarMeta->takeLabel = name;
        cues->saveMetadata(movie, landed);
        return;
    }
    // The cue manager holds no record of this take (none at all, or the
    // player has loaded another take since): the report's take's own record
    // is read off the main thread and written back into its own files with
    // the name. A take without a record is not given an empty one.
    const QPointer<CueManager> weakCues(cues);
    spawnOnMain([self, weakCues, movie, name, landed]() -> QCoro::Task<void> {
        QFuture<std::optional<SidecarData>> reading =
            FolderQueues::future(FolderQueues::folderOf(movie), [movie] { return TakeCueMetadata::load(QUrl::fromLocalFile(movie)); });
        std::optional<SidecarData> record = co_await reading;
        // Either object may have gone during the read. Without the cue manager nothing can be
        // written, but a missing model does not stop the save: the name was confirmed, and landed
        // checks self on its own.
        if (!weakCues)
            co_return;
        if (!record) {
            if (self)
                self->labelNotSaved(QStringLiteral("The take's name could not be saved: its cue record was not found."));
            co_return;
        }
        record->takeLabel = name;
        weakCues->saveTakeRecord(*record, movie, QStringLiteral("take label"), landed);
    });
}

// The flags are set before setStatus because that emits changed, and the view then reads
// labelSaved. m_labelFailed marks the status as one about the name, which lets setTakeLabel clear
// it without touching a delivery's text.
void SessionCompleteBarModel::labelNotSaved(const QString& message)
{
    m_labelSaved = false;
    m_labelFailed = true;
    setStatus(message);
}

void SessionCompleteBarModel::viewRecording()
{
    const auto current = report();
    if (!current || !current->videoURL)
        return;
    const QUrl url = *current->videoURL;
    // The bar closes before the file is looked for, so the click has an immediate effect even when
    // the disk is slow. The URL was copied above for the coroutine.
    m_neighbours.appState->setPendingSessionReport(nullptr);
    setStatus(std::nullopt);
    const QPointer<SessionCompleteBarModel> self(this);
    const std::function<bool(const QString&)> exists = m_neighbours.fileExists;
    spawnOnMain([self, url, exists]() -> QCoro::Task<void> {
        const QString path = url.toLocalFile();
        QFuture<bool> probe = FolderQueues::future(FolderQueues::folderOf(path), [exists, path] { return exists(path); });
        const bool there = co_await probe;
        if (!self || !there)
            co_return;
        AppState& state = *self->m_neighbours.appState;
        state.switchMode(AppMode::playback);
        // The mode is read back because the switch may not have taken effect; the take is loaded
        // only once playback is really the current mode.
        if (state.modeState() != AppMode::playback)
            co_return;
        PlayerManager* player = self->m_neighbours.player;
        // A take that the player already holds is not loaded a second time.
        if (!player || player->loadedURL() == std::optional<QUrl>(url))
            co_return;
        player->load(url);
    });
}

std::optional<QString> SessionCompleteBarModel::accessToken() const
{
    return m_neighbours.account ? m_neighbours.account->accessToken() : std::nullopt;
}

ReportDelivery::Route SessionCompleteBarModel::route() const
{
    return m_neighbours.route ? m_neighbours.route() : ReportDelivery::sharedRoute();
}

// Without a report or a token nothing happens and no status appears. The coroutine works on a copy
// of the report, so closing the bar during the send neither stops it nor takes its data away.
void SessionCompleteBarModel::emailReport()
{
    const auto current = report();
    if (!current)
        return;
    const std::optional<QString> token = accessToken();
    if (!token)
        return;
    setStatus(emailingText());
    const QPointer<SessionCompleteBarModel> self(this);
    const PendingReportEmail offer = *current;
    const ReportDelivery::Route sendRoute = route();
    spawnOnMain([self, offer, token = *token, sendRoute]() -> QCoro::Task<void> {
        const QVariantMap summary{{QStringLiteral("duration"), offer.durationText},
                                  {QStringLiteral("cues"), offer.cueCount},
                                  {QStringLiteral("lxCues"), offer.lxCueCount},
                                  {QStringLiteral("notes"), offer.noteCount}};
        QCoro::Task<ReportDelivery::Result> sending =
            ReportDelivery::emailSessionReport(offer.pdfURL, offer.recipients, offer.showName, offer.sessionType,
                                               offer.showCode, summary, token, sendRoute);
        const ReportDelivery::Result result = co_await std::move(sending);
        if (self)
            self->finishDelivery(offer.id, result.message);
    });
}

// A missing report or token ends silently, while a missing show code or start time is explained in
// the status. All checks come before the submitting text, so that text appears only when a request
// really follows.
void SessionCompleteBarModel::submitDraft()
{
    const auto current = report();
    if (!current)
        return;
    const std::optional<QString> token = accessToken();
    if (!token)
        return;
    if (!current->showCode || current->showCode->isEmpty()) {
        setStatus(draftNeedsCloudText());
        return;
    }
    const std::optional<double> startedAt =
        m_neighbours.lastRecordingStartedAtEpoch ? m_neighbours.lastRecordingStartedAtEpoch() : std::nullopt;
    // Written as a negated comparison so that NaN is refused along with zero and negative times.
    if (!startedAt || !(*startedAt > 0)) {
        setStatus(draftNotSyncedText());
        return;
    }
    setStatus(submittingDraftText());
    const QPointer<SessionCompleteBarModel> self(this);
    const QUuid id = current->id;
    const QString code = *current->showCode;
    const ReportDelivery::Route sendRoute = route();
    spawnOnMain([self, id, code, token = *token, started = *startedAt, sendRoute]() -> QCoro::Task<void> {
        QCoro::Task<ReportDelivery::Result> sending =
            ReportDelivery::submitReportDraft(code, std::nullopt, true, token, started, sendRoute);
        const ReportDelivery::Result result = co_await std::move(sending);
        if (self)
            self->finishDelivery(id, result.message);
    });
}

// Shows the message whether or not the delivery succeeded; an empty one clears the status, which
// brings the controls back.
void SessionCompleteBarModel::finishDelivery(const QUuid& reportID, const QString& message)
{
    // A newer take's report has taken the bar: its state is not this answer's.
    if (reportID != m_reportID)
        return;
    setStatus(message.isEmpty() ? std::nullopt : std::optional<QString>(message));
    const QPointer<SessionCompleteBarModel> self(this);
    m_neighbours.scheduler->schedule(std::chrono::milliseconds(kCloseAfterDeliveryMs), [self, reportID] {
        // The id is checked again when the time is up. If another report arrives 2 seconds into
        // the 3.5 second wait, m_reportID has changed and the new report keeps its bar and its
        // status.
        if (!self || self->m_reportID != reportID)
            return;
        const auto current = self->report();
        // The user may have closed the bar during the wait, in which case there is no pending
        // report left to clear.
        if (current && current->id == reportID)
            self->m_neighbours.appState->setPendingSessionReport(nullptr);
        self->setStatus(std::nullopt);
    });
}

// Does not cancel a delivery. m_reportID stays, so a late answer still passes the check in
// finishDelivery, and its timer clears the status again.
void SessionCompleteBarModel::close()
{
    m_neighbours.appState->setPendingSessionReport(nullptr);
    setStatus(std::nullopt);
}

void SessionCompleteBarModel::setStatus(const std::optional<QString>& status)
{
    // An unchanged status emits nothing, which spares the view a redraw.
    if (status == m_status)
        return;
    m_status = status;
    emit changed();
}

}  // namespace corvallet
