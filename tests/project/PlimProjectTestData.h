/*
 * Supplies the project tests with a filled-in sample document and with wrappers around
 * PlimProjectCodec. The wrappers record a failed encode or decode through gtest and then return an
 * empty object or a new document, so a test carries on to its own checks without touching a
 * missing result. They use EXPECT because ASSERT can't be used in a function that returns a value.
 * The functions are inline, so several test sources can include this header without duplicate
 * definitions.
 */
#pragma once

#include "overlays/OverlayLayoutLibrary.h"
#include "project/PlimProject.h"
#include "project/PlimProjectCodec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace corvallet::test {

// Months and days count from 1. The zone is given explicitly, so the results don't shift with the
// local time zone of the machine running the tests.
inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// A document with every key set to a value other than its default.
inline PlimProject fullProject()
{
    // Ids and times are fixed, so two calls build equal documents. Values must also lie within the
    // limits the reader enforces, or a round trip would change them: a channel above 1023, for
    // example, would come back as 1023.
    PlimProject p;
    p.showName = QStringLiteral("Hamlet");
    p.sessionType = QStringLiteral("Dress Rehearsal");
    AudioTrack vocals;
    vocals.id = QUuid::fromString(QStringLiteral("11111111-1111-1111-1111-111111111111"));
    vocals.name = QStringLiteral("Vocals");
    vocals.deviceUID = QStringLiteral("hw:1");
    vocals.channelIndex = 3;
    vocals.isMuted = true;
    // The fractions used here, such as 0.5, 0.75 and 12.5, have exact binary forms. They pass
    // between float, double and JSON text without rounding, which lets the tests compare for
    // equality.
    vocals.gain = 0.5f;
    vocals.filters.gateEnabled = true;
    // Assigning replaces the default tracks rather than adding to them, so the document holds
    // exactly one track. The buses below work the same way.
    p.audioTracks = {vocals};
    OutputBus bus;
    bus.id = QUuid::fromString(QStringLiteral("22222222-2222-2222-2222-222222222222"));
    bus.name = QStringLiteral("Stage");
    bus.deviceUID = QStringLiteral("out:1");
    bus.channelIndex = 4;
    bus.rightChannelIndex = 5;
    bus.volume = 0.75f;
    bus.delayMs = 12.5;
    p.outputBuses = {bus};
    // Each row has one column because there is one bus. Three rows stay under the reader's cut-off
    // of five, so they survive a round trip as they are.
    p.outputMatrix = {{true}, {false}, {true}};
    p.pgmDeviceUID = QStringLiteral("pgm-device");
    p.ltcDeviceUID = QStringLiteral("ltc-device");
    p.pgmChannelIndex = 2;
    p.ltcChannelIndex = 7;
    ProjectRecording rec;
    rec.id = QUuid::fromString(QStringLiteral("33333333-3333-3333-3333-333333333333"));
    rec.bookmarkData = QByteArrayLiteral("CVBK1{}");
    rec.relativePath = QStringLiteral("Recordings/Hamlet_Tech_01A.mov");
    rec.filename = QStringLiteral("Hamlet_Tech_01A.mov");
    rec.showName = QStringLiteral("Hamlet");
    // The recording date and the entry's other date further down are different times, 19:30 and
    // 22:00, so swapping the two keys would show up.
    rec.recordingDate = utc(2024, 5, 1, 19, 30);
    rec.hasCues = rec.hasLXCues = rec.hasQLabCues = rec.hasTimecode = rec.hasNotes = true;
    // An entry read from an empty object still writes the five flags above, but none of the next
    // four. They are set one by one here, with both true and false among them.
    rec.hasPosition = true;
    rec.hasMillumin = false;
    rec.hasPixera = true;
    rec.hasDisguise = false;
    rec.note = QStringLiteral("Good run");
    rec.date = utc(2024, 5, 1, 22, 0);
    rec.size = 123456789;
    ShowRunTimes runTimes;
    // The parts add up: acts of 3600 and 2700 seconds plus an interval of 900 make 7200. The late
    // start of 120 is not part of that total.
    runTimes.totalSeconds = 7200;
    runTimes.actSeconds = {3600, 2700};
    runTimes.intervalSeconds = {900};
    runTimes.lateStartSeconds = 120;
    rec.runTimes = runTimes;
    rec.lightingCueNumbers = QList<double>{1, 2.5, 10};
    rec.sessionKey = QStringLiteral("Hamlet_Tech_01");
    rec.takeLabel = QStringLiteral("A");
    rec.takeNote = QStringLiteral("First take");
    p.recordings = {rec};
    p.recordingFolderBookmark = QByteArrayLiteral("rec-folder");
    p.filesInSubfolders = true;
    p.snapshotsFolderBookmark = QByteArrayLiteral("snapshots");
    p.reportsFolderBookmark = QByteArrayLiteral("reports");
    // Filled by position: the second value is the output channel, the third the volume and the
    // fourth postDSP, so reordering the struct's members would change what this sets. A volume of
    // 1.5 is within the reader's limit of 2.
    p.monitorSettings = ProjectMonitorSettings{QStringLiteral("monitor"), 3, 1.5, true};
    // The first byte is not valid UTF-8 on its own, so this data survives only if the codec stores
    // it as encoded bytes and not as plain text.
    p.showLogoData = QByteArrayLiteral("\x89PNG");
    p.reportCompanyName = QStringLiteral("Globe Theatre");
    p.stageDisplayLogoData = QByteArrayLiteral("logo");
    p.stageDisplayUsesCustomLogo = true;
    OverlayLayoutLibrary library;
    library.selectedPresetID = QUuid::fromString(QStringLiteral("44444444-4444-4444-4444-444444444444"));
    p.overlayLayoutLibrary = library;
    p.showStartCue = 1;
    p.recordWithMainSequence = true;
    p.callerEnabled = true;
    // Must not be 10, the default, because the writer leaves the key out at that value and the
    // sample would no longer cover it.
    p.callerLeadSeconds = 8;
    p.callerThirty = true;
    ShowIntervalTiming interval;
    interval.id = QUuid::fromString(QStringLiteral("55555555-5555-5555-5555-555555555555"));
    interval.startCue = 45;
    interval.endCue = 46;
    // Agrees with the observed times below: 4500 minus 3600 is 900.
    interval.durationSeconds = 900;
    interval.observedStart = 3600;
    interval.observedEnd = 4500;
    interval.detected = true;
    p.timingIntervals = {interval};
    p.showEndCue = 120;
    // This flag is true by default, as are the two "use detected" flags, the cloud snapshots and
    // the stage messages to mobile. They are set to false here so that a lost key would show.
    p.showStateAutoAdvance = false;
    p.showStateRequireDress = true;
    p.showTimes = {QStringLiteral("14:30"), QStringLiteral("19:30")};
    p.consoleType = QStringLiteral("ETC Eos");
    p.ma3SequenceNumber = 7;
    p.ma3UseDetectedSeq = false;
    p.eosDefaultCueList = 3;
    p.eosUseDetectedCueList = false;
    // The same text as the key of the seen track below, so the main track refers to an entry that
    // exists.
    p.mainLXTrackKey = QStringLiteral("eos:3");
    SeenLXTrack track;
    track.key = QStringLiteral("eos:3");
    track.label = QStringLiteral("List 3");
    track.name = QStringLiteral("Main");
    track.source = CueSource::eos;
    p.lxTracksSeen = {track};
    p.liveNotesCloudCode = QStringLiteral("ABC123");
    p.liveNotesCloudEnabled = true;
    p.liveNotesCloudPassword = QStringLiteral("opensesame");
    p.liveNotesCloudSnapshots = false;
    // Has to be one of the texts the reader knows. An unknown one would come back as "auto", and
    // an unknown send trigger as "every".
    p.reportModeRaw = QStringLiteral("draft_notify");
    p.autoSendTriggerRaw = QStringLiteral("completed");
    p.chatEnabled = true;
    p.chatStoreEnabled = true;
    p.stageMessagesToMobile = false;
    p.departmentColors = {{QStringLiteral("lighting"), QStringLiteral("#FFAA00")}};
    p.quickNotes = {{QStringLiteral("sound"), {QStringLiteral("Louder"), QStringLiteral("Softer")}}};
    p.departmentLabels = {{QStringLiteral("lighting"), QStringLiteral("LX")}};
    p.departmentIcons = {{QStringLiteral("lighting"), QStringLiteral("lightbulb")}};
    p.sessionReportRecipients = {QStringLiteral("sm@example.org")};
    ShowBibleEntry entry;
    entry.id = QUuid::fromString(QStringLiteral("66666666-6666-6666-6666-666666666666"));
    entry.cueNumber = 12;
    entry.title = QStringLiteral("Fog");
    entry.body = QStringLiteral("Check the fog level");
    entry.updatedAt = utc(2024, 4, 30, 12);
    p.showBible = {entry};
    p.mvrData = QByteArrayLiteral("PK\x03\x04");
    p.mvrBookmarkData = QByteArrayLiteral("mvr-bookmark");
    p.mvrFilename = QStringLiteral("Stage.mvr");
    PSNBinding binding;
    binding.id = QUuid::fromString(QStringLiteral("77777777-7777-7777-7777-777777777777"));
    binding.psnTrackerID = 4;
    binding.psnTrackerName = QStringLiteral("Hamlet");
    binding.mvrObjectUUID = QStringLiteral("88888888-8888-8888-8888-888888888888");
    binding.relative = false;
    binding.cornerIndex = 2;
    p.psnBindings = {binding};
    SafeZone zone;
    zone.id = QUuid::fromString(QStringLiteral("99999999-9999-9999-9999-999999999999"));
    zone.name = QStringLiteral("Trap");
    zone.shape.kind = SafeZone::Shape::Kind::cylinder;
    zone.shape.radius = 1.5f;
    zone.shape.halfHeight = 2.0f;
    zone.cx = 1.25f;
    zone.margin = 0.5f;
    p.safeZones = {zone};
    SafeZoneCueRule rule;
    rule.id = QUuid::fromString(QStringLiteral("AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAA"));
    rule.cueNumber = 20.5;
    // The rule points to its zone by id, so the zone's id must be set before this line.
    rule.zoneID = zone.id;
    rule.action = SafeZoneCueRule::Action::deactivate;
    p.safeZoneRules = {rule};
    StageObject object;
    object.id = QUuid::fromString(QStringLiteral("BBBBBBBB-BBBB-BBBB-BBBB-BBBBBBBBBBBB"));
    object.name = QStringLiteral("Riser");
    object.modelData = QByteArrayLiteral("glTF");
    object.modelExt = QStringLiteral("glb");
    p.stageObjects = {object};
    TimecodeSection section;
    section.id = QUuid::fromString(QStringLiteral("CCCCCCCC-CCCC-CCCC-CCCC-CCCCCCCCCCCC"));
    section.name = QStringLiteral("Act 1");
    section.startSeconds = 0;
    section.endSeconds = 3600;
    section.colorHex = QStringLiteral("#336699");
    p.timecodeSections = {section};
    // Call attempts are held as plain JSON objects instead of a struct of their own, and so is the
    // export watermark below.
    p.callAttempts = {QJsonObject{{QStringLiteral("id"), QStringLiteral("DDDDDDDD-DDDD-DDDD-DDDD-DDDDDDDDDDDD")}}};
    ProjectOSCAction action;
    action.id = QUuid::fromString(QStringLiteral("EEEEEEEE-EEEE-EEEE-EEEE-EEEEEEEEEEEE"));
    action.label = QStringLiteral("Start");
    action.address = QStringLiteral("/go");
    p.oscEventActions = {action};
    p.ignoredCueLists = QStringLiteral("2,5-7");
    p.exportWatermark = QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("text"), QStringLiteral("Draft")}};
    // Needed for the bookmark on the next line to be saved at all: the writer drops a bookmark
    // that has no path.
    p.videoFolderPath = QStringLiteral("/media/video");
    p.videoFolderBookmark = QByteArrayLiteral("video-bookmark");
    p.sessionTypeNames = {{QStringLiteral("Tech Rehearsal"), QStringLiteral("Tech")}};
    // The key repeats the recording's sessionKey, which ties these details to that session.
    p.sessionDetails = {{QStringLiteral("Hamlet_Tech_01"), SessionDetail{QStringLiteral("Tech one"), QStringLiteral("Long")}}};
    // Must hold at least one id, since the writer leaves out an empty order. It uses the sample
    // recording's own id.
    p.libraryCustomOrder = QList<QUuid>{rec.id};
    return p;
}

// The document as the codec writes it, as a JSON object (a failure fails the test).
inline QJsonObject encodedObject(const PlimProject& project)
{
    auto bytes = PlimProjectCodec::encode(project);
    EXPECT_TRUE(bytes.hasValue());
    // After a failed encode the empty array parses to an empty object, so checks for expected keys
    // fail too, while checks that a key is absent would still pass.
    return QJsonDocument::fromJson(bytes.valueOr(QByteArray())).object();
}

// The document the codec reads from `json`; a failure fails the test and gives
// a new document.
inline PlimProject decodeJson(const QByteArray& json)
{
    auto decoded = PlimProjectCodec::decode(json);
    // Shows at most the first 200 bytes of the input, which keeps the message for a large document
    // readable, followed by the codec's own error text.
    EXPECT_TRUE(decoded.hasValue()) << json.left(200).constData() << ": "
                                    << (decoded ? "" : decoded.error().message.toStdString());
    return decoded.valueOr(PlimProject());
}

}  // namespace corvallet::test
