#pragma once

#include "ui/mainwindow/LiveStatusChipChoice.h"

#include <QWidget>

namespace corvallet {

class Scheduler;
class ToolbarNotRecordingChip;
class ToolbarItemTransition;
class ToolbarSilentAudioChip;

// The toolbar's status chip slot: the silent-audio chip or the not-recording
// chip that LiveStatusChipChoice picks, nothing otherwise (the slot hides and
// takes no room). It is a display only: clicks and hovers pass through.
class ToolbarStatusSlot : public QWidget {
    Q_OBJECT

public:
    explicit ToolbarStatusSlot(Scheduler& scheduler, QWidget* parent = nullptr);

    void apply(const LiveStatusChipChoice& choice);
    LiveStatusChipChoice::Kind kind() const { return m_kind; }
    ToolbarSilentAudioChip* silentChip() const { return m_silent; }
    ToolbarNotRecordingChip* notRecordingChip() const { return m_notRecording; }
    // The slot comes and goes with the scale-and-fade transition.
    ToolbarItemTransition* transition() const { return m_transition; }

private:
    ToolbarSilentAudioChip* m_silent;
    ToolbarNotRecordingChip* m_notRecording;
    ToolbarItemTransition* m_transition;
    LiveStatusChipChoice::Kind m_kind = LiveStatusChipChoice::Kind::none;
};

}  // namespace corvallet
