#pragma once

#include "trainer/TrainerGapSkips.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace corvallet {

class VideoView;

// The trainer screen's video with its layers, bottom to top: the picture on
// black; the cover while the video is hidden ("VIDEO HIDDEN, call by ear");
// the timecode clock; the first-cue chip and countdown; the interval's jump
// countdown with "Stay here"; the gap offer with "Skip ahead" (never with a
// countdown); the notice of the last jump; and, in voice mode, the listening
// strip with what the recogniser hears and the last spoken call (shown, not
// scored). Pure view of the state the screen hands it.
class CallingVideoArea : public QWidget {
    Q_OBJECT
public:
    struct State {
        bool hideVideo = false;
        std::optional<QString> clock;  // none: no clock layer
        std::optional<QString> firstCueChip;
        std::optional<int> firstCueCountdown;
        std::optional<TrainerGapSkips::PendingSkip> pendingSkip;
        int skipCountdown = 0;
        std::optional<TrainerGapSkips::OfferedSkip> offeredSkip;
        std::optional<QString> skipNote;  // only while it is to be drawn
        bool voiceMode = false;
        bool listening = false;
        QString voiceError;
        QString transcript;
        QString lastSpokenCall;
    };

    explicit CallingVideoArea(QWidget* parent = nullptr);

    VideoView* video() const { return m_video; }
    void setState(const State& state);

    // The layers drawn, bottom to top: "cover", "clock", "firstCueChip",
    // "firstCueCountdown", "jumpCountdown", "gapOffer", "jumpNotice",
    // "voiceStrip".
    QStringList visibleLayers() const;
    QString text(const QString& layer) const;

signals:
    void stayHereClicked();
    void skipAheadClicked();

private:
    VideoView* m_video = nullptr;
    QWidget* m_cover = nullptr;
    QLabel* m_clock = nullptr;
    QLabel* m_chip = nullptr;
    QWidget* m_countdown = nullptr;
    QLabel* m_countdownNumber = nullptr;
    QWidget* m_jump = nullptr;
    QLabel* m_jumpTitle = nullptr;
    QLabel* m_jumpSpan = nullptr;
    QLabel* m_jumpIn = nullptr;
    QWidget* m_offer = nullptr;
    QLabel* m_offerText = nullptr;
    QLabel* m_notice = nullptr;
    QWidget* m_strip = nullptr;
    QLabel* m_stripMic = nullptr;
    QLabel* m_stripText = nullptr;
    QLabel* m_stripCall = nullptr;
    QList<std::pair<QString, QWidget*>> m_layers;
    bool m_clockLarge = false;
    std::optional<bool> m_stripListening;
};

}  // namespace corvallet
