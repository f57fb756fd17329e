/*
 * Turns a project into compact JSON bytes and back, keeping no state between calls. decode parses
 * the bytes, reads the keys through one reader that collects faults, checks that reader once,
 * converts the older interval form and ends with normalize. encode builds a single object and
 * checks its numbers last. The two directions are tied together only by key names and value forms,
 * so a key added or renamed on one side needs the same change on the other.
 */
#include "project/PlimProjectCodec.h"

#include "project/ReportSettings.h"
#include "model/SidecarJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// decode compares against these with exact case, so "show" does not match "Show" and falls back to
// "Tech Rehearsal". The texts themselves are stored in the file; changing one makes decode replace
// that label in files already saved.
const QStringList kSessionTypeLabels = {
    QStringLiteral("Off Venue Rehearsal"), QStringLiteral("Tech Rehearsal"),
    QStringLiteral("Dress Rehearsal"), QStringLiteral("Show")};

// Records read themselves from an object; a non-object element is a fault.
template <typename T>
T readRecord(const JsonValueReader& value)
{
    return T::readJson(value.toObject());
}

// Base64 text is pure ASCII, so the Latin-1 conversion loses nothing: the three bytes of "abc"
// become "YWJj". An empty array becomes an empty string, and callers that test only the optional
// still write its key.
QString base64(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64());
}

// Keeps the order of the list and turns an empty list into an empty array. Leaving a key out is
// the caller's choice: encode writes audioTracks, outputBuses and recordings even when empty, and
// tests the other lists it passes here first.
template <typename T>
QJsonArray arrayOf(const QList<T>& items)
{
    QJsonArray array;
    for (const T& item : items) {
        array.append(item.toJson());
    }
    return array;
}

QJsonArray stringArray(const QStringList& texts)
{
    QJsonArray array;
    for (const QString& text : texts) {
        array.append(text);
    }
    return array;
}

QJsonObject stringMap(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    return object;
}

// Brings an index into 0 to 1023: -1 becomes 0 and 1024 becomes 1023. The channelIndex of an
// output bus does not go through here, because normalize lets it keep -1.
int clampChannel(int channel)
{
    return std::clamp(channel, 0, 1023);
}

}  // namespace

