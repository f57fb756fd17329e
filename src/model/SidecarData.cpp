/*
 * Writes a take's record as JSON, reads it back with repairs, and works out which wall clock and
 * which timecode belong to a video time. Writing runs from encodedJSON through toJson, reading
 * from decode through readJson. Both directions replace an unusable record date by
 * standInWallClock, which rests on the recording date and the clock segments, so these must be in
 * place before it is asked. While reading, faults gather in the JsonReader and reading goes on;
 * decode turns them into a failure at the end. Timecode questions go to the segments first and
 * then to the cues, counting in frames at the caller's rate.
 */
#include "model/SidecarData.h"

#include "foundation/JsonInteger.h"
#include "log/AppLogManager.h"
#include "model/RecordText.h"
#include "model/SidecarJson.h"
#include "model/Timecode.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// Writes the records as they stand, without date repair. Cues, notes and show events go through
// sidecarDatedRecordArray instead.
template <typename T>
QJsonArray recordArray(const QList<T>& records)
{
    QJsonArray out;
    for (const auto& record : records)
        out.append(record.toJson());
    return out;
}

QJsonArray floatArray(const QList<float>& values)
{
    QJsonArray out;
    for (float value : values)
        out.append(floatJsonValue(value));
    return out;
}

QJsonObject stringTable(const QMap<QString, QString>& table)
{
    QJsonObject out;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// Needs nothing but isEmpty(), so it serves optional strings such as takeLabel as well as lists
// and tables.
template <typename C>
bool hasItems(const std::optional<C>& value)
{
    return value && !value->isEmpty();
}

// Empty and absent mean the same; absent is the one kept in memory.
template <typename C>
std::optional<C> nonEmpty(std::optional<C> value)
{
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

// One level of a waveform. A number past a float's range reads as 0 (no
// record could write it again) and is described in `damage`.
float readLevel(const JsonValueReader& element, QStringList& damage)
{
    // A missing element is a fault of the document, while a number that is merely too large costs
    // one level and is noted as damage.
    if (element.isMissing())
        element.fail(QStringLiteral("expected a number"));
    const double number = element.toDouble();
    if (const std::optional<float> level = floatOf(number))
        return *level;
    damage.append(element.path() + QStringLiteral(": %1 is past a float's range; read as 0").arg(number));
    // The 0 holds the level's place, so the levels after it keep their positions in the waveform.
    return 0.0f;
}

template <typename T>
std::optional<QList<T>> optionalRecords(const JsonReader& r, QStringView key)
{
    return nonEmpty(r.optionalArray(key, objectElements<T>()));
}

// Reads a table of strings such as the department labels. An absent key gives none without a
// fault; a value that is no object, or a missing entry inside it, is reported to the reader.
std::optional<QMap<QString, QString>> optionalStringTable(const JsonReader& r, QStringView key)
{
    if (!r.contains(key))
        return std::nullopt;
    if (!r.at(key).raw().isObject()) {
        r.fail(key, QStringLiteral("expected an object"));
        return std::nullopt;
    }
    return nonEmpty(std::optional(r.map(key, [](const JsonValueReader& v) {
        if (v.isMissing())
            v.fail(QStringLiteral("expected a string"));
        return v.toString();
    })));
}

// Formats a frame count. A count below zero, as can come from counting back from a cue near
// timecode zero, has no timecode and gives none.
std::optional<QString> timecodeAt(std::int64_t frames, double fps, bool dropFrame)
{
    if (frames < 0)
        return std::nullopt;
    return Timecode::fromFrameCount(frames, dropFrame, fps).description();
}

// Records of a list with their wall clock, as they are written: a date the
// reader would refuse is replaced by the take's stand-in at the record's
// video time.
template <typename T, typename DateOf>
QJsonArray sidecarDatedRecordArray(const SidecarData& take, const QList<T>& records, DateOf date)
{
    // The `date` accessor returns a reference for both const and mutable records: it is first used
    // to test the date in place, then to overwrite it in a copy. The take's own records stay
    // unchanged, so writing has no side effect.
    QJsonArray out;
    for (const T& record : records) {
        if (sidecarDateText(date(record))) {
            out.append(record.toJson());
            continue;
        }
        T repaired = record;
        date(repaired) = take.standInWallClock(record.videoTimestamp);
        out.append(repaired.toJson());
    }
    return out;
}

// How one list of dated records is read leniently.
struct SidecarDatedList {
    // Name of the list in the document; it also starts the text of each damage line, as in
    // "cues[3]".
    QStringView key;
    QStringView dateKey;
    bool dateRequired = false;
    QStringView droppableDateKey;  // an optional date left out when unreadable
};

// Absent and null count as unreadable for a required date alone. For an optional date such as
// completedAt they mean "not set" and are no damage. Anything else has to be a string that
// parseSidecarDate accepts.
bool sidecarDateUnreadable(const QJsonValue& value, bool required)
{
    if (value.isUndefined() || value.isNull())
        return required;
    return !value.isString() || !parseSidecarDate(value.toString());
}

// Describes a refused value for a damage line. Strings are cut to 64 characters, so a long damaged
// text cannot flood the log.
QString sidecarShownValue(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        return QStringLiteral("none");
    if (value.isString())
        return QLatin1Char('"') + value.toString().left(64) + QLatin1Char('"');
    return QStringLiteral("a value of the wrong type");
}

// Reads every element of a list of records on its own, so a damaged record
// costs only itself: one whose wall clock cannot be read is read with a
// placeholder and listed in `redated` (its index in the result) for a stand-in
// from the take; any other fault leaves the record out. Each is described in
// `damage`. A value that is not an array fails the document as before.
template <typename T>
QList<T> sidecarReadDatedRecords(const JsonReader& r, const SidecarDatedList& list, QStringList& damage,
                                 QList<qsizetype>& redated)
{
    QList<T> out;
    // An absent list is an empty list here, not a fault.
    if (!r.contains(list.key))
        return out;
    const QJsonValue raw = r.at(list.key).raw();
    // The call is made for its side effect: the reader records its own wrong-type fault for this
    // key. The element function is a dummy, and the result is thrown away.
    if (!raw.isArray()) {
        (void)r.array(list.key, [](const JsonValueReader&) { return 0; });
        return out;
    }
    const QJsonArray array = raw.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The index is the position in the document, which can differ from the position in the
        // result once an earlier record has been left out.
        const QString where = QStringLiteral("%1[%2]").arg(list.key).arg(i);
        if (!array.at(i).isObject()) {
            damage.append(where + QStringLiteral(": not an object; left out"));
            continue;
        }
        QJsonObject object = array.at(i).toObject();
        const QJsonValue date = object.value(list.dateKey);
        const bool unreadable = sidecarDateUnreadable(date, list.dateRequired);
        // Puts a well-formed date in place so that readJson does not reject the whole record for
        // it. The placeholder must not survive: the caller has to overwrite it for the indices in
        // `redated`.
        if (unreadable)
            object.insert(list.dateKey.toString(), QStringLiteral("2001-01-01T00:00:00Z"));
        QString dropped;
        if (!list.droppableDateKey.isEmpty()) {
            const QJsonValue optionalDate = object.value(list.droppableDateKey);
            // The value is noted before it is removed, since the damage line further down still
            // has to show it. `dropped` staying empty means that nothing was removed.
            if (sidecarDateUnreadable(optionalDate, false)) {
                dropped = sidecarShownValue(optionalDate);
                object.remove(list.droppableDateKey.toString());
            }
        }
        // A reader of its own per record keeps a fault inside the record away from the document's
        // reader, where it would fail the whole take.
        const JsonReader reader(object);
        T record = T::readJson(reader);
        if (const auto error = reader.error()) {
            damage.append(where + QStringLiteral(": ") + error->message + QStringLiteral("; left out"));
            continue;
        }
        if (unreadable) {
            // The size before the append is the index the record is about to get. If cues[0] was
            // left out and cues[1] has a bad date, the damage line says cues[1] while `redated`
            // receives 0. This comes after the error check, so a record left out is not listed.
            redated.append(out.size());
            damage.append(where + QStringLiteral(": unreadable %1 %2; a stand-in from the take is used")
                                      .arg(list.dateKey, sidecarShownValue(date)));
        }
        if (!dropped.isEmpty())
            damage.append(where + QStringLiteral(": unreadable %1 %2; left out")
                                      .arg(list.droppableDateKey, dropped));
        out.append(std::move(record));
    }
    return out;
}

}  // namespace

