/*
 * Polls the audio setup every second and turns the measured silence into an optional value,
 * announcing it by signal.
 */
#include "ToolbarSilenceCheck.h"

#include "audio/AudioSetupManager.h"
#include "ui/kit/Ticker.h"

#include <cmath>

namespace corvallet {

ToolbarSilenceCheck::ToolbarSilenceCheck(AudioSetupManager& audioSetup, Scheduler& scheduler, QObject* parent)
    : QObject(parent),
      m_audioSetup(audioSetup),
      m_ticker(new Ticker(std::chrono::seconds(1), [this](std::chrono::nanoseconds) { check(); }, &scheduler, this))
{
    m_ticker->start();
}

std::optional<double> ToolbarSilenceCheck::nextValue(bool enabled, std::optional<double> silentSeconds,
                                                     double threshold)
{
    if (!enabled || !silentSeconds || !std::isfinite(*silentSeconds))
        return std::nullopt;
    // Written as a negated comparison so that a NaN threshold also gives none.
    if (!(*silentSeconds >= threshold))
        return std::nullopt;
    return *silentSeconds;
}

void ToolbarSilenceCheck::check()
{
    const bool enabled = m_audioSetup.silentAlertEnabled();
    const std::optional<double> silent =
        enabled ? m_audioSetup.secondsSinceAudibleSignal(m_audioSetup.monotonicNow()) : std::nullopt;
    const std::optional<double> next = nextValue(enabled, silent, m_audioSetup.silentAlertSeconds());
    // Stays quiet while there was and is no value. While silence lasts the signal goes out on
    // every check, and once more when the value goes away, so that listeners can clear what they
    // show.
    if (!next && !m_idleSilentSeconds)
        return;
    m_idleSilentSeconds = next;
    emit idleSilentSecondsChanged();
}

}  // namespace corvallet