// A read that meets a wrong type does not leave the function; the reader holds the fault and the
// remaining keys are still read. Until r.error() has been asked, p may therefore be only partly
// right, and no step before that point may hand it out.
Expected<PlimProject> PlimProjectCodec::decode(const QByteArray& bytes)
{
    auto parsed = parseJsonObject(bytes);
    if (!parsed) {
        return parsed.error();
    }
    const JsonReader r(*parsed);
    PlimProject p;

    p.formatVersion = r.integer(u"formatVersion", PlimProject::currentFormatVersion);
    p.showName = r.string(u"showName", QStringLiteral("New Show"));
    const QString sessionType = r.string(u"sessionType", QStringLiteral("Tech Rehearsal"));
    // Unlike a wrong type, an unknown label is not a fault: "Matinee" is read as "Tech Rehearsal",
    // and a later encode writes that label.
    p.sessionType = kSessionTypeLabels.contains(sessionType) ? sessionType : QStringLiteral("Tech Rehearsal");
    if (const auto tracks = r.optionalArray(u"audioTracks", &readRecord<AudioTrack>)) {
        p.audioTracks = *tracks;
    }
    if (const auto buses = r.optionalArray(u"outputBuses", &readRecord<OutputBus>)) {
        p.outputBuses = *buses;
    }
    // Row lengths are taken as stored and need not match the number of buses;
    // ProjectAudioSetup::apply fits them later.
    if (const auto matrix = r.optionalArray(u"outputMatrix", [](const JsonValueReader& row) {
            return row.toArray([](const JsonValueReader& cell) { return cell.toBool(); });
        })) {
        p.outputMatrix = *matrix;
    } else {
        // Needs outputBuses to be read already, since their count is the second argument: with two
        // buses the call is diagonalMatrix(4, 2). Moved above the bus read, it would use the buses
        // a new PlimProject starts with.
        p.outputMatrix = PlimProject::diagonalMatrix(4, static_cast<int>(p.outputBuses.size()));
    }
    p.pgmDeviceUID = r.optionalString(u"pgmDeviceUID");
    p.ltcDeviceUID = r.optionalString(u"ltcDeviceUID");
    p.pgmChannelIndex = r.integer(u"pgmChannelIndex");
    p.ltcChannelIndex = r.integer(u"ltcChannelIndex");
    p.recordings = r.array(u"recordings", &readRecord<ProjectRecording>);
    p.recordingFolderBookmark = r.optionalData(u"recordingFolderBookmark");
    p.filesInSubfolders = r.boolean(u"filesInSubfolders");
    p.snapshotsFolderBookmark = r.optionalData(u"snapshotsFolderBookmark");
    p.reportsFolderBookmark = r.optionalData(u"reportsFolderBookmark");
    if (const auto monitor = r.optionalChild(u"monitorSettings")) {
        p.monitorSettings = ProjectMonitorSettings::readJson(*monitor);
    }
    p.showLogoData = r.optionalData(u"showLogoData");
    p.reportCompanyName = r.string(u"reportCompanyName");
    p.stageDisplayLogoData = r.optionalData(u"stageDisplayLogoData");
    p.stageDisplayUsesCustomLogo = r.boolean(u"stageDisplayUsesCustomLogo");
    // The library has its own parser with its own Expected result. Passing its message to r.fail
    // puts the fault beside the others, so the check of r.error() below rejects the document for
    // it too.
    if (r.contains(u"overlayLayoutLibrary")) {
        auto library = OverlayLayoutLibrary::fromJson(r.at(u"overlayLayoutLibrary").raw());
        if (library) {
            p.overlayLayoutLibrary = *std::move(library);
        } else {
            r.fail(u"overlayLayoutLibrary", library.error().message);
        }
    }
    p.showStartCue = r.optionalDouble(u"showStartCue");
    p.recordWithMainSequence = r.boolean(u"recordWithMainSequence");
    p.callerEnabled = r.boolean(u"callerEnabled");
    p.callerLeadSeconds = r.real(u"callerLeadSeconds", 10.0);
    p.callerThirty = r.boolean(u"callerThirty");
    p.timingIntervals = r.array(u"timingIntervals", &readRecord<ShowIntervalTiming>);
    // The older single-interval keys count only when no list is stored, and
    // are not even looked at otherwise.
    std::optional<double> intervalStart;
    std::optional<double> intervalEnd;
    // Skipping these reads also decides what can fail: a wrongly typed intervalStartCue beside a
    // filled list does not reject the document.
    if (p.timingIntervals.isEmpty()) {
        intervalStart = r.optionalDouble(u"intervalStartCue");
        intervalEnd = r.optionalDouble(u"intervalEndCue");
    }
    p.showEndCue = r.optionalDouble(u"showEndCue");
    p.showStateAutoAdvance = r.boolean(u"showStateAutoAdvance", true);
    p.showStateRequireDress = r.boolean(u"showStateRequireDress");
    p.showTimes = r.stringList(u"showTimes");
    p.consoleType = r.optionalString(u"consoleType");
    p.ma3SequenceNumber = r.optionalInt(u"ma3SequenceNumber");
    p.ma3UseDetectedSeq = r.boolean(u"ma3UseDetectedSeq", true);
    p.eosDefaultCueList = r.optionalInt(u"eosDefaultCueList");
    p.eosUseDetectedCueList = r.boolean(u"eosUseDetectedCueList", true);
    p.mainLXTrackKey = r.optionalString(u"mainLXTrackKey");
    p.lxTracksSeen = r.array(u"lxTracksSeen", &readRecord<SeenLXTrack>);
    p.liveNotesCloudCode = r.optionalString(u"liveNotesCloudCode");
    p.liveNotesCloudEnabled = r.boolean(u"liveNotesCloudEnabled");
    p.liveNotesCloudPassword = r.optionalString(u"liveNotesCloudPassword");
    p.liveNotesCloudSnapshots = r.boolean(u"liveNotesCloudSnapshots", true);
    // An unknown text never fails the document; it stands for the first case.
    p.reportModeRaw = rawValue(reportModeFromRawValue(r.string(u"reportModeRaw", QStringLiteral("auto"))));
    p.autoSendTriggerRaw =
        rawValue(autoSendTriggerFromRawValue(r.string(u"autoSendTriggerRaw", QStringLiteral("every"))));
    p.chatEnabled = r.boolean(u"chatEnabled");
    p.chatStoreEnabled = r.boolean(u"chatStoreEnabled");
    p.stageMessagesToMobile = r.boolean(u"stageMessagesToMobile", true);
    const auto text = [](const JsonValueReader& v) { return v.toString(); };
    p.departmentColors = r.map(u"departmentColors", text);
    p.quickNotes = r.map(u"quickNotes", [](const JsonValueReader& v) { return v.toStringList(); });
    p.departmentLabels = r.map(u"departmentLabels", text);
    p.departmentIcons = r.map(u"departmentIcons", text);
    p.sessionReportRecipients = r.stringList(u"sessionReportRecipients");
    // readRecord does not fit, because readJson also needs the date form. encode passes the same
    // form; if the two differed, dates would be written on one scale and read on another.
    p.showBible = r.array(u"showBible", [](const JsonValueReader& v) {
        return ShowBibleEntry::readJson(v.toObject(), ShowBibleEntry::DateForm::secondsSince2001);
    });
    p.mvrData = r.optionalData(u"mvrData");
    p.mvrBookmarkData = r.optionalData(u"mvrBookmarkData");
    p.mvrFilename = r.optionalString(u"mvrFilename");
    p.psnBindings = r.array(u"psnBindings", &readRecord<PSNBinding>);
    p.safeZones = r.array(u"safeZones", &readRecord<SafeZone>);
    p.safeZoneRules = r.array(u"safeZoneRules", &readRecord<SafeZoneCueRule>);
    p.stageObjects = r.array(u"stageObjects", &readRecord<StageObject>);
    p.timecodeSections = r.array(u"timecodeSections", &readRecord<TimecodeSection>);
    // Each attempt stays a plain JSON object, so its fields travel on to encode without being
    // interpreted here. exportWatermark below is handled the same way.
    p.callAttempts = r.array(u"callAttempts", [](const JsonValueReader& v) { return v.toObject().object(); });
    p.oscEventActions = r.array(u"oscEventActions", &readRecord<ProjectOSCAction>);
    p.ignoredCueLists = r.string(u"ignoredCueLists");
    if (const auto watermark = r.optionalChild(u"exportWatermark")) {
        p.exportWatermark = watermark->object();
    }
    p.videoFolderPath = r.optionalString(u"videoFolderPath");
    p.videoFolderBookmark = r.optionalData(u"videoFolderBookmark");
    p.sessionTypeNames = r.map(u"sessionTypeNames", text);
    p.sessionDetails = r.map(u"sessionDetails", &readRecord<SessionDetail>);
    p.libraryCustomOrder = r.optionalArray(u"libraryCustomOrder",
                                           [](const JsonValueReader& v) { return v.toUuid(); });

    // The one check for all the reads above. It has to stay behind the last use of r, or a fault
    // recorded later would go unnoticed.
    if (auto failure = r.error()) {
        return *failure;
    }

    // Turns the older keys into a list of one. A file with only intervalStartCue 40 gets an
    // interval starting at 40 with no end cue; with neither key the list stays empty. The id is
    // made new at each decode, so reading the same older file twice gives two different ids.
    if (p.timingIntervals.isEmpty() && (intervalStart || intervalEnd)) {
        ShowIntervalTiming interval;
        interval.id = QUuid::createUuid();
        interval.startCue = intervalStart;
        interval.endCue = intervalEnd;
        p.timingIntervals.append(interval);
    }
    normalize(p);
    return p;
}

