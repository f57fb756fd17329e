#pragma once

#include "foundation/Clock.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QVariantAnimation;

namespace corvallet {

class TouchTarget;

// The rack front panel's record control: one press starts a take; a running
// take stops only after the control was held for three seconds (once per
// completed hold, with the finger still down). A release before that, or the
// take ending another way, cancels the hold and runs the ring back.
// A stop the application refuses leaves the take running: the control keeps
// its stop face until the take ends. The hold timer runs on `scheduler`
// (the main thread's by default).
class RackRecordControl : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kHold{3000};

    RackRecordControl(std::function<void()> onStart, std::function<void()> onStop, Scheduler* scheduler = nullptr,
                      QWidget* parent = nullptr);

    void setRecording(bool recording);
    bool isRecording() const { return m_recording; }
    bool isHolding() const { return m_holding; }
    double progress() const { return m_progress; }
    QString label() const;
    TouchTarget* touchTarget() const { return m_touch; }

    QSize sizeHint() const override;

    // The touch operations (the touch target calls them).
    void press();
    void release();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pressBegan();
    void beginHold();
    void cancelHold();
    void holdElapsed();
    void setProgress(double progress);

    std::function<void()> m_onStart;
    std::function<void()> m_onStop;
    Scheduler* m_scheduler;
    TouchTarget* m_touch = nullptr;
    QVariantAnimation* m_animation = nullptr;
    DelayedWork m_holdTask;
    bool m_recording = false;
    bool m_holding = false;
    // Counts holds begun and cancelled: a timer of an older hold finds it moved.
    std::uint64_t m_holdGeneration = 0;
    double m_progress = 0;
};

}  // namespace corvallet