// Writes the required fields first and the optional ones after them. `cues` is written even when
// empty, whereas the other lists and tables are left out then. Optional texts differ: an empty
// takeLabel or trainerToken is left out, but an empty sessionNote, sessionNumber, operatorName or
// showCode is written as an empty string.
QJsonObject SidecarData::toJson() const
{
    QJsonObject out{
        {QStringLiteral("showName"), showName},
        {QStringLiteral("sessionType"), sessionType},
        {QStringLiteral("frameRate"), frameRate},
        {QStringLiteral("cues"), sidecarDatedRecordArray(*this, cues, [](auto& cue) -> auto& { return cue.wallClockTime; })},
    };
    if (auto date = sidecarDateText(recordingDate)) {
        out.insert(QStringLiteral("recordingDate"), *date);
    } else {
        out.insert(QStringLiteral("recordingDate"), isoDateText(usableTakeStart()));
        out.insert(QStringLiteral("recordingDateUnknown"), true);
    }
    if (sessionNumber)
        out.insert(QStringLiteral("sessionNumber"), *sessionNumber);
    if (dropFrame)
        out.insert(QStringLiteral("dropFrame"), true);
    if (recordingDateUnknown)
        out.insert(QStringLiteral("recordingDateUnknown"), true);
    if (sessionNote)
        out.insert(QStringLiteral("sessionNote"), *sessionNote);
    if (hasItems(takeLabel))
        out.insert(QStringLiteral("takeLabel"), *takeLabel);
    if (hasItems(audioTracks))
        out.insert(QStringLiteral("audioTracks"), QJsonArray::fromStringList(*audioTracks));
    if (hasItems(audioChannelMap))
        out.insert(QStringLiteral("audioChannelMap"), recordArray(*audioChannelMap));
    if (hasItems(timecodeSegments))
        out.insert(QStringLiteral("timecodeSegments"), recordArray(*timecodeSegments));
    if (hasItems(waveformBins))
        out.insert(QStringLiteral("waveformBins"), floatArray(*waveformBins));
    // Tested on the table as a whole: a track whose own list of levels is empty is still written,
    // as an empty array.
    if (hasItems(trackWaveformBins)) {
        QJsonObject tracks;
        for (auto it = trackWaveformBins->cbegin(); it != trackWaveformBins->cend(); ++it)
            tracks.insert(it.key(), floatArray(it.value()));
        out.insert(QStringLiteral("trackWaveformBins"), tracks);
    }
    if (hasItems(notes))
        out.insert(QStringLiteral("notes"),
                   sidecarDatedRecordArray(*this, *notes, [](auto& note) -> auto& { return note.wallClock; }));
    if (hasItems(showEvents))
        out.insert(QStringLiteral("showEvents"),
                   sidecarDatedRecordArray(*this, *showEvents, [](auto& event) -> auto& { return event.wallClock; }));
    if (operatorName)
        out.insert(QStringLiteral("operatorName"), *operatorName);
    if (showCode)
        out.insert(QStringLiteral("showCode"), *showCode);
    if (showStartCue)
        out.insert(QStringLiteral("showStartCue"), *showStartCue);
    if (hasItems(timingIntervals))
        out.insert(QStringLiteral("timingIntervals"), recordArray(*timingIntervals));
    if (showEndCue)
        out.insert(QStringLiteral("showEndCue"), *showEndCue);
    if (hasItems(departmentLabels))
        out.insert(QStringLiteral("departmentLabels"), stringTable(*departmentLabels));
    if (hasItems(departmentColors))
        out.insert(QStringLiteral("departmentColors"), stringTable(*departmentColors));
    if (hasItems(departmentIcons))
        out.insert(QStringLiteral("departmentIcons"), stringTable(*departmentIcons));
    if (hasItems(timecodeSections))
        out.insert(QStringLiteral("timecodeSections"), recordArray(*timecodeSections));
    if (hasItems(trainerToken))
        out.insert(QStringLiteral("trainerToken"), *trainerToken);
    if (takeId)
        out.insert(QStringLiteral("takeId"), uuidText(*takeId));
    if (hasItems(clockSegments))
        out.insert(QStringLiteral("clockSegments"), recordArray(*clockSegments));
    return out;
}

