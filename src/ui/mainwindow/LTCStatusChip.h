#pragma once

#include "HoverHandOff.h"

#include "model/AppStateTypes.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace corvallet {

class AppState;
class HoverPanel;
class TimecodeClock;
class TimecodeRecordTrigger;
struct Environment;

// The toolbar's timecode chip. Live: a glowing dot, the incoming timecode and
// "LTC LOCK" / "LTC WEAK" / "NO LTC" (with " · ARMED" while the timecode
// record trigger is armed) in green, amber or red; hovering it opens the arm
// panel, which stays open while the pointer is on the chip or the panel.
// With a recorded timecode set: the blue "RECORDED LTC" variant, which reads
// none of the live state and opens nothing.
class LTCStatusChip : public QWidget {
    Q_OBJECT

public:
    // Without a trigger the chip has no panel and never shows " · ARMED".
    LTCStatusChip(AppState& appState, TimecodeClock& clock, TimecodeRecordTrigger* trigger,
                  std::optional<QString> playbackTimecode = std::nullopt, QWidget* parent = nullptr);
    explicit LTCStatusChip(const Environment& environment, std::optional<QString> playbackTimecode = std::nullopt,
                           QWidget* parent = nullptr);
    ~LTCStatusChip() override;

    void setPlaybackTimecode(std::optional<QString> timecode);
    bool isRecordedVariant() const { return m_playbackTimecode.has_value(); }
    QString timecodeText() const;
    QString captionText() const;
    QColor colour() const;

    const HoverHandOff& hover() const { return m_hover; }
    HoverPanel* armPanel() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void hoverChanged();
    void changed();

    AppState& m_appState;
    QPointer<TimecodeClock> m_clock;
    QPointer<TimecodeRecordTrigger> m_trigger;
    std::optional<QString> m_playbackTimecode;
    HoverHandOff m_hover;
    QPointer<HoverPanel> m_panel;
};

}  // namespace corvallet
