#include "audio/AudioDeviceWatcher.h"

#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"

namespace corvallet {

namespace {

void watcherPoll(AudioDeviceEnumerator& enumerator, Scheduler& mainScheduler,
                 const std::shared_ptr<const AudioDeviceWatcher::Handlers>& handlers)
{
    enumerator.poll(mainScheduler, [handlers](const AudioDeviceListing&, AudioDeviceEnumerator::Changes changes) {
        if (changes.deviceSet && handlers->deviceListChanged)
            handlers->deviceListChanged();
        if (changes.defaultOutput && handlers->defaultOutputChanged)
            handlers->defaultOutputChanged();
    });
}

}  // namespace

AudioDeviceWatcher::AudioDeviceWatcher(AudioDeviceEnumerator& enumerator, Scheduler& mainScheduler, Handlers handlers)
    : m_enumerator(enumerator)
    , m_mainScheduler(mainScheduler)
    , m_handlers(std::make_shared<const Handlers>(std::move(handlers)))
{
}

AudioDeviceWatcher::~AudioDeviceWatcher()
{
    stop();
}

void AudioDeviceWatcher::start(std::chrono::nanoseconds interval)
{
    stop();
    if (interval <= std::chrono::nanoseconds::zero())
        return;
    // The timer runs on the listing queue itself, so a slow device delays the
    // next look instead of piling looks up behind it. Its handler touches the
    // enumerator (which drains that queue before it goes), never the watcher.
    m_timer = std::make_unique<Timer>(m_enumerator.queue());
    m_timer->scheduleRepeating(interval, [enumerator = &m_enumerator, scheduler = &m_mainScheduler,
                                          handlers = m_handlers] { watcherPoll(*enumerator, *scheduler, handlers); });
}

void AudioDeviceWatcher::stop()
{
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
}

void AudioDeviceWatcher::pollNow()
{
    watcherPoll(m_enumerator, m_mainScheduler, m_handlers);
}

}  // namespace corvallet
