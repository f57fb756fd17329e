#pragma once

#include "model/CueSource.h"
#include "model/LXCue.h"

#include <QString>

#include <optional>

namespace corvallet {

// One cue as it enters the live take (CueManager::addCue): the cue its
// source reported, the show timecode and take time it is stamped with, and
// what only some sources know. Fields left out are unknown.
struct CueIntake {
    LXCue cue{};
    QString timecode{};
    CueSource source = CueSource::unknown;
    // Media servers and QLab: the cue's own id, which later ends, names or
    // times it.
    std::optional<QString> uniqueID{};
    // grandMA3: the sequence; else the cue's own.
    std::optional<qint64> sequenceNumber{};
    // Seconds into the take.
    double videoTime = 0;
    // Eos: the cue list; else the cue's own.
    std::optional<qint64> cueList{};
    // grandMA3: the sequence's name; else the cue's own.
    std::optional<QString> sequenceName{};
    // A cue number that is not a number ("12a", "Pre-show").
    std::optional<QString> cueNumberText{};
    // QLab: the workspace the cue ran in.
    std::optional<QString> qlabInstanceID{};
    std::optional<QString> qlabInstanceLabel{};
};

// How a note joins a take (CueManager::addNote), the one way in for the notes
// of every source: crew phones, the cloud, the remote control, markers and
// cuepoints dropped live, notes typed during playback.
struct NoteIntake {
    // The take being recorded (the stash while a library recording is
    // reviewed during capture); otherwise the recording on screen.
    bool intoLiveTake = true;
    // Kept in wall-clock order (notes made elsewhere arrive late); otherwise
    // appended.
    bool inWallClockOrder = true;
    // Made on this station (its notes are told apart in the merge).
    bool thisStation = false;
    // noteCreated announces it (its still is taken) unless it has one.
    bool announce = true;
    // The device that sent it (a crew page's network, a relaying station),
    // announced with it: its still is asked in that device's share of the
    // recorder's frames. None: this computer's own.
    QString device{};
};

}  // namespace corvallet