// The three record lists are built directly, which spares the waveforms and all the other fields.
// Without cues the result is an empty array, not undefined, as in toJson. Another key works too
// but builds the whole object just to pick one value.
QJsonValue SidecarData::listJson(QStringView list) const
{
    if (list == u"cues")
        return sidecarDatedRecordArray(*this, cues, [](auto& cue) -> auto& { return cue.wallClockTime; });
    if (list == u"notes")
        return hasItems(notes) ? QJsonValue(sidecarDatedRecordArray(*this, *notes, [](auto& note) -> auto& {
            return note.wallClock;
        }))
                               : QJsonValue(QJsonValue::Undefined);
    if (list == u"showEvents")
        return hasItems(showEvents) ? QJsonValue(sidecarDatedRecordArray(*this, *showEvents, [](auto& event) -> auto& {
            return event.wallClock;
        }))
                                    : QJsonValue(QJsonValue::Undefined);
    return toJson().value(list);
}

Expected<QByteArray> SidecarData::encodedJSON() const
{
    const QJsonObject object = toJson();
    // JSON has no form for NaN or infinity, so the check has to come before the text is made. One
    // such number anywhere in the record fails the whole encoding.
    if (auto finite = checkFiniteNumbers(object); !finite)
        return finite.error();
    return jsonPrettySorted(object);
}

