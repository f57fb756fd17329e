// The show's director index written to the cloud: run times, each take's
// recording, cues, markers and sections, and the show's cuepoints.
#include "cloudnotes/NotesCloudDirectorPublish.h"

#include "cloudnotes/NotesCloudDirectorPull.h"
#include "cloudnotes/NotesCloudPayload.h"
#include "cloudnotes/NotesCloudRequestFrame.h"
#include "cloudnotes/NotesCloudSession.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Tasks.h"
#include "model/CueSourceDescriptor.h"
#include "model/LXTrackKey.h"
#include "project/ProjectManager.h"

#include <QJsonArray>

namespace corvallet {

namespace {

// Turns cues, notes, sections and run times into JSON bodies and posts them to the show's runtimes
// and director addresses. The publish methods gather the data, and postDirectorBody checks the
// session, builds the request and sends it from a coroutine on the main thread, with an optional
// follow-up. The full index, the cuepoints and the sections share the director address and differ
// in the keys their bodies hold. Publishing cuepoints ends with the pull side refreshing its live
// cuepoints. The session, payload and pull objects are held by reference and must outlive the
// publisher.
QString directorUpperID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

double directorEpoch(const QDateTime& when)
{
    // Seconds since the epoch with the milliseconds as a fraction: 1500 ms gives 1.5. Converting
    // to double first matters, since an integer division would give 1.
    return double(when.toMSecsSinceEpoch()) / 1000.0;
}

QJsonObject directorTable(const QMap<QString, QString>& table)
{
    QJsonObject object;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonObject directorSection(const TimecodeSection& section)
{
    return {{QStringLiteral("id"), directorUpperID(section.id)},
            {QStringLiteral("name"), section.name},
            {QStringLiteral("startSeconds"), section.startSeconds},
            {QStringLiteral("endSeconds"), section.endSeconds},
            {QStringLiteral("colorHex"), section.colorHex}};
}

QJsonArray directorSections(ProjectManager* project)
{
    QJsonArray list;
    // Without a project the list is empty, but callers still send it, so the sections key stays in
    // the body.
    if (project)
        for (const TimecodeSection& section : project->timecodeSections())
            list.append(directorSection(section));
    return list;
}

}  // namespace

NotesCloudDirectorPublish::NotesCloudDirectorPublish(const NotesCloudSession& session, const NotesCloudPayload& payload,
                                                     NotesCloudDirectorPull& pull, QObject* parent)
    : QObject(parent), m_session(session), m_payload(payload), m_pull(pull)
{
}

bool NotesCloudDirectorPublish::alive(const QPointer<NotesCloudDirectorPublish>& self)
{
    // A closing session counts as gone even while this object exists, which stops a send that has
    // not begun and a follow-up that has not run.
    return self && !self->m_session.closing;
}

QString NotesCloudDirectorPublish::cueCategory(CueSource source)
{
    // The category is the family from the source's descriptor, so sources of one family are
    // counted together in the run times and share a category in the index.
    return rawValue(descriptorOf(source).family);
}

QString NotesCloudDirectorPublish::currentMediaCueText() const
{
    // A media cue whose display text is empty does not end the search; the payload's fallback is
    // tried next, and an empty string is the last resort.
    if (m_session.appState && m_session.appState->mediaCue()) {
        const QString text = m_session.appState->mediaCue()->qDisplayText();
        if (!text.isEmpty())
            return text;
    }
    if (const std::optional<QString> fallback = m_payload.mediaCueFallback())
        return *fallback;
    return {};
}

void NotesCloudDirectorPublish::postDirectorBody(const QString& suffix, const QJsonObject& body, std::function<void()> after)
{
    // When the show is not served, or no address can be built below, the body is dropped without
    // notice to the caller and the follow-up never runs.
    if (!m_session.servesShow())
        return;
    const std::optional<QUrl> url = m_session.frame->showURL(*m_session.sessionCode, {suffix});
    if (!url)
        return;
    // Request and bytes are finished before the coroutine is spawned, so later changes to the
    // session or the cues do not alter what is sent.
    const QNetworkRequest request = m_session.frame->makeRequest(*url, m_session.pushToken, true);
    const QByteArray bytes = NotesCloudRequestFrame::compactJson(body);
    QPointer<NotesCloudDirectorPublish> self(this);
    spawnOnMain([self, request, bytes, after]() -> QCoro::Task<void> {
        if (!alive(self))
            co_return;
        co_await self->m_session.frame->perform(request, QByteArrayLiteral("POST"), bytes);
        // The follow-up runs once the request has ended, whatever its result. The object is tested
        // again because it may have gone during the wait.
        if (alive(self) && after)
            after();
    });
}

void NotesCloudDirectorPublish::publishRunTimes(const ShowRunTimes& runTimes, const QString& sessionName, const QString& showName)
{
    // Written as not greater than zero so that NaN is refused along with zero and negative values.
    // Without a recording start there is nothing to file the run times under.
    if (!m_lastRecordingStartedAtEpoch || !(*m_lastRecordingStartedAtEpoch > 0))
        return;
    QJsonObject counts;
    int cueTotal = 0;
    int noteCount = 0;
    if (m_session.cueManager) {
        for (const CueEvent& cue : m_session.cueManager->cues()) {
            const QString category = cueCategory(cue.source);
            // A category not seen before reads as undefined, which toInt turns into 0, so its
            // first cue stores 1 and its third stores 3.
            counts.insert(category, counts.value(category).toInt() + 1);
            ++cueTotal;
        }
        // Counts each entry of notes(), markers included.
        noteCount = int(m_session.cueManager->notes().size());
    }
    QJsonArray acts, intervals;
    for (const double seconds : runTimes.actSeconds)
        acts.append(seconds);
    for (const double seconds : runTimes.intervalSeconds)
        intervals.append(seconds);
    // A missing total or late start is sent as an explicit null, so those keys stay in the body.
    // recordedDateEpoch is the time of this call, not the start of the recording.
    QJsonObject body{
        {QStringLiteral("recordingStartedAt"), *m_lastRecordingStartedAtEpoch},
        {QStringLiteral("sessionName"), sessionName},
        {QStringLiteral("showName"), showName},
        {QStringLiteral("totalSeconds"), runTimes.totalSeconds ? QJsonValue(*runTimes.totalSeconds) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("acts"), acts},
        {QStringLiteral("intervals"), intervals},
        {QStringLiteral("lateStartSeconds"),
         runTimes.lateStartSeconds ? QJsonValue(*runTimes.lateStartSeconds) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("recordedDateEpoch"), NotesCloudSession::wallNowEpoch()},
        {QStringLiteral("cueCount"), counts},
        {QStringLiteral("cueTotal"), cueTotal},
        {QStringLiteral("noteCount"), noteCount},
    };
    // Department tables are added only when the sidecar has them; an absent table leaves its key
    // out instead of sending null.
    if (m_session.cueManager && m_session.cueManager->sidecarMeta) {
        const SidecarData& sidecar = *m_session.cueManager->sidecarMeta;
        if (sidecar.departmentLabels)
            body.insert(QStringLiteral("deptLabels"), directorTable(*sidecar.departmentLabels));
        if (sidecar.departmentColors)
            body.insert(QStringLiteral("deptColors"), directorTable(*sidecar.departmentColors));
        if (sidecar.departmentIcons)
            body.insert(QStringLiteral("deptIcons"), directorTable(*sidecar.departmentIcons));
    }
    postDirectorBody(QStringLiteral("runtimes"), body);
}

void NotesCloudDirectorPublish::publishDirectorIndex(const QString& sessionName, const QString& showNumberLabel, bool dropFrame,
                                            std::optional<double> recordingDate, double recordingStart, double duration,
                                            double frameRate)
{
    // Refuses zero, negative and NaN starts before any list is built, so a call without a
    // recording sends nothing.
    if (!(recordingStart > 0))
        return;
    // Without a cue manager both arrays stay empty and the index is still sent with its recording
    // and sections.
    QJsonArray cues, markers;
    if (m_session.cueManager) {
        for (const CueEvent& cue : m_session.cueManager->cues()) {
            // Cues without a track key carry a null here, so each cue object has the same set of
            // keys.
            const std::optional<QString> track = lxTrackKeyOf(cue);
            cues.append(QJsonObject{{QStringLiteral("id"), directorUpperID(cue.id)},
                                    {QStringLiteral("cueNumber"), cue.cueNumber},
                                    {QStringLiteral("cueNumberLabel"), cue.displayTitle()},
                                    {QStringLiteral("label"), cue.cueLabel},
                                    {QStringLiteral("category"), cueCategory(cue.source)},
                                    {QStringLiteral("source"), rawValue(cue.source)},
                                    {QStringLiteral("lxTrackKey"), track ? QJsonValue(*track) : QJsonValue(QJsonValue::Null)},
                                    {QStringLiteral("videoTimestamp"), cue.videoTimestamp},
                                    {QStringLiteral("ltc"), cue.ltcTimecode}});
        }
        for (const NoteEvent& note : m_session.cueManager->notes()) {
            // Plain notes stay out of the index; only entries flagged as markers go in.
            if (!note.isMarker)
                continue;
            // Anchor and kind are two-way choices: an anchor other than ltc is sent as video, and
            // a kind other than cuepoint as marker. A value added to either enum would go out
            // under those names until it is handled here.
            markers.append(QJsonObject{
                {QStringLiteral("id"), directorUpperID(note.id)},
                {QStringLiteral("wallClockEpoch"), directorEpoch(note.wallClock)},
                {QStringLiteral("videoTimestamp"), note.videoTimestamp},
                {QStringLiteral("ltc"), note.ltcTimecode},
                {QStringLiteral("text"), note.text},
                {QStringLiteral("category"), rawValue(note.category)},
                {QStringLiteral("anchorMode"),
                 note.anchorMode == MarkerAnchor::ltc ? QStringLiteral("ltc") : QStringLiteral("video")},
                {QStringLiteral("markerKind"),
                 note.markerKind == MarkerKind::cuepoint ? QStringLiteral("cuepoint") : QStringLiteral("marker")}});
        }
    }
    const QJsonObject recording{
        {QStringLiteral("recordingStartedAt"), recordingStart},
        {QStringLiteral("sessionName"), sessionName},
        {QStringLiteral("showNumberLabel"), showNumberLabel},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("fps"), frameRate},
        {QStringLiteral("dropFrame"), dropFrame},
        {QStringLiteral("recordingDate"), recordingDate ? QJsonValue(*recordingDate) : QJsonValue(QJsonValue::Null)}};
    // This body has no cuepoints key; that one is sent by publishDirectorCuepoints.
    postDirectorBody(QStringLiteral("director"), {{QStringLiteral("recording"), recording},
                                                  {QStringLiteral("cues"), cues},
                                                  {QStringLiteral("markers"), markers},
                                                  {QStringLiteral("sections"), directorSections(m_session.projectManager)}});
}

void NotesCloudDirectorPublish::republishDirectorIndexForPlayback()
{
    // Needs a recording in playback with a known date, because that date becomes the recording
    // start below.
    if (!m_session.enabled || !m_session.pushToken || !m_session.activePlaybackRecordingDate)
        return;
    const double start = directorEpoch(*m_session.activePlaybackRecordingDate);
    QString sessionName;
    // These defaults are what is sent when there is no cue manager; the name then comes from the
    // app state, if there is one.
    double frameRate = 25;
    bool dropFrame = false;
    if (m_session.cueManager) {
        dropFrame = m_session.cueManager->isDropFrame();
        if (m_session.cueManager->sidecarMeta) {
            sessionName = m_session.cueManager->sidecarMeta->showName;
            frameRate = m_session.cueManager->sidecarMeta->frameRate;
            // Drop frame belongs to 29.97 and its multiples, so with a sidecar rate below 27 the
            // flag wins over the rate: 25 with drop frame becomes 29.97, while 30 stays 30 and 24
            // without the flag stays 24.
            if (frameRate < 27 && dropFrame)
                frameRate = 29.97;
        } else {
            // Without a sidecar the rate follows the flag alone, and the session name stays empty.
            frameRate = dropFrame ? 29.97 : 25;
        }
    } else if (m_session.appState) {
        sessionName = m_session.appState->showName();
    }
    // The playback date serves as both recording date and recording start. The show number label
    // goes out empty and the duration as 0.
    publishDirectorIndex(sessionName, QString(), dropFrame, start, start, 0, frameRate);
}

void NotesCloudDirectorPublish::publishDirectorCuepoints()
{
    // Takes cuepoints anchored to timecode and leaves out those anchored to video. With none to
    // send, the empty array still goes out.
    QJsonArray cuepoints;
    if (m_session.cueManager)
        for (const NoteEvent& note : m_session.cueManager->notes())
            if (note.markerKind == MarkerKind::cuepoint && note.anchorMode == MarkerAnchor::ltc)
                cuepoints.append(QJsonObject{{QStringLiteral("id"), directorUpperID(note.id)},
                                             {QStringLiteral("text"), note.text},
                                             {QStringLiteral("ltc"), note.ltcTimecode},
                                             {QStringLiteral("videoTimestamp"), note.videoTimestamp},
                                             {QStringLiteral("wallClockEpoch"), directorEpoch(note.wallClock)}});
    QPointer<NotesCloudDirectorPublish> self(this);
    // The refresh is handed over as the follow-up instead of being called here, so it starts only
    // after the post has ended and does not happen when nothing was sent.
    postDirectorBody(QStringLiteral("director"), {{QStringLiteral("cuepoints"), cuepoints}}, [self] {
        if (alive(self))
            self->m_pull.refreshLiveCuepoints();
    });
}

void NotesCloudDirectorPublish::publishDirectorSections()
{
    // Sends the sections without a recording, so they can be updated with no recording start at
    // hand.
    postDirectorBody(QStringLiteral("director"), {{QStringLiteral("sections"), directorSections(m_session.projectManager)}});
}

}  // namespace corvallet
