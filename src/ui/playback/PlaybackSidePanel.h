#pragma once

#include "playback/PlaybackScreenRules.h"

#include <QWidget>

class QStackedWidget;

namespace corvallet {

class PlaybackStageSection;
class PlaybackView;
class SegmentedControl;

// The right-hand panel beside a loaded recording: the tab bar (Cues, Notes,
// Events, Timecode) over the chosen tab's content, on the card background
// with a hairline along its leading edge.
class PlaybackSidePanel : public QWidget {
    Q_OBJECT

public:
    explicit PlaybackSidePanel(PlaybackView& view, QWidget* parent = nullptr);

    void refresh();

    SegmentedControl* tabBar() const { return m_tabs; }
    QWidget* tabContent(PlaybackRightTab tab) const;
    QWidget* currentContent() const;
    PlaybackStageSection* stageSection() const { return m_stage; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlaybackView& m_view;
    SegmentedControl* m_tabs = nullptr;
    QStackedWidget* m_content = nullptr;
    PlaybackStageSection* m_stage = nullptr;
};

}  // namespace corvallet