// Does not stop at a fault: a field that cannot be read is reported to `r` and reading continues.
// The returned data is therefore meaningful only if `r` holds no error afterwards, which a direct
// caller must check itself, as decode does through reader.result.
SidecarData SidecarData::readJson(const JsonReader& r, QStringList* damage)
{
    QStringList found;
    QList<qsizetype> redatedCues;
    QList<qsizetype> redatedNotes;
    QList<qsizetype> redatedEvents;
    SidecarData data;
    // require reports a missing key; the field then keeps its default, and the fault already
    // stands in the reader.
    if (r.require(u"showName"))
        data.showName = r.string(u"showName");
    if (r.require(u"sessionType"))
        data.sessionType = r.string(u"sessionType");
    data.sessionNumber = r.optionalString(u"sessionNumber");
    if (r.require(u"frameRate"))
        data.frameRate = r.real(u"frameRate");
    data.dropFrame = r.boolean(u"dropFrame", false);
    if (r.require(u"recordingDate"))
        data.recordingDate = readSidecarDate(r.at(u"recordingDate"));
    data.recordingDateUnknown = r.boolean(u"recordingDateUnknown", false);
    data.sessionNote = r.optionalString(u"sessionNote");
    data.takeLabel = r.optionalString(u"takeLabel");
    data.audioTracks = nonEmpty(r.optionalStringList(u"audioTracks"));
    data.audioChannelMap = optionalRecords<AudioChannelRoute>(r, u"audioChannelMap");
    data.timecodeSegments = optionalRecords<TimecodeSegment>(r, u"timecodeSegments");
    // Shared by the mixed waveform and the waveforms of the tracks, so levels out of range in
    // either end up in the same damage list.
    const auto level = [&found](const JsonValueReader& v) { return readLevel(v, found); };
    data.waveformBins = nonEmpty(r.optionalArray(u"waveformBins", level));
    if (r.contains(u"trackWaveformBins")) {
        // The type is checked here because a wrong type must fail the document instead of passing
        // as an absent table.
        if (!r.at(u"trackWaveformBins").raw().isObject())
            r.fail(u"trackWaveformBins", QStringLiteral("expected an object"));
        else
            data.trackWaveformBins = nonEmpty(std::optional(
                r.map(u"trackWaveformBins", [&level](const JsonValueReader& v) { return v.toArray(level); })));
    }
    data.trainerToken = r.optionalString(u"trainerToken");
    data.takeId = r.optionalUuid(u"takeId");
    data.cues = sidecarReadDatedRecords<CueEvent>(r, {u"cues", u"wallClockTime", true, {}}, found, redatedCues);
    // A note without a wall clock takes the take's stand-in too, not the
    // moment of the reading: every read of one record is the same.
    data.notes = presentWhenNotEmpty(
        sidecarReadDatedRecords<NoteEvent>(r, {u"notes", u"wallClock", true, u"completedAt"}, found, redatedNotes));
    data.showEvents = presentWhenNotEmpty(
        sidecarReadDatedRecords<ShowEvent>(r, {u"showEvents", u"wallClock", true, {}}, found, redatedEvents));
    data.operatorName = r.optionalString(u"operatorName");
    data.showCode = r.optionalString(u"showCode");
    data.showStartCue = r.optionalDouble(u"showStartCue");
    data.timingIntervals = optionalRecords<ShowIntervalTiming>(r, u"timingIntervals");
    data.showEndCue = r.optionalDouble(u"showEndCue");
    data.departmentLabels = optionalStringTable(r, u"departmentLabels");
    data.departmentColors = optionalStringTable(r, u"departmentColors");
    data.departmentIcons = optionalStringTable(r, u"departmentIcons");
    data.timecodeSections = optionalRecords<TimecodeSection>(r, u"timecodeSections");
    data.clockSegments = optionalRecords<ClockSegment>(r, u"clockSegments");
    // Stand-ins once the take's dates and clock segments are known.
    for (qsizetype i : redatedCues)
        data.cues[i].wallClockTime = data.standInWallClock(data.cues[i].videoTimestamp);
    // Dereferencing is sound: an index in redatedNotes exists only if that note was appended, so
    // the list was not empty and was kept. The same holds for the show events below.
    for (qsizetype i : redatedNotes)
        (*data.notes)[i].wallClock = data.standInWallClock((*data.notes)[i].videoTimestamp);
    for (qsizetype i : redatedEvents)
        (*data.showEvents)[i].wallClock = data.standInWallClock((*data.showEvents)[i].videoTimestamp);
    // Replaces the caller's list instead of adding to it.
    if (damage)
        *damage = found;
    return data;
}

