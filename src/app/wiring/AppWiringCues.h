#pragma once

#include "model/LXCue.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

class QObject;
class QString;

namespace corvallet {

namespace consolecues {
struct ConsoleCue;
}

class AppManagers;
class Subscriptions;

// Cue intake links: console cues from the OSC cue input become the current
// cue state and, while a take records, cues of that take stamped with the
// recording time and the current timecode.
void wireCues(AppManagers& managers, Subscriptions& subscriptions, QObject* context);
std::function<void(double, const QString&)> audioConsoleSceneHandler(AppManagers& managers, QObject* context);
void ingestAudioConsoleScene(AppManagers& managers, double number, const QString& name,
                             std::optional<std::chrono::nanoseconds> arrivedAt);
void showUnreadableCueNumber(AppManagers& managers);
void ingestConsoleCue(AppManagers& managers, bool isEos, const LXCue& cue, std::optional<qint64> ma3Sequence,
                      std::optional<qint64> eosCueList, std::optional<std::chrono::nanoseconds> arrivedAt);
// The same for a cue as its input matched it (and, on its thread, may have
// stamped it into the take already).
void ingestConsoleCue(AppManagers& managers, const consolecues::ConsoleCue& arrival);

}  // namespace corvallet
