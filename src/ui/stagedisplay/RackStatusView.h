#pragma once

#include "ui/overlays/ShowStateWidgetRenderView.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace corvallet {

class AppState;
class CorvalletLiveServer;
class RackRecordControl;
class RackStageMessagePill;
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
    // Shows the show-state widget beside the show's name, read from `source`
    // once a second (on `scheduler`, the main thread's when null).
    void setShowStateSource(ShowStateWidgetRenderView::Source source, Scheduler* scheduler = nullptr);
    ShowStateWidgetRenderView* showStateBox() const { return m_showState; }
    // The touch record control at the end of the bottom row: a press raises
    // a record request, a three-second hold a held stop.
    void addRecordControl(Scheduler* scheduler = nullptr);
    RackRecordControl* recordControl() const { return m_recordControl; }
    // The operator's current stage message above the status.
    void addStageMessagePill(CorvalletLiveServer& server);
    RackStageMessagePill* stageMessagePill() const { return m_pill; }

private:
    void refresh();

    AppState& m_state;
    QLabel* m_show = nullptr;
    QLabel* m_recording = nullptr;
    QLabel* m_timecode = nullptr;
    QLabel* m_cue = nullptr;
    QHBoxLayout* m_top = nullptr;
    QHBoxLayout* m_bottom = nullptr;
    RackRecordControl* m_recordControl = nullptr;
    RackStageMessagePill* m_pill = nullptr;
    ShowStateWidgetRenderView* m_showState = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
