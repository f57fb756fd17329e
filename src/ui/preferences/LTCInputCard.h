#pragma once

#include "foundation/Subscriptions.h"
#include "ui/environment/Environment.h"
#include "ui/kit/State.h"
#include "ui/preferences/PreferenceCard.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace corvallet {

class LTCLevelMeter;
class RefreshCoalescer;
class StatusDot;

// The LTC Audio card: the device and channel that carry LTC, the level and
// lock of the decoder, the 29.97 rule and the freewheel time.
class LTCInputCard : public PreferenceCard {
    Q_OBJECT

public:
    // `freewheelSeconds` is the tab's slider value; it outlives the card.
    LTCInputCard(Environment& env, State<double>& freewheelSeconds, QWidget* parent = nullptr);

    // Hands the LTC channel to the capture session and, in live mode, has it
    // capture the LTC device beside the tracks' devices.
    void applyLTCInputSelection();

    // Slider positions are half seconds.
    static constexpr int kFreewheelSteps = 10;

private:
    void refresh();
    void chooseDevice(int index);
    void chooseChannel(int index);
    void setAssume2997(bool on);
    void setFreewheelSeconds(double seconds);
    LTCDecoder& decoder() const;

    Environment& m_env;
    State<double>& m_freewheel;
    QComboBox* m_device = nullptr;
    QComboBox* m_channel = nullptr;
    QLabel* m_problem = nullptr;  // what keeps the LTC input from being read
    LTCLevelMeter* m_meter = nullptr;
    StatusDot* m_lockDot = nullptr;
    QLabel* m_lockWord = nullptr;
    QLabel* m_fpsDot = nullptr;
    QLabel* m_fps = nullptr;
    QCheckBox* m_assume2997 = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_freewheelText = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
    Subscriptions m_subscriptions;
};

}  // namespace corvallet