// Three outcomes: bytes that are no JSON object fail at once, a fault in the reader fails after
// the full read, and otherwise the data is returned with its repairs logged one line each.
Expected<SidecarData> SidecarData::decode(const QByteArray& bytes, const QString& takeName, QStringList* damage)
{
    auto object = parseJsonObject(bytes);
    if (!object)
        return object.error();
    const JsonReader reader(*object);
    // A list of its own, so the repairs are logged even when the caller passes no `damage`.
    QStringList found;
    SidecarData data = readJson(reader, &found);
    Expected<SidecarData> result = reader.result(std::move(data));
    // With the document refused, no repaired take exists, so neither the log nor the caller hears
    // of repairs.
    if (!result)
        found.clear();
    // A repaired record is read, but stage managers must be able to tell
    // which take lost or changed what.
    const QString name = takeName.isEmpty() ? QStringLiteral("a take") : takeName;
    for (const QString& line : found)
        AppLogManager::shared().warn(QStringLiteral("metadata"), QStringLiteral("Cue record of %1: %2").arg(name, line));
    if (damage)
        *damage = found;
    return result;
}

// Finds the date of video time 0 in falling order of trust: the recording date, then a cue's date
// less its video time, then a note's, and at last the present moment. A cue dated 20:10:00 at 600
// s gives 20:00:00. recordingDateUnknown plays no part: a usable date is taken even when it is
// flagged.
QDateTime SidecarData::usableTakeStart() const
{
    if (sidecarDateText(recordingDate))
        return recordingDate;
    const auto inferred = [](const QDateTime& when, double videoTime) -> std::optional<QDateTime> {
        // The limit of 1e9 seconds keeps the product in milliseconds at 1e12 or less, well inside
        // what llround can return.
        if (!sidecarDateText(when) || !std::isfinite(videoTime) || std::abs(videoTime) > 1e9)
            return std::nullopt;
        const QDateTime start = when.addMSecs(-std::llround(videoTime * 1000.0));
        // Subtracting may lead to a date that cannot be written, so the result is tested again and
        // the next record gets its turn.
        if (!sidecarDateText(start))
            return std::nullopt;
        return start;
    };
    for (const CueEvent& cue : cues) {
        if (auto start = inferred(cue.wallClockTime, cue.videoTimestamp))
            return *start;
    }
    for (const NoteEvent& note : notes.value_or(QList<NoteEvent>())) {
        if (auto start = inferred(note.wallClock, note.videoTimestamp))
            return *start;
    }
    return QDateTime::currentDateTimeUtc();
}

