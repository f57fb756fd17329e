#pragma once

#include "ui/live/LiveTimeWarpBuffer.h"

#include <QPointer>

namespace corvallet {

class TimeshiftBuffer;

// The live screen's hold on the TimeWarp player (keys, cue panel), over the
// application's time-shift buffer (held weakly): times of the take are the
// buffer's recording times. Main thread.
class AppTimeWarpBuffer final : public LiveTimeWarpBuffer {
public:
    explicit AppTimeWarpBuffer(TimeshiftBuffer& buffer, QObject* parent = nullptr);

    double currentTakeTime() const override;
    double segmentFrameRate() const override;
    void stepFrames(int frames) override;
    void seek(double takeTime) override;
    double playerRate() const override;
    void play() override;
    void pause() override;
    bool userMuted() const override;
    void setUserMuted(bool muted) override;

private:
    QPointer<TimeshiftBuffer> m_buffer;
};

}  // namespace corvallet
