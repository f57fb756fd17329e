#pragma once

#include "model/LTCSection.h"
#include "model/ShowSpan.h"
#include "model/TimecodeSection.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

class UserDefaults;

// The interval skip of playback: while the operator reviews a take, playback
// jumps over the show's interval (the first tick inside one with more than
// two seconds left seeks to its end). Also the texts of the toolbar's output
// arming and skip badges, and the timecode section name of an LTC stretch.
//
// The choice is stored under "playback.skipIntervals" (default on). Main
// thread only; the application runs skipIntervalOnTick right after the
// Follow Show tick, with the same time.
class PlaybackIntervalSkip : public QObject {
    Q_OBJECT

public:
    static constexpr auto kSkipIntervalsKey = "playback.skipIntervals";

    struct Hooks {
        std::function<bool()> isPlaying;
        // The player's seek (a seek the operator did not ask for).
        std::function<void(double)> seek;
        // The open recording's acts and intervals.
        std::function<QList<ShowSpan>()> spans;
        // The screen's fired toast.
        std::function<void(const QString&)> toast;
    };

    PlaybackIntervalSkip(UserDefaults& defaults, Hooks hooks, QObject* parent = nullptr);

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    bool skipIntervals() const;
    void setSkipIntervals(bool on);
    void toggleSkipIntervals() { setSkipIntervals(!skipIntervals()); }
    // The badge shows only for recordings with an interval.
    bool hasIntervalSpan() const;

    void skipIntervalOnTick(double time);

    static QString skipIntervalsHelp(bool on);
    static QString outputsHelp(bool armed);
    // The project section an LTC stretch falls in (the most overlap); none
    // when its start text is not a timecode or no section qualifies.
    static std::optional<QString> timecodeSectionName(const LTCSection& section,
                                                      const QList<TimecodeSection>& projectSections);

signals:
    void skipIntervalsChanged();

private:
    UserDefaults& m_defaults;
    Hooks m_hooks;
};

}  // namespace corvallet
