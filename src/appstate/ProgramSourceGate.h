#pragma once

#include "model/AppStateTypes.h"

#include <mutex>

namespace corvallet {

// A locked copy of the programme video source for the capture and writer
// threads, which must not touch AppState. Only the application state writes it.
class ProgramSourceGate {
public:
    ProgramSourceGate() = default;
    ProgramSourceGate(const ProgramSourceGate&) = delete;
    ProgramSourceGate& operator=(const ProgramSourceGate&) = delete;

    VideoSourceMode mode() const
    {
        std::lock_guard guard(m_lock);
        return m_mode;
    }

    void setMode(VideoSourceMode mode)
    {
        std::lock_guard guard(m_lock);
        m_mode = mode;
    }

    // For readers that must hold the gate across more than one read.
    std::mutex& lock() const { return m_lock; }
    VideoSourceMode modeLocked() const { return m_mode; }

private:
    mutable std::mutex m_lock;
    VideoSourceMode m_mode = VideoSourceMode::camera;
};

}  // namespace corvallet