// Corrects values in place and reports nothing back. encode does not call it, so a project changed
// in memory is written as it stands unless the caller normalises it first.
void PlimProjectCodec::normalize(PlimProject& p)
{
    // Only cuts: seven rows become the first five, while three rows stay three.
    // ProjectAudioSetup::apply adds the missing rows, and row widths are left alone here.
    if (p.outputMatrix.size() > 5) {
        p.outputMatrix.resize(5);
    }
    for (AudioTrack& track : p.audioTracks) {
        track.channelIndex = clampChannel(track.channelIndex);
    }
    for (OutputBus& bus : p.outputBuses) {
        // -1 is a permitted value for a bus, so only numbers below it are raised: -7 becomes -1,
        // and 5000 becomes 1023.
        bus.channelIndex = std::clamp(bus.channelIndex, -1, 1023);
        if (bus.rightChannelIndex) {
            // A negative right channel is removed instead of being raised to 0, because 0 is
            // itself a valid index. At the other end 1500 becomes 1023.
            if (*bus.rightChannelIndex < 0) {
                bus.rightChannelIndex.reset();
            } else {
                bus.rightChannelIndex = std::min(*bus.rightChannelIndex, 1023);
            }
        }
        if (bus.delayMs) {
            // The finite test must come first: comparisons with NaN are false, so std::clamp would
            // pass it through, and positive infinity would turn into 2000. Among finite values,
            // -20 becomes 0 and 3500 becomes 2000.
            if (!std::isfinite(*bus.delayMs)) {
                bus.delayMs.reset();
            } else {
                bus.delayMs = std::clamp(*bus.delayMs, 0.0, 2000.0);
            }
        }
    }
    p.pgmChannelIndex = clampChannel(p.pgmChannelIndex);
    p.ltcChannelIndex = clampChannel(p.ltcChannelIndex);
    if (p.monitorSettings)
        p.monitorSettings = p.monitorSettings->corrected();
}

