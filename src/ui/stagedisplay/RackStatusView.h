#pragma once

#include <QWidget>

class QLabel;

namespace corvallet {

class AppState;
class RefreshCoalescer;

// The live show status on the rack's 1280 by 400 front panel: the show's
// name, whether a take records, the timecode and the standing lighting cue,
// in large type on black.
class RackStatusView : public QWidget {
    Q_OBJECT
public:
    explicit RackStatusView(AppState& state, QWidget* parent = nullptr);

    QLabel* showLabel() const { return m_show; }
    QLabel* recordingLabel() const { return m_recording; }
    QLabel* timecodeLabel() const { return m_timecode; }
    QLabel* cueLabel() const { return m_cue; }

private:
    void refresh();

    AppState& m_state;
    QLabel* m_show = nullptr;
    QLabel* m_recording = nullptr;
    QLabel* m_timecode = nullptr;
    QLabel* m_cue = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
