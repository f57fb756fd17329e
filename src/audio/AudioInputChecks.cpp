/*
 * Keeps the LTC selection under a lock of its own and tells for each buffer set whether it carries
 * that channel. The scan for timecode on other channels runs on whichever capture thread wins
 * m_checking, and packs its result into one atomic word that the main thread takes out. The
 * remaining methods gather device UIDs and word the capture warning, and share nothing with the
 * scan.
 */
#include "audio/AudioInputChecks.h"

#include <algorithm>

namespace corvallet {

AudioInputChecks::AudioInputChecks()
{
    // Filled on the capture thread without growing.
    m_spans.reserve(kMaxCheckedChannels);
}

void AudioInputChecks::setLTCInput(const QString& deviceUID, int channel)
{
    std::lock_guard lock(m_ltcLock);
    m_ltcDeviceUID = deviceUID;
    m_ltcChannel = std::max(channel, 0);
}

std::optional<int> AudioInputChecks::ltcChannelFor(const QString& deviceUID, std::size_t channelCount) const
{
    std::lock_guard lock(m_ltcLock);
    if (m_ltcDeviceUID.isEmpty() || m_ltcDeviceUID != deviceUID)
        return std::nullopt;
    if (std::size_t(m_ltcChannel) >= channelCount)
        return std::nullopt;
    return m_ltcChannel;
}

void AudioInputChecks::checkMisroutedLTC(std::span<const std::vector<float>> channels, int selectedChannel,
                                         double sampleRate, double nowSeconds)
{
    if (channels.size() < 2)
        return;
    // Acquire here pairs with the release below, so the next thread to scan sees the detector
    // state and spans this one left.
    if (m_checking.test_and_set(std::memory_order_acquire))
        return;
    m_spans.clear();
    const std::size_t count = std::min(channels.size(), kMaxCheckedChannels);
    for (std::size_t i = 0; i < count; ++i)
        m_spans.emplace_back(channels[i]);
    const auto answer = m_detector.check(m_spans, selectedChannel, sampleRate, nowSeconds);
    m_checking.clear(std::memory_order_release);
    // No outer value leaves a waiting answer in place; an outer value holding none is an answer in
    // itself and is stored.
    if (!answer)
        return;
    // Channel 2 found with channel 0 selected packs as 3 << 32; nothing found with channel 1
    // selected packs as 1. Neither half is negative, so no packed answer equals kNoAnswer.
    const std::int64_t found = *answer ? std::int64_t(**answer) + 1 : 0;
    m_answer.store((found << 32) | std::int64_t(std::uint32_t(std::max(selectedChannel, 0))));
}

std::optional<AudioInputChecks::MisroutedAnswer> AudioInputChecks::takeMisroutedAnswer()
{
    const std::int64_t packed = m_answer.exchange(kNoAnswer);
    if (packed == kNoAnswer)
        return std::nullopt;
    MisroutedAnswer answer;
    const std::int64_t found = packed >> 32;
    if (found > 0)
        answer.channel = int(found - 1);
    answer.selectedChannel = int(std::uint32_t(packed & 0xffffffff));
    return answer;
}

bool AudioInputChecks::noteUncapturable(const QString& uid)
{
    if (m_warnedUncapturableUIDs.contains(uid))
        return false;
    m_warnedUncapturableUIDs.insert(uid);
    return true;
}

QSet<QString> AudioInputChecks::auxCaptureDeviceUIDs(const QList<AudioTrack>& tracks,
                                                     const std::optional<AudioDevice>& ltcDevice)
{
    QSet<QString> uids;
    for (const AudioTrack& track : tracks)
        if (track.deviceUID && !track.deviceUID->isEmpty())
            uids.insert(*track.deviceUID);
    if (ltcDevice && !ltcDevice->uid.isEmpty())
        uids.insert(ltcDevice->uid);
    return uids;
}

QString AudioInputChecks::uncapturableText(const AudioDevice& device)
{
    return QStringLiteral("%1 is listed as an input but has no capture device (%2), it cannot be recorded.")
        .arg(device.name, device.uid);
}

}  // namespace corvallet
