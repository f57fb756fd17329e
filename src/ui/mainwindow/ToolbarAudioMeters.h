#pragma once

#include "HoverHandOff.h"
#include "LatestValueThrottle.h"
#include "PeakMeterState.h"
#include "ToolbarMeterSelection.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvallet {

class AppState;
class AudioSetupManager;
class AudioMeters;
class HoverPanel;
class PlayerManager;
class SilentInputBadge;
struct Environment;

// The toolbar's strip of segmented meters: the first three enabled input
// tracks under "INPUT" in live and director mode (with a REC chip coloured by
// the LTC lock while a take records), the first four output buses under "OUT"
// in playback. Peaks follow the published levels, at most 20 times a second
// per level stream; the strip has no timer of its own, repaints only itself
// and ignores the levels while hidden. Hovering a bar opens its details panel.
class ToolbarAudioMeters : public QWidget {
    Q_OBJECT

public:
    // The details shown when a bar is hovered: a track (live, director) or a
    // bus (playback) by its index. Null: the track and bus info panels.
    using DetailsFactory = std::function<QWidget*(AppMode mode, int index)>;

    static constexpr int kBarWidth = 8;
    static constexpr int kBarHeight = 27;
    static constexpr std::chrono::milliseconds kThrottle{50};

    // The player may be null (no playback engine): playback holds no peaks then.
    ToolbarAudioMeters(AppState& appState, AudioSetupManager& audioSetup, PlayerManager* player,
                       QWidget* parent = nullptr);
    ToolbarAudioMeters(const Environment& environment, AudioSetupManager& audioSetup, QWidget* parent = nullptr);
    ~ToolbarAudioMeters() override;

    void setDetailsFactory(DetailsFactory factory) { m_detailsFactory = std::move(factory); }
    // The output mixer a track panel's OUTPUT header opens (the compact
    // OutputMixerView unless replaced); none: no button.
    void setOutputMixer(std::function<QWidget*()> mixer) { m_outputMixer = std::move(mixer); }
    const std::function<QWidget*()>& outputMixer() const { return m_outputMixer; }

    QList<ToolbarMeterBar> shownBars() const;
    bool showsRecChip() const;
    const PeakMeterState& peakState() const { return m_peaks; }
    const HoverHandOff& hover() const { return m_hover; }
    HoverPanel* detailsPanel() const;
    SilentInputBadge* silentBadge() const { return m_silentBadge; }
    // Where bar `position` (among the shown bars) is drawn.
    QRect barRect(int position) const;
    QRect recChipRect() const;
    int paintCount() const { return m_paintCount; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    AppMode mode() const;
    void refresh();
    void refreshWith(const QList<float>& levels);
    void playingChanged();
    void hoverChanged();
    void pointerAt(std::optional<int> index);
    int groupWidth() const;
    // The input group's share from the left edge: the bars with their
    // padding, or the silence badge where that is wider; where the group
    // begins in it (centred).
    int inputColumnWidth() const;
    int groupLeft() const;
    void placeSilentBadge();
    QWidget* defaultDetails(AppMode mode, int index) const;

    AppState& m_appState;
    AudioSetupManager& m_audioSetup;
    AudioMeters& m_meters;
    QPointer<PlayerManager> m_player;
    Scheduler& m_scheduler;
    PeakMeterState m_peaks;
    LatestValueThrottle m_trackThrottle;
    LatestValueThrottle m_busThrottle;
    HoverHandOff m_hover;
    DetailsFactory m_detailsFactory;
    std::function<QWidget*()> m_outputMixer;
    QPointer<HoverPanel> m_panel;
    SilentInputBadge* m_silentBadge;
    std::optional<int> m_pointerIndex;
    AppMode m_lastMode;
    int m_paintCount = 0;
};

}  // namespace corvallet