// Some keys are always written, others only when they carry something. A key may be left out only
// if decode gives a missing key the same meaning, so a default changed there has to be matched by
// the test here. The order of the inserts does not show in the text, since QJsonObject keeps its
// keys sorted.
Expected<QByteArray> PlimProjectCodec::encode(const PlimProject& p)
{
    QJsonObject o;
    // The project's own number goes out, not the current constant, so a file read with another
    // version keeps it.
    o.insert(QStringLiteral("formatVersion"), p.formatVersion);
    o.insert(QStringLiteral("showName"), p.showName);
    o.insert(QStringLiteral("sessionType"), p.sessionType);
    o.insert(QStringLiteral("audioTracks"), arrayOf(p.audioTracks));
    o.insert(QStringLiteral("outputBuses"), arrayOf(p.outputBuses));
    QJsonArray matrix;
    for (const QList<bool>& row : p.outputMatrix) {
        QJsonArray cells;
        for (bool cell : row) {
            cells.append(cell);
        }
        matrix.append(cells);
    }
    o.insert(QStringLiteral("outputMatrix"), matrix);
    if (p.pgmDeviceUID) o.insert(QStringLiteral("pgmDeviceUID"), *p.pgmDeviceUID);
    if (p.ltcDeviceUID) o.insert(QStringLiteral("ltcDeviceUID"), *p.ltcDeviceUID);
    o.insert(QStringLiteral("pgmChannelIndex"), p.pgmChannelIndex);
    o.insert(QStringLiteral("ltcChannelIndex"), p.ltcChannelIndex);
    o.insert(QStringLiteral("recordings"), arrayOf(p.recordings));
    if (p.recordingFolderBookmark) o.insert(QStringLiteral("recordingFolderBookmark"), base64(*p.recordingFolderBookmark));
    if (p.filesInSubfolders) o.insert(QStringLiteral("filesInSubfolders"), true);
    if (p.snapshotsFolderBookmark) o.insert(QStringLiteral("snapshotsFolderBookmark"), base64(*p.snapshotsFolderBookmark));
    if (p.reportsFolderBookmark) o.insert(QStringLiteral("reportsFolderBookmark"), base64(*p.reportsFolderBookmark));
    if (p.monitorSettings) o.insert(QStringLiteral("monitorSettings"), p.monitorSettings->toJson());
    if (p.showLogoData) o.insert(QStringLiteral("showLogoData"), base64(*p.showLogoData));
    if (!p.reportCompanyName.isEmpty()) o.insert(QStringLiteral("reportCompanyName"), p.reportCompanyName);
    if (p.stageDisplayLogoData) o.insert(QStringLiteral("stageDisplayLogoData"), base64(*p.stageDisplayLogoData));
    if (p.stageDisplayUsesCustomLogo) o.insert(QStringLiteral("stageDisplayUsesCustomLogo"), true);
    if (p.overlayLayoutLibrary) o.insert(QStringLiteral("overlayLayoutLibrary"), p.overlayLayoutLibrary->toJson());
    if (p.showStartCue) o.insert(QStringLiteral("showStartCue"), *p.showStartCue);
    o.insert(QStringLiteral("recordWithMainSequence"), p.recordWithMainSequence);
    if (p.callerEnabled) o.insert(QStringLiteral("callerEnabled"), true);
    // 10.0 is what decode fills in for a missing key, and it is exact in binary, so comparing with
    // != is reliable: 10.0 is left out and 12.5 is written.
    if (p.callerLeadSeconds != 10.0) o.insert(QStringLiteral("callerLeadSeconds"), p.callerLeadSeconds);
    if (p.callerThirty) o.insert(QStringLiteral("callerThirty"), true);
    if (!p.timingIntervals.isEmpty()) {
        o.insert(QStringLiteral("timingIntervals"), arrayOf(p.timingIntervals));
        // Readers that know only the single-interval form still see the first interval.
        const ShowIntervalTiming& first = p.timingIntervals.first();
        // With intervals 10 to 20 and 30 to 40, these two keys hold 10 and 20. They do not come
        // back as an extra entry, since decode skips them when the list has items.
        if (first.startCue) o.insert(QStringLiteral("intervalStartCue"), *first.startCue);
        if (first.endCue) o.insert(QStringLiteral("intervalEndCue"), *first.endCue);
    }
    if (p.showEndCue) o.insert(QStringLiteral("showEndCue"), *p.showEndCue);
    o.insert(QStringLiteral("showStateAutoAdvance"), p.showStateAutoAdvance);
    o.insert(QStringLiteral("showStateRequireDress"), p.showStateRequireDress);
    if (!p.showTimes.isEmpty()) o.insert(QStringLiteral("showTimes"), stringArray(p.showTimes));
    if (p.consoleType) o.insert(QStringLiteral("consoleType"), *p.consoleType);
    if (p.ma3SequenceNumber) o.insert(QStringLiteral("ma3SequenceNumber"), *p.ma3SequenceNumber);
    o.insert(QStringLiteral("ma3UseDetectedSeq"), p.ma3UseDetectedSeq);
    if (p.eosDefaultCueList) o.insert(QStringLiteral("eosDefaultCueList"), *p.eosDefaultCueList);
    o.insert(QStringLiteral("eosUseDetectedCueList"), p.eosUseDetectedCueList);
    if (p.mainLXTrackKey) o.insert(QStringLiteral("mainLXTrackKey"), *p.mainLXTrackKey);
    if (!p.lxTracksSeen.isEmpty()) o.insert(QStringLiteral("lxTracksSeen"), arrayOf(p.lxTracksSeen));
    if (p.liveNotesCloudCode) o.insert(QStringLiteral("liveNotesCloudCode"), *p.liveNotesCloudCode);
    o.insert(QStringLiteral("liveNotesCloudEnabled"), p.liveNotesCloudEnabled);
    // An empty password is treated like none: no key is written, so it reads back as unset.
    if (p.liveNotesCloudPassword && !p.liveNotesCloudPassword->isEmpty()) {
        o.insert(QStringLiteral("liveNotesCloudPassword"), *p.liveNotesCloudPassword);
    }
    o.insert(QStringLiteral("liveNotesCloudSnapshots"), p.liveNotesCloudSnapshots);
    o.insert(QStringLiteral("reportModeRaw"), p.reportModeRaw);
    o.insert(QStringLiteral("autoSendTriggerRaw"), p.autoSendTriggerRaw);
    o.insert(QStringLiteral("chatEnabled"), p.chatEnabled);
    o.insert(QStringLiteral("chatStoreEnabled"), p.chatStoreEnabled);
    o.insert(QStringLiteral("stageMessagesToMobile"), p.stageMessagesToMobile);
    if (!p.departmentColors.isEmpty()) o.insert(QStringLiteral("departmentColors"), stringMap(p.departmentColors));
    if (!p.quickNotes.isEmpty()) {
        QJsonObject notes;
        // A key whose list is empty is still written, with an empty array, so the key itself is
        // kept.
        for (auto it = p.quickNotes.begin(); it != p.quickNotes.end(); ++it) {
            notes.insert(it.key(), stringArray(it.value()));
        }
        o.insert(QStringLiteral("quickNotes"), notes);
    }
    if (!p.departmentLabels.isEmpty()) o.insert(QStringLiteral("departmentLabels"), stringMap(p.departmentLabels));
    if (!p.departmentIcons.isEmpty()) o.insert(QStringLiteral("departmentIcons"), stringMap(p.departmentIcons));
    if (!p.sessionReportRecipients.isEmpty()) o.insert(QStringLiteral("sessionReportRecipients"), stringArray(p.sessionReportRecipients));
    if (!p.showBible.isEmpty()) {
        QJsonArray entries;
        for (const ShowBibleEntry& entry : p.showBible) {
            entries.append(entry.toJson(ShowBibleEntry::DateForm::secondsSince2001));
        }
        o.insert(QStringLiteral("showBible"), entries);
    }
    if (p.mvrData) o.insert(QStringLiteral("mvrData"), base64(*p.mvrData));
    if (p.mvrBookmarkData) o.insert(QStringLiteral("mvrBookmarkData"), base64(*p.mvrBookmarkData));
    if (p.mvrFilename) o.insert(QStringLiteral("mvrFilename"), *p.mvrFilename);
    if (!p.psnBindings.isEmpty()) o.insert(QStringLiteral("psnBindings"), arrayOf(p.psnBindings));
    if (!p.safeZones.isEmpty()) o.insert(QStringLiteral("safeZones"), arrayOf(p.safeZones));
    if (!p.safeZoneRules.isEmpty()) o.insert(QStringLiteral("safeZoneRules"), arrayOf(p.safeZoneRules));
    if (!p.stageObjects.isEmpty()) o.insert(QStringLiteral("stageObjects"), arrayOf(p.stageObjects));
    if (!p.timecodeSections.isEmpty()) o.insert(QStringLiteral("timecodeSections"), arrayOf(p.timecodeSections));
    if (!p.callAttempts.isEmpty()) {
        QJsonArray attempts;
        for (const QJsonObject& attempt : p.callAttempts) {
            attempts.append(attempt);
        }
        o.insert(QStringLiteral("callAttempts"), attempts);
    }
    if (!p.oscEventActions.isEmpty()) o.insert(QStringLiteral("oscEventActions"), arrayOf(p.oscEventActions));
    if (!p.ignoredCueLists.isEmpty()) o.insert(QStringLiteral("ignoredCueLists"), p.ignoredCueLists);
    if (p.exportWatermark) o.insert(QStringLiteral("exportWatermark"), *p.exportWatermark);
    // The bookmark only means something together with the path it stands for.
    if (p.videoFolderPath && !p.videoFolderPath->isEmpty()) {
        o.insert(QStringLiteral("videoFolderPath"), *p.videoFolderPath);
        if (p.videoFolderBookmark) o.insert(QStringLiteral("videoFolderBookmark"), base64(*p.videoFolderBookmark));
    }
    if (!p.sessionTypeNames.isEmpty()) o.insert(QStringLiteral("sessionTypeNames"), stringMap(p.sessionTypeNames));
    if (!p.sessionDetails.isEmpty()) {
        QJsonObject details;
        for (auto it = p.sessionDetails.begin(); it != p.sessionDetails.end(); ++it) {
            details.insert(it.key(), it.value().toJson());
        }
        o.insert(QStringLiteral("sessionDetails"), details);
    }
    // An empty order is dropped, so after a reload it cannot be told from no order at all.
    if (p.libraryCustomOrder && !p.libraryCustomOrder->isEmpty()) {
        QJsonArray ids;
        for (const QUuid& id : *p.libraryCustomOrder) {
            ids.append(uuidText(id));
        }
        o.insert(QStringLiteral("libraryCustomOrder"), ids);
    }

    // JSON cannot hold an infinite or NaN number; Qt would quietly write null.
    if (auto finite = checkFiniteNumbers(o); !finite) {
        return finite.error();
    }
    return jsonCompact(o);
}

}  // namespace corvallet
