#pragma once

#include "model/ProjectMonitorSettings.h"
#include "project/ProjectRecording.h"

#include "audio/AudioTrack.h"
#include "audio/OutputBus.h"
#include "model/ShowBibleEntry.h"
#include "model/ProjectOSCAction.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "model/SeenLXTrack.h"
#include "project/SessionDetail.h"
#include "model/ShowIntervalTiming.h"
#include "stage/StageObject.h"
#include "model/TimecodeSection.h"
#include "tracking/PSNBinding.h"
#include "tracking/SafeZone.h"
#include "tracking/SafeZoneCueRule.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace corvallet {

// The show file: everything a show carries between stations. Defaults are
// those a reader fills in for a missing key; `PlimProjectCodec` reads and
// writes the file.
struct PlimProject {
    static constexpr int currentFormatVersion = 1;

    int formatVersion = currentFormatVersion;
    QString showName = QStringLiteral("New Show");
    QString sessionType = QStringLiteral("Tech Rehearsal");
    QList<AudioTrack> audioTracks;
    QList<OutputBus> outputBuses;
    QList<QList<bool>> outputMatrix;
    std::optional<QString> pgmDeviceUID;
    std::optional<QString> ltcDeviceUID;
    int pgmChannelIndex = 0;
    int ltcChannelIndex = 0;
    QList<ProjectRecording> recordings;
    std::optional<QByteArray> recordingFolderBookmark;
    bool filesInSubfolders = false;
    std::optional<QByteArray> snapshotsFolderBookmark;
    std::optional<QByteArray> reportsFolderBookmark;
    std::optional<ProjectMonitorSettings> monitorSettings;
    std::optional<QByteArray> showLogoData;
    QString reportCompanyName;
    std::optional<QByteArray> stageDisplayLogoData;
    bool stageDisplayUsesCustomLogo = false;
    std::optional<OverlayLayoutLibrary> overlayLayoutLibrary;
    std::optional<double> showStartCue;
    bool recordWithMainSequence = false;
    bool callerEnabled = false;
    double callerLeadSeconds = 10.0;
    bool callerThirty = false;
    QList<ShowIntervalTiming> timingIntervals;
    std::optional<double> showEndCue;
    bool showStateAutoAdvance = true;
    bool showStateRequireDress = false;
    QStringList showTimes;
    std::optional<QString> consoleType;
    std::optional<int> ma3SequenceNumber;
    bool ma3UseDetectedSeq = true;
    std::optional<int> eosDefaultCueList;
    bool eosUseDetectedCueList = true;
    std::optional<QString> mainLXTrackKey;
    QList<SeenLXTrack> lxTracksSeen;
    std::optional<QString> liveNotesCloudCode;
    bool liveNotesCloudEnabled = false;
    std::optional<QString> liveNotesCloudPassword;
    bool liveNotesCloudSnapshots = true;
    QString reportModeRaw = QStringLiteral("auto");
    QString autoSendTriggerRaw = QStringLiteral("every");
    bool chatEnabled = false;
    bool chatStoreEnabled = false;
    bool stageMessagesToMobile = true;
    QMap<QString, QString> departmentColors;
    QMap<QString, QStringList> quickNotes;
    QMap<QString, QString> departmentLabels;
    QMap<QString, QString> departmentIcons;
    QStringList sessionReportRecipients;
    QList<ShowBibleEntry> showBible;
    std::optional<QByteArray> mvrData;
    std::optional<QByteArray> mvrBookmarkData;
    std::optional<QString> mvrFilename;
    QList<PSNBinding> psnBindings;
    QList<SafeZone> safeZones;
    QList<SafeZoneCueRule> safeZoneRules;
    QList<StageObject> stageObjects;
    QList<TimecodeSection> timecodeSections;
    // Records of the show-calling trainer and of the export watermark, kept as
    // the document holds them; their subsystems read them.
    QList<QJsonObject> callAttempts;
    QList<ProjectOSCAction> oscEventActions;
    QString ignoredCueLists;
    std::optional<QJsonObject> exportWatermark;
    std::optional<QString> videoFolderPath;
    std::optional<QByteArray> videoFolderBookmark;
    QMap<QString, QString> sessionTypeNames;
    QMap<QString, SessionDetail> sessionDetails;
    std::optional<QList<QUuid>> libraryCustomOrder;

    // A new document: the three default tracks, the two default buses and the
    // default output matrix (a document read without a matrix gets 4 rows).
    PlimProject();

    // Five mixer rows (the fifth is the cuepoint caller's) over the default
    // buses, each source feeding the bus of its own index.
    static QList<QList<bool>> defaultOutputMatrix();

    static QList<AudioTrack> defaultAudioTracks();
    static QList<OutputBus> defaultOutputBuses();
    // `rows` rows of `buses` entries, true only where row == column.
    static QList<QList<bool>> diagonalMatrix(int rows, int buses);
};

}  // namespace corvallet