// Tries the clock at that video time first, then the take's start plus the video time, then the
// start alone. Each moved date is tested before it is returned.
QDateTime SidecarData::standInWallClock(double videoTime) const
{
    const QDateTime start = usableTakeStart();
    // Must come before wallClockDate, which rounds the video time without checking it.
    if (!std::isfinite(videoTime) || std::abs(videoTime) > 1e9)
        return start;
    // Fails over when the clock is unknown there, as in a clock segment without a start or a take
    // with recordingDateUnknown; the time is then counted from the take's start.
    if (auto at = wallClockDate(videoTime); at && sidecarDateText(*at))
        return *at;
    const QDateTime moved = start.addMSecs(std::llround(videoTime * 1000.0));
    return sidecarDateText(moved) ? moved : start;
}

// Walks the clock segments from the back and takes the first that begins at or before the time, so
// the list has to be in rising order of offset. With segments at 0 and 100, time 130 is the second
// one's start plus 30 s. A time before all of them falls back to the recording date.
std::optional<QDateTime> SidecarData::wallClockDate(double videoTime) const
{
    if (clockSegments) {
        for (auto it = clockSegments->crbegin(); it != clockSegments->crend(); ++it) {
            if (it->offset <= videoTime) {
                // A segment without a start marks a stretch whose clock is unknown. Earlier
                // segments and the recording date must not answer for it.
                if (!it->start)
                    return std::nullopt;
                return it->start->addMSecs(std::llround((videoTime - it->offset) * 1000.0));
            }
        }
    }
    if (recordingDateUnknown)
        return std::nullopt;
    return recordingDate.addMSecs(std::llround(videoTime * 1000.0));
}

// Tells two cases apart: `held` false means that no segment covers the time, `held` true with no
// text means that one does but cannot give a timecode. timecodeText falls back to the cues in the
// first case alone.
SidecarData::SegmentLookup SidecarData::lookUpSegment(double videoTime, double fps, bool df) const
{
    if (!timecodeSegments || timecodeSegments->isEmpty())
        return {};
    QList<TimecodeSegment> sorted = *timecodeSegments;
    // Sorts a copy, as the stored order need not be by time; segments with equal start times keep
    // their stored order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TimecodeSegment& a, const TimecodeSegment& b) { return a.startTime < b.startTime; });
    // Both ends count as inside, with 1 ms of tolerance at the end. Where one segment ends at 10 s
    // and the next starts there, time 10 belongs to the earlier one.
    const auto holder = std::find_if(sorted.cbegin(), sorted.cend(), [videoTime](const TimecodeSegment& s) {
        return s.startTime <= videoTime && videoTime <= s.startTime + s.duration + 0.001;
    });
    if (holder == sorted.cend())
        return {};
    SegmentLookup lookup;
    lookup.held = true;
    const auto start = Timecode::parse(holder->startLTC, df, fps);
    if (!start)
        return lookup;
    const std::int64_t startFrames = start->totalFrames();
    const auto end = Timecode::parse(holder->endLTC, df, fps);
    // With two usable labels the position is interpolated between them, so the text meets the end
    // label exactly even if the timecode ran slightly faster or slower than the video. Labels 250
    // frames apart over 10 s give, at 4 s, fraction 0.4 and the start plus 100 frames. Very short
    // segments are excluded because of the division.
    if (end && end->totalFrames() > startFrames && holder->duration > 0.0001) {
        const double fraction = std::clamp((videoTime - holder->startTime) / holder->duration, 0.0, 1.0);
        const double span = static_cast<double>(end->totalFrames() - startFrames);
        lookup.text = timecodeAt(startFrames + static_cast<std::int64_t>(std::round(fraction * span)), fps, df);
        return lookup;
    }
    // Without an end label later than the start, the time since the segment's start is counted at
    // `fps`.
    const auto offset = framesForSeconds(videoTime - holder->startTime, fps);
    if (!offset)
        return lookup;
    lookup.text = timecodeAt(startFrames + std::max<std::int64_t>(0, *offset), fps, df);
    return lookup;
}

