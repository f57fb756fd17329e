#pragma once

#include "ui/environment/Environment.h"

#include <QPointer>
#include <QWidget>

namespace corvallet {

class LTCStatusChip;
class Ticker;

// The toolbar's timecode chip slot, 160 wide: in playback the recorded
// timecode at the playhead (hours, minutes and seconds), sampled four times
// a second; in any other mode the live LTC chip, at once.
class PlaybackTimecodeChip : public QWidget {
    Q_OBJECT

public:
    // Uses the environment's application state, timecode clock and trigger,
    // and the player (without one, playback shows the live chip too).
    explicit PlaybackTimecodeChip(const Environment& environment, QWidget* parent = nullptr);

    // "01:02:03:04" -> "01:02:03"; any text that is not four colon-separated
    // pieces (a drop-frame text with its ";") is kept as it is.
    static QString timecodeWithoutFrames(const QString& text);

    LTCStatusChip* chip() const { return m_chip; }
    bool isSampling() const;

private:
    void modeChanged();
    void sample();

    Environment m_env;
    LTCStatusChip* m_chip;
    Ticker* m_ticker;
};

}  // namespace corvallet
