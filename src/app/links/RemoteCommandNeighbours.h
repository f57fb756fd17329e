#pragma once

#include "model/CueEvent.h"
#include "model/NoteEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvallet {

// What the remote control asks of the playback engine. The engine (or an
// adapter over it) plugs itself into RemoteCommandActions; until one does,
// the playback commands are logged as not carried out.
class RemotePlayer {
public:
    virtual ~RemotePlayer() = default;

    virtual bool isPlaying() const = 0;
    virtual std::optional<QUrl> loadedURL() const = 0;
    virtual double currentTime() const = 0;
    virtual QString timecodeString(double seconds) const = 0;
    // A fresh start, not a resume; nothing with nothing loaded.
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void skip(double seconds) = 0;
    virtual void seek(double seconds, bool announceNavigation) = 0;
    // False (with the engine's own message) when the file is gone.
    virtual bool checkSourceAvailable() = 0;
    virtual void stepFrames(int frames) = 0;
    virtual void jumpToNextCue(const QList<CueEvent>& cues) = 0;
    virtual void jumpToPreviousCue(const QList<CueEvent>& cues) = 0;
    virtual void jumpToNextNote(const QList<NoteEvent>& notes) = 0;
    virtual void jumpToPreviousNote(const QList<NoteEvent>& notes) = 0;
    virtual void jumpToNextTimecodeSegment() = 0;
    virtual void jumpToPreviousTimecodeSegment() = 0;
    virtual std::optional<double> loopIn() const = 0;
    virtual std::optional<double> loopOut() const = 0;
    virtual void setLoopIn(double seconds) = 0;
    virtual void setLoopOut(double seconds) = 0;
    virtual void toggleLoop() = 0;
    virtual void setLooping(bool looping) = 0;
    // Looping off, then the loop boundary watch brought up to date.
    virtual void stopLooping() = 0;
    virtual void clearLoop() = 0;
};

// What the remote control asks of the time-shift buffer of the live take.
class RemoteTimeshift {
public:
    virtual ~RemoteTimeshift() = default;

    // Starts scrubbing back; the operator's text of a refusal, or none.
    virtual std::optional<QString> beginScrub() = 0;
    // Back to live; the take goes on.
    virtual void endScrub() = 0;
    virtual void scrubBy(double seconds) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void jumpToCue(int direction, const QList<CueEvent>& cues) = 0;
};

// What the remote control asks of the stage display server.
class RemoteStageDisplay {
public:
    virtual ~RemoteStageDisplay() = default;

    virtual void clearOperatorMessage() = 0;
    // A free message: no preset, not flashing, level info; `color` none keeps
    // the colour shown; `expiry` none keeps it until replaced. The server
    // schedules the expiry, pushes the state to the screens and tells its
    // operator-message listener (the text and an empty second text).
    virtual void showOperatorMessage(const QString& text, const std::optional<QString>& color,
                                     const std::optional<QDateTime>& expiry) = 0;
    virtual void applyOperatorMessagePreset(const QString& id) = 0;
    // Clears the message when that preset is the one shown, else shows it.
    virtual void toggleOperatorMessagePreset(const QString& id) = 0;
    virtual bool outputMasked() const = 0;
    virtual void setOutputMasked(bool masked) = 0;
};

}  // namespace corvallet