std::optional<QString> SidecarData::segmentTimecodeText(double videoTime, double fps, bool dropFrame) const
{
    return lookUpSegment(videoTime, fps, dropFrame).text;
}

// Counts from the timecode stamped on a cue. If that stamp cannot be read the answer is none; no
// other cue is tried.
std::optional<QString> SidecarData::cueTimecodeText(double videoTime, double fps, bool df) const
{
    if (cues.isEmpty())
        return std::nullopt;
    // The earliest cue is searched for by time, not taken from the front of the list.
    const auto first = std::min_element(cues.cbegin(), cues.cend(), [](const CueEvent& a, const CueEvent& b) {
        return a.videoTimestamp < b.videoTimestamp;
    });
    auto countFrom = [&](const CueEvent& cue) -> std::optional<QString> {
        const auto stamp = Timecode::parse(cue.ltcTimecode, df, fps);
        if (!stamp)
            return std::nullopt;
        const auto offset = framesForSeconds(videoTime - cue.videoTimestamp, fps);
        if (!offset)
            return std::nullopt;
        return timecodeAt(stamp->totalFrames() + *offset, fps, df);
    };
    if (videoTime < first->videoTimestamp) {
        // Counting back before the first cue is limited to less than 120 s: with that cue at 300
        // s, time 181 is answered and time 180 is not.
        if (videoTime - first->videoTimestamp > -120.0)
            return countFrom(*first);
        return std::nullopt;
    }
    // Takes the last cue in list order at or before the time, which is the nearest one as long as
    // the cues are stored by time.
    for (auto it = cues.crbegin(); it != cues.crend(); ++it) {
        if (it->videoTimestamp <= videoTime)
            return countFrom(*it);
    }
    return std::nullopt;
}

std::optional<QString> SidecarData::timecodeText(double videoTime, double fps, bool dropFrame) const
{
    if (timecodeSegments && !timecodeSegments->isEmpty()) {
        const SegmentLookup lookup = lookUpSegment(videoTime, fps, dropFrame);
        // A segment that covers the time has the final word, even with no text.
        if (lookup.held)
            return lookup.text;
        double earliest = timecodeSegments->first().startTime;
        for (const auto& segment : *timecodeSegments)
            earliest = std::min(earliest, segment.startTime);
        // Before the first segment there is no timecode, and the cues are not asked. With segments
        // at 10-20 s and 30-40 s, time 5 gives none, while 25 and 45 go on to the cues.
        if (videoTime < earliest)
            return std::nullopt;
    }
    return cueTimecodeText(videoTime, fps, dropFrame);
}

// Numbers are compared exactly, so a marker stays only while some cue holds the very same value.
// Call it after the cue list has its final content.
void SidecarData::dropShowMarkersWithoutCue()
{
    const auto hasCueNumbered = [this](double number) {
        return std::any_of(cues.begin(), cues.end(), [number](const CueEvent& cue) { return cue.cueNumber == number; });
    };
    if (showStartCue && !hasCueNumbered(*showStartCue))
        showStartCue.reset();
    if (showEndCue && !hasCueNumbered(*showEndCue))
        showEndCue.reset();
}

}  // namespace corvallet
