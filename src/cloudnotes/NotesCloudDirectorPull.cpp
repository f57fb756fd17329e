// The show's director index read back: the account's shows, a show's index
// and one recording's cues and markers, the live cuepoints of the session
// show, and the playback poll's director step that brings published cues,
// markers and cuepoints into the recording under review (only adding).
#include "cloudnotes/NotesCloudDirectorPull.h"

#include "cloudnotes/NotesCloudPlaybackNotes.h"
#include "cloudnotes/NotesCloudRequestFrame.h"
#include "cloudnotes/NotesCloudSession.h"
#include "cloudnotes/NotesCloudTick.h"

#include "cues/CueManager.h"
#include "foundation/Tasks.h"
#include "model/RecordText.h"
#include "shared-client/KitLog.h"
#include "shared-client/TelemetrySink.h"

#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace corvallet {

using CorvalletKit::CloudResult;

// Reads a show's director data from the cloud and adds it to the open recording. Requests go
// through fetchDirectorJSON, which turns any failure into an empty optional, and the small readers
// below turn the JSON into typed values with defaults. The playback poll enters at
// pullDirectorDataForPlayback, which imports markers, cues and then show cuepoints through the
// session's cue manager and keeps its own done mark and retry time. refreshLiveCuepoints is a
// separate path that replaces the live list of the session show. The object can go away during a
// wait, so members are used after a co_await only once alive has been checked.
NotesCloudDirectorPull::NotesCloudDirectorPull(NotesCloudSession& session, QObject* parent)
    : QObject(parent), m_session(session)
{
}

// The pointer is tested first because m_session can be reached only while the object exists. A
// session that is closing counts as gone, so a late answer changes nothing.
bool NotesCloudDirectorPull::alive(const QPointer<NotesCloudDirectorPull>& self)
{
    return self && !self->m_session.closing;
}

