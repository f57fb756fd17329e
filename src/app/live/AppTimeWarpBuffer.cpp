/*
 * Forwards the live screen's TimeWarp calls to the time-shift buffer, and its play, pause and rate
 * calls to that buffer's player. The buffer may go first: commands then do nothing and queries
 * give 0 or false.
 */
#include "app/live/AppTimeWarpBuffer.h"

#include "timeshift/TimeshiftBuffer.h"
#include "timeshift/TimeshiftQueuePlayer.h"

namespace corvallet {

AppTimeWarpBuffer::AppTimeWarpBuffer(TimeshiftBuffer& buffer, QObject* parent)
    : LiveTimeWarpBuffer(parent), m_buffer(&buffer)
{
}

double AppTimeWarpBuffer::currentTakeTime() const
{
    // A result of 0 can mean the take's start or a buffer that is gone.
    return m_buffer ? m_buffer->currentRecordingTime() : 0.0;
}

double AppTimeWarpBuffer::segmentFrameRate() const
{
    return m_buffer ? m_buffer->currentSegmentFrameRate() : 0.0;
}

void AppTimeWarpBuffer::stepFrames(int frames)
{
    if (m_buffer)
        m_buffer->stepByFrames(frames);
}

void AppTimeWarpBuffer::seek(double takeTime)
{
    if (m_buffer)
        m_buffer->jumpToRecordingTime(takeTime);
}

double AppTimeWarpBuffer::playerRate() const
{
    // The player is fetched through the buffer on each call, so no separate pointer to it is kept
    // here.
    return m_buffer ? m_buffer->player().rate() : 0.0;
}

void AppTimeWarpBuffer::play()
{
    if (m_buffer)
        m_buffer->player().play();
}

void AppTimeWarpBuffer::pause()
{
    if (m_buffer)
        m_buffer->player().pause();
}

bool AppTimeWarpBuffer::userMuted() const
{
    return m_buffer && m_buffer->userMuted();
}

void AppTimeWarpBuffer::setUserMuted(bool muted)
{
    if (m_buffer)
        m_buffer->setUserMuted(muted);
}

}  // namespace corvallet