namespace {

const QString kDirPullCategory = QStringLiteral("cloud");

// A missing key, a null or a number reads as an empty string, so callers cannot tell an absent
// field from an empty one.
QString dirPullString(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// A number sent as text also reads as 0, so an entry without a usable videoTimestamp lands at the
// start of the video.
double dirPullNumber(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? value.toDouble() : 0.0;
}

// The objects of an array; a missing key or another type is an empty list.
QList<QJsonObject> dirPullObjects(const QJsonObject& document, QLatin1String key)
{
    QList<QJsonObject> list;
    const QJsonValue value = document.value(key);
    if (!value.isArray())
        return list;
    // Entries of another type are dropped one by one, so the list can be shorter than the array
    // but the rest still load.
    for (const QJsonValue& entry : value.toArray())
        if (entry.isObject())
            list.append(entry.toObject());
    return list;
}

// UUID text as the service writes it (36 characters, no braces).
std::optional<QUuid> dirPullUuid(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // QUuid::fromString also takes the form with braces, which is 38 characters long; the length
    // test leaves only the bare form.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString answers malformed text with the null UUID, the same value that the all-zero text
    // gives. Comparing the text tells the two apart, so only the malformed text is refused.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// An entry with no string id gets a random one, new on each read, so it cannot be matched between
// two fetches. An id that is text but no UUID is kept here as it stands; mergeShowCuepoints passes
// over it later.
QString dirPullIdOrNew(const QJsonObject& object)
{
    const QJsonValue value = object.value(QLatin1String("id"));
    return value.isString() ? value.toString() : QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The flag settles the kind for entries of the index's cuepoints array, whatever their markerKind
// says. With false, only a markerKind of "cuepoint" makes one.
NotesCloudDirectorPull::CloudDirMarker dirPullMarker(const QJsonObject& object, bool cuepoint)
{
    NotesCloudDirectorPull::CloudDirMarker marker;
    marker.id = dirPullIdOrNew(object);
    marker.text = dirPullString(object, QLatin1String("text"));
    marker.videoTimestamp = dirPullNumber(object, QLatin1String("videoTimestamp"));
    marker.ltc = dirPullString(object, QLatin1String("ltc"));
    marker.isCuepoint = cuepoint || dirPullString(object, QLatin1String("markerKind")) == QLatin1String("cuepoint");
    return marker;
}

// The timecode with white space and line breaks off both ends, unless that
// leaves nothing.
QString dirPullLockedTime(const QString& ltc)
{
    const QString trimmed = ltc.trimmed();
    return trimmed.isEmpty() ? ltc : trimmed;
}

// A whole text that the C library reads as a number in the C locale (the
// process locale may write its decimal point otherwise).
bool dirPullReadsAsNumber(const QString& text)
{
    // strtod_l skips leading white space by itself, so without this test " 12" would count as a
    // number.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return false;
    // Created on the first call and kept for the life of the process, so later calls share one
    // locale object.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = text.toUtf8();
    char* end = nullptr;
    strtod_l(bytes.constData(), &end, cLocale);
    // The parse must end on the last byte: "12.5" passes, while "12A" stops after two bytes and
    // fails. The second test refuses text where nothing was parsed. Forms such as "1e3", "0x1F"
    // and "inf" count as numbers too, since strtod reads them.
    return end == bytes.constData() + bytes.size() && end != bytes.constData();
}

// "source|title|quarter-seconds"; none for a time that gives no whole number.
std::optional<QString> dirPullCueKey(const QString& source, const QString& title, double seconds)
{
    // 12.30 s gives 49.2 and so 49, while 12.40 s gives 49.6 and so 50. Times between those
    // rounding points share a key, which lets slightly different times of one cue match.
    const double quarters = std::round(seconds * 4.0);  // halves away from zero
    // Casting a double outside the qint64 range is undefined, and the bound stays below the limit
    // of about 9.22e18. NaN and infinity are caught by the first test.
    if (!std::isfinite(quarters) || std::abs(quarters) >= 9.0e18)
        return std::nullopt;
    return source + QLatin1Char('|') + title + QLatin1Char('|') + QString::number(qint64(quarters));
}

// from_chars takes a minus sign but no plus and no white space, so one leading plus is removed by
// hand: "+5" gives 5, while "++5", "5x" and a value too large for qint64 give false. The result in
// out counts only when true is returned.
bool dirPullWholeNumber(QStringView piece, qint64& out)
{
    if (piece.startsWith(QLatin1Char('+')))
        piece = piece.mid(1);
    if (piece.isEmpty())
        return false;
    const QByteArray bytes = piece.toLatin1();
    if (bytes.startsWith('+'))
        return false;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), out);
    return result.ec == std::errc() && result.ptr == bytes.constData() + bytes.size();
}

}  // namespace

// With both names set this reads like "Main 3"; an empty session name gives "Recording 3", and an
// empty label adds no trailing space.
QString NotesCloudDirectorPull::CloudDirRecording::displayName() const
{
    QString name = sessionName.isEmpty() ? QStringLiteral("Recording") : sessionName;
    if (!showNumberLabel.isEmpty())
        name += QLatin1Char(' ') + showNumberLabel;
    return name;
}

// An equal list is dropped, so repeated refreshes with the same cuepoints emit nothing. The member
// is set before the signal so that slots reading it see the new list.
void NotesCloudDirectorPull::setLiveCuepoints(QList<QVariantMap> cuepoints)
{
    if (cuepoints == m_liveCuepoints)
        return;
    m_liveCuepoints = std::move(cuepoints);
    emit liveCuepointsChanged();
}

// The first three non-empty pieces are hours, minutes and seconds; anything after them, such as
// frames, is ignored. "01:02:03:12" gives 3600 + 120 + 3 = 3723. Fewer than three pieces, or one
// that is no whole number, gives nothing. Ranges are not checked, so "00:90:00" gives 5400.
std::optional<double> NotesCloudDirectorPull::cuepointSeconds(const QString& ltc)
{
    QList<QStringView> pieces;
    qsizetype from = 0;
    // Runs one step past the last character so that the final piece is closed without a separator
    // after it. The size test comes first in the condition, which keeps ltc[i] from being read
    // there.
    for (qsizetype i = 0; i <= ltc.size(); ++i) {
        if (i == ltc.size() || ltc[i] == QLatin1Char(':') || ltc[i] == QLatin1Char(';') || ltc[i] == QLatin1Char('.')) {
            // Empty pieces are left out, so a doubled separator does not shift the fields:
            // "01::02:03" still gives 1, 2 and 3.
            if (i > from)
                pieces.append(QStringView(ltc).mid(from, i - from));
            from = i + 1;
        }
    }
    if (pieces.size() < 3)
        return std::nullopt;
    qint64 fields[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        if (!dirPullWholeNumber(pieces[i], fields[i]))
            return std::nullopt;
    // In floating point: fields too large for whole seconds still give a number.
    return double(fields[0]) * 3600.0 + double(fields[1]) * 60.0 + double(fields[2]);
}

// Chooses what the playback poll works on without starting a fetch. pullDirectorDataForPlayback
// compares the date with the last one it finished, so a different date makes it pull again, and an
// empty one makes it return at once.
void NotesCloudDirectorPull::setActivePlayback(const std::optional<QString>& code, const std::optional<QDateTime>& recordingStart)
{
    m_session.activePlaybackCode = code;
    m_session.activePlaybackRecordingDate = recordingStart;
}

// The arguments are taken by value because the coroutine outlives the caller's temporaries. A
// missing token or URL, a failed request, a status other than 200 and a body that is not a JSON
// object all give the same empty result, so callers cannot tell them apart.
QCoro::Task<std::optional<QJsonObject>> NotesCloudDirectorPull::fetchDirectorJSON(QString code, QStringList segments,
                                                                           QList<QPair<QString, QString>> query)
{
    const std::optional<QString> token = m_session.frame->bearerToken(code);
    if (!token || token->isEmpty())
        co_return std::nullopt;
    const std::optional<QUrl> url = m_session.frame->showURL(code, segments, query);
    if (!url)
        co_return std::nullopt;
    // Taken before the wait, since this may be destroyed while the request is out and could not be
    // asked afterwards.
    QPointer<NotesCloudDirectorPull> self(this);
    QCoro::Task<CloudResult> sent = m_session.frame->perform(m_session.frame->makeRequest(*url, token, false));
    const CloudResult result = co_await sent;
    // The order matters: alive guards the object, and hasAnswer is checked before answer() is
    // read.
    if (!alive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    if (!document.isObject())
        co_return std::nullopt;
    co_return document.object();
}

// Empty means that the fetch failed; an object without the expected arrays still gives an index
// with empty lists. The playback pull depends on that difference, as no cuepoints ends its retries
// while no index schedules another.
QCoro::Task<std::optional<NotesCloudDirectorPull::DirectorIndex>> NotesCloudDirectorPull::fetchDirectorIndex(QString code)
{
    QCoro::Task<std::optional<QJsonObject>> fetch = fetchDirectorJSON(code, {QStringLiteral("director")});
    const std::optional<QJsonObject> document = co_await fetch;
    if (!document)
        co_return std::nullopt;
    DirectorIndex index;
    for (const QJsonObject& object : dirPullObjects(*document, QLatin1String("recordings"))) {
        CloudDirRecording recording;
        recording.recordingStartedAt = dirPullNumber(object, QLatin1String("recordingStartedAt"));
        recording.sessionName = dirPullString(object, QLatin1String("sessionName"));
        recording.showNumberLabel = dirPullString(object, QLatin1String("showNumberLabel"));
        const QJsonValue guide = object.value(QLatin1String("isGuide"));
        recording.isGuide = guide.isBool() && guide.toBool();
        index.recordings.append(recording);
    }
    for (const QJsonObject& object : dirPullObjects(*document, QLatin1String("sections"))) {
        // Unlike recordings and cuepoints, a section without a valid UUID is skipped whole instead
        // of being given a new id or loaded without one.
        const std::optional<QUuid> id = dirPullUuid(object.value(QLatin1String("id")));
        if (!id)
            continue;
        TimecodeSection section;
        section.id = *id;
        section.name = dirPullString(object, QLatin1String("name"));
        section.startSeconds = dirPullNumber(object, QLatin1String("startSeconds"));
        section.endSeconds = dirPullNumber(object, QLatin1String("endSeconds"));
        section.colorHex = QString();
        index.sections.append(section);
    }
    // Entries of this array are cuepoints by their place in the answer, hence the fixed true.
    for (const QJsonObject& object : dirPullObjects(*document, QLatin1String("cuepoints")))
        index.cuepoints.append(dirPullMarker(object, true));
    co_return index;
}

// recordingStart is in seconds since 1970 and selects the recording through the query. As with the
// index, empty lists mean nothing was published and an empty optional means the fetch failed. No
// entry is dropped for a missing id or time.
QCoro::Task<std::optional<NotesCloudDirectorPull::DirectorCues>> NotesCloudDirectorPull::fetchDirectorCues(QString code,
                                                                                              double recordingStart)
{
    QCoro::Task<std::optional<QJsonObject>> fetch =
        fetchDirectorJSON(code, {QStringLiteral("director"), QStringLiteral("cues")},
                          {{QStringLiteral("recordingStartedAt"), NotesCloudPlaybackNotes::epochQueryText(recordingStart)}});
    const std::optional<QJsonObject> document = co_await fetch;
    if (!document)
        co_return std::nullopt;
    DirectorCues found;
    for (const QJsonObject& object : dirPullObjects(*document, QLatin1String("cues"))) {
        CloudDirCue cue;
        cue.id = dirPullIdOrNew(object);
        cue.numberLabel = dirPullString(object, QLatin1String("cueNumberLabel"));
        cue.label = dirPullString(object, QLatin1String("label"));
        cue.category = dirPullString(object, QLatin1String("category"));
        cue.videoTimestamp = dirPullNumber(object, QLatin1String("videoTimestamp"));
        cue.ltc = dirPullString(object, QLatin1String("ltc"));
        found.cues.append(cue);
    }
    for (const QJsonObject& object : dirPullObjects(*document, QLatin1String("markers")))
        found.markers.append(dirPullMarker(object, false));
    co_return found;
}

QCoro::Task<std::optional<QList<NotesCloudDirectorPull::CloudShow>>> NotesCloudDirectorPull::fetchMyShows()
{
    QPointer<NotesCloudDirectorPull> self(this);
    QCoro::Task<std::optional<QJsonArray>> fetch = m_session.fetchMyShows();
    const std::optional<QJsonArray> entries = co_await fetch;
    if (!alive(self) || !entries)
        co_return std::nullopt;
    // Entries that are not objects, or have no code, are passed over.
    QList<CloudShow> shows;
    for (const QJsonValue& entry : *entries) {
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        CloudShow show;
        // Codes are held in upper case, so "ab12" is listed as "AB12".
        show.code = dirPullString(object, QLatin1String("code")).toUpper();
        if (show.code.isEmpty())
            continue;
        show.showName = dirPullString(object, QLatin1String("showName"));
        show.role = dirPullString(object, QLatin1String("role"));
        shows.append(show);
    }
    co_return shows;
}

// Without an enabled session and a code the list is cleared at once. With one, the work runs as a
// separate task, and a failed fetch keeps the cuepoints already shown instead of blanking them.
void NotesCloudDirectorPull::refreshLiveCuepoints()
{
    if (!m_session.enabled || !m_session.sessionCode || m_session.sessionCode->isEmpty()) {
        setLiveCuepoints({});
        return;
    }
    const QString code = *m_session.sessionCode;
    QPointer<NotesCloudDirectorPull> self(this);
    // Captures the guarded pointer and a copy of the code rather than this, so the task can find
    // the object gone and stop.
    spawnOnMain([self, code]() -> QCoro::Task<void> {
        if (!alive(self))
            co_return;
        QCoro::Task<std::optional<DirectorIndex>> fetch = self->fetchDirectorIndex(code);
        const std::optional<DirectorIndex> index = co_await fetch;
        if (!alive(self) || !index)
            co_return;
        QList<std::pair<QString, double>> pairs;
        // A cuepoint whose timecode cannot be read has no place in a list ordered by time and is
        // left out.
        for (const CloudDirMarker& cuepoint : index->cuepoints)
            if (const std::optional<double> seconds = cuepointSeconds(cuepoint.ltc))
                pairs.append({cuepoint.text, *seconds});
        // The stable sort keeps cuepoints at the same second in their published order. Frames are
        // not part of the value, so such ties can occur between different timecodes.
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        QList<QVariantMap> list;
        for (const auto& [text, seconds] : pairs)
            list.append(QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("ltcSeconds"), seconds}});
        self->setLiveCuepoints(std::move(list));
    });
}

// Only adds cues: a published one is passed over when its id is held, or when its source, title
// and quarter-second key is. Edits to a cue already held are therefore not taken over.
void NotesCloudDirectorPull::importCloudCues(const QJsonArray& published)
{
    if (!m_session.cueManager)
        return;
    const auto publishedKey = [](const QJsonObject& object) {
        return dirPullCueKey(dirPullString(object, QLatin1String("source")),
                             dirPullString(object, QLatin1String("cueNumberLabel")),
                             dirPullNumber(object, QLatin1String("videoTimestamp")));
    };
    QSet<QUuid> heldIDs;
    QSet<QString> heldKeys;
    // A held cue whose time gives no key is still recognised by its id.
    for (const CueEvent& cue : m_session.cueManager->cues()) {
        heldIDs.insert(cue.id);
        if (const std::optional<QString> key = dirPullCueKey(rawValue(cue.source), cue.displayTitle(), cue.videoTimestamp))
            heldKeys.insert(*key);
    }
    // A cue taken from the cloud is shown under another title than the one
    // it was published under (an Eos "LX 12" reads "LX LX 12"), so the key it
    // was published under is held as well: the other published cues of its
    // key stay out on every later pull, wherever the list places them.
    for (const QJsonValue& value : published) {
        // toObject gives an empty object for an entry of another type; that has no id, so both
        // loops pass over it.
        const QJsonObject object = value.toObject();
        if (const std::optional<QUuid> id = dirPullUuid(object.value(QLatin1String("id"))); id && heldIDs.contains(*id))
            if (const std::optional<QString> key = publishedKey(object))
                heldKeys.insert(*key);
    }
    // Read once, so the cues added in one pass share the same wall-clock time.
    const QDateTime now = m_session.cueManager->now();
    QList<CueEvent> added;
    for (const QJsonValue& value : published) {
        const QJsonObject object = value.toObject();
        const std::optional<QUuid> id = dirPullUuid(object.value(QLatin1String("id")));
        if (!id || heldIDs.contains(*id))
            continue;
        const QString title = dirPullString(object, QLatin1String("cueNumberLabel"));
        const double at = dirPullNumber(object, QLatin1String("videoTimestamp"));
        // A time that gives no whole quarter second is left out rather than keyed.
        const std::optional<QString> key = publishedKey(object);
        if (!key || heldKeys.contains(*key))
            continue;
        // An identity is taken once, whatever key a later record of it has.
        heldIDs.insert(*id);
        // Recorded as each cue is taken, so two published cues with different ids but one key
        // bring in only the first. With equal source and title, 10.0 s and 10.1 s both give 40
        // quarters.
        heldKeys.insert(*key);
        CueEvent cue;
        cue.id = *id;
        // Holds the number within a billion either way; 2.5e12 becomes 1.0e9.
        cue.cueNumber = std::clamp(dirPullNumber(object, QLatin1String("cueNumber")), -1.0e9, 1.0e9);
        cue.cueLabel = singleLineLabel(dirPullString(object, QLatin1String("label")));
        cue.pageNumber = 1;
        cue.ltcTimecode = dirPullString(object, QLatin1String("ltc"));
        cue.videoTimestamp = at;
        cue.wallClockTime = now;
        // An unknown source falls back to grandMA3, while the published key keeps the source text
        // as sent. The loop over held ids above makes that published key known again on the next
        // pull.
        cue.source = cueSourceFromRawValue(dirPullString(object, QLatin1String("source"))).value_or(CueSource::grandMA3);
        // The title is kept as text only when it is more than a number: "LX 12" is stored, while
        // "12.5" is left to cueNumber.
        if (!title.isEmpty() && !dirPullReadsAsNumber(title))
            cue.cueNumberText = title;
        added.append(cue);
    }
    // Stops before the list is set, so a pull that brings nothing new causes no rebuild.
    if (added.isEmpty())
        return;
    QList<CueEvent> all = m_session.cueManager->cues() + added;
    // Held cues come first in the joined list, so at equal times the stable sort leaves them ahead
    // of the added ones.
    std::stable_sort(all.begin(), all.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    // Setting the list rebuilds the derived lists and schedules the recovery flush.
    m_session.cueManager->setCues(all);
    CorvalletKit::KitLog::info(kDirPullCategory, QStringLiteral("Merged ") + QString::number(added.size())
                                                     + QStringLiteral(" cue(s) from the cloud into the open recording"));
}

// Matches by id alone, with no key of title and time as cues have. A note already held is left
// untouched, so local changes to it survive a later pull. Entries without a valid UUID are passed
// over.
void NotesCloudDirectorPull::importDirectorMarkers(const QJsonArray& published)
{
    if (!m_session.cueManager)
        return;
    QSet<QUuid> held;
    for (const NoteEvent& note : m_session.cueManager->notes())
        held.insert(note.id);
    const QDateTime now = m_session.cueManager->now();
    QList<NoteEvent> notes = m_session.cueManager->notes();
    bool added = false;
    for (const QJsonValue& value : published) {
        const QJsonObject object = value.toObject();
        const std::optional<QUuid> id = dirPullUuid(object.value(QLatin1String("id")));
        if (!id || held.contains(*id))
            continue;
        NoteEvent note;
        note.id = *id;
        note.videoTimestamp = dirPullNumber(object, QLatin1String("videoTimestamp"));
        note.ltcTimecode = dirPullString(object, QLatin1String("ltc"));
        note.lockedTime = dirPullLockedTime(note.ltcTimecode);
        note.text = dirPullString(object, QLatin1String("text"));
        // A missing or unknown category becomes general, so it does not keep the marker out.
        note.category =
            noteCategoryFromRawValue(dirPullString(object, QLatin1String("category"))).value_or(NoteCategory::general);
        note.wallClock = now;
        note.isMarker = true;
        // Only the exact text "ltc" anchors to timecode; a missing or other value anchors to
        // video. markerKind below works the same way and falls back to a plain marker.
        note.anchorMode = dirPullString(object, QLatin1String("anchorMode")) == QLatin1String("ltc") ? MarkerAnchor::ltc
                                                                                                     : MarkerAnchor::video;
        note.markerKind = dirPullString(object, QLatin1String("markerKind")) == QLatin1String("cuepoint")
                              ? MarkerKind::cuepoint
                              : MarkerKind::marker;
        notes.append(note);
        added = true;
    }
    if (!added)
        return;
    // The save comes last so that it follows both the new list and the removal of duplicates.
    m_session.cueManager->setNotes(notes);
    m_session.cueManager->dropDuplicateNotes();
    m_session.cueManager->saveMetadata(std::nullopt);
}

// False only when there is no cue manager, which makes the caller retry. Cuepoints that are
// already held or fall outside the recording still give true, since asking again soon would not
// place them.
bool NotesCloudDirectorPull::mergeShowCuepoints(const QList<CloudDirMarker>& cuepoints)
{
    if (!m_session.cueManager)
        return false;
    QSet<QUuid> held;
    for (const NoteEvent& note : m_session.cueManager->notes())
        held.insert(note.id);
    int heldCount = 0;
    int outside = 0;
    bool merged = false;
    const QDateTime now = m_session.cueManager->now();
    QList<NoteEvent> notes = m_session.cueManager->notes();
    for (const CloudDirMarker& cuepoint : cuepoints) {
        if (!cuepoint.isCuepoint)
            continue;
        const std::optional<QUuid> id = dirPullUuid(cuepoint.id);
        if (!id)
            continue;
        if (held.contains(*id)) {
            ++heldCount;
            continue;
        }
        const std::optional<double> seconds = cuepointSeconds(cuepoint.ltc);
        // The place in the video is worked out from the timecode and not from the published
        // videoTimestamp, because a cuepoint belongs to the show and not to one recording.
        // "01:00:10:00" becomes 3610 seconds, which the cue manager turns into a video time of
        // this recording or nothing.
        const std::optional<double> videoTime = seconds ? m_session.cueManager->videoTimeForTimecode(*seconds) : std::nullopt;
        // Counts unreadable timecodes as well as those with no video time here, so the log's last
        // figure covers both.
        if (!videoTime) {
            ++outside;
            continue;
        }
        NoteEvent note;
        note.id = *id;
        note.videoTimestamp = *videoTime;
        note.ltcTimecode = cuepoint.ltc;
        note.lockedTime = dirPullLockedTime(cuepoint.ltc);
        note.text = cuepoint.text;
        note.category = NoteCategory::general;
        note.wallClock = now;
        note.isMarker = true;
        note.anchorMode = MarkerAnchor::ltc;
        note.markerKind = MarkerKind::cuepoint;
        notes.append(note);
        merged = true;
    }
    if (merged)
        m_session.cueManager->setNotes(notes);
    // Runs on each pass, even when no cuepoint was merged.
    m_session.cueManager->dropDuplicateNotes();
    CorvalletKit::KitLog::info(kDirPullCategory,
                               QStringLiteral("Show cuepoints ") + QString::number(cuepoints.size())
                                   + QStringLiteral(" published \u00B7 ")
                                   + (merged ? QStringLiteral("merged") : QStringLiteral("none merged"))
                                   + QStringLiteral(" \u00B7 ") + QString::number(heldCount)
                                   + QStringLiteral(" already held \u00B7 ") + QString::number(outside)
                                   + QStringLiteral(" outside this recording's timecode"));
    return true;
}

// One step of the playback poll. The early returns leave the failure count and the retry time as
// they were; past them, the result of the show cuepoints either marks the recording done or
// schedules the next attempt.
QCoro::Task<void> NotesCloudDirectorPull::pullDirectorDataForPlayback()
{
    if (!m_session.activePlaybackRecordingDate)
        co_return;
    // Copied before the first wait, so the done mark set at the end names the recording this run
    // began with even if another is opened meanwhile.
    const QDateTime recording = *m_session.activePlaybackRecordingDate;
    if (m_pulledMarkersFor == recording || !m_session.activePlaybackCode || m_session.frame->edgeBlocked())
        co_return;
    // The session's own show is left alone while there is no push token; a show with another code
    // goes on without this test.
    if (m_session.activePlaybackCode == m_session.sessionCode && !m_session.pushToken)
        co_return;
    // Holds back the poll until the time set by the last failure has come.
    if (m_nextAttempt && m_session.tick->now() < *m_nextAttempt)
        co_return;
    QPointer<NotesCloudDirectorPull> self(this);

    // Markers, then cues, of this recording's published entry. One read
    // serves both imports; a failure here is neither counted nor retried.
    if (m_session.activePlaybackCode && m_session.activePlaybackRecordingDate) {
        // Dividing as a double keeps the milliseconds: 1700000000250 becomes 1700000000.25.
        const double start = double(m_session.activePlaybackRecordingDate->toMSecsSinceEpoch()) / 1000.0;
        QCoro::Task<std::optional<QJsonObject>> fetch =
            fetchDirectorJSON(*m_session.activePlaybackCode, {QStringLiteral("director"), QStringLiteral("cues")},
                              {{QStringLiteral("recordingStartedAt"), NotesCloudPlaybackNotes::epochQueryText(start)}});
        const std::optional<QJsonObject> document = co_await fetch;
        if (!alive(self))
            co_return;
        // This part runs again on each retry of the step. Entries whose id is held are passed
        // over, so the repeat does not add them twice.
        if (document) {
            const QJsonValue markers = document->value(QLatin1String("markers"));
            if (markers.isArray())
                importDirectorMarkers(markers.toArray());
            const QJsonValue cues = document->value(QLatin1String("cues"));
            if (cues.isArray() && !cues.toArray().isEmpty())
                importCloudCues(cues.toArray());
        }
    }

    // The show's cuepoints alone decide whether the step succeeded.
    bool success = false;
    // Tested again because the wait above gave other code the chance to clear it, and the branch
    // below dereferences it.
    if (!m_session.activePlaybackCode) {
        CorvalletKit::KitLog::info(kDirPullCategory, QStringLiteral("Show cuepoints: no playback show code yet, will retry"));
    } else {
        const QString code = *m_session.activePlaybackCode;
        QCoro::Task<std::optional<DirectorIndex>> fetch = fetchDirectorIndex(code);
        const std::optional<DirectorIndex> index = co_await fetch;
        if (!alive(self))
            co_return;
        if (!index) {
            NotesCloudSession::report(QStringLiteral("warning"), kDirPullCategory,
                   QStringLiteral("Show cuepoints: director index unreachable for ") + code + QStringLiteral(", will retry"),
                   true);
        } else if (index->cuepoints.isEmpty()) {
            // An index that was read but holds no cuepoints is a full answer, so the recording is
            // marked done and not polled again.
            CorvalletKit::KitLog::info(kDirPullCategory, QStringLiteral("Show cuepoints: none published for ") + code);
            success = true;
        } else {
            success = mergeShowCuepoints(index->cuepoints);
        }
    }

    // Success also clears the failure count, so trouble with a later recording starts again from
    // the shortest delay.
    if (success) {
        m_pulledMarkersFor = recording;
        m_failures = 0;
        m_nextAttempt.reset();
        co_return;
    }
    ++m_failures;
    // The count has already been raised, so the delays are 16, 32, 64, 128 and 256 seconds, then
    // 300 for each later failure. Capping the exponent at 16 keeps the power small however long
    // the failures last.
    const double delay = std::min(8.0 * std::pow(2.0, std::min(m_failures, 16)), 300.0);
    // Uses the same tick clock that the check near the top compares against.
    m_nextAttempt = m_session.tick->now() + delay;
    CorvalletKit::KitLog::info(kDirPullCategory, QStringLiteral("Director pull failed (")
                                                     + QString::number(m_failures)
                                                     + QStringLiteral("), next attempt in ")
                                                     + QString::number(qint64(delay)) + QStringLiteral("s"));
}


}  // namespace corvallet
