#include "timeshift/TimeshiftAudioSidecar.h"

#include "log/AppLog.h"

#include <QtEndian>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace corvallet {

std::unique_ptr<TimeshiftAudioSidecar> TimeshiftAudioSidecar::create(const QString& directory,
                                                                     const QList<Track>& tracks, double startWall,
                                                                     double delaySeconds, const Clock& clock)
{
    if (tracks.isEmpty())
        return nullptr;
    std::unique_ptr<TimeshiftAudioSidecar> sidecar(new TimeshiftAudioSidecar(clock));
    sidecar->m_tracks = tracks;
    sidecar->m_startWall = startWall;
    sidecar->m_delaySeconds = delaySeconds > 0 ? delaySeconds : 0;
    for (const Track& track : tracks) {
        const QString path = directory + QStringLiteral("/track") + QString::number(track.index) + QStringLiteral(".f32");
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            continue;
        sidecar->m_handles[track.index] = std::move(file);
        sidecar->m_written[track.index] = 0;
        sidecar->m_urls[track.index] = path;
    }
    if (sidecar->m_handles.empty())
        return nullptr;
    return sidecar;
}

TimeshiftAudioSidecar::~TimeshiftAudioSidecar()
{
    close();
}

void TimeshiftAudioSidecar::close()
{
    for (auto& [index, file] : m_handles)
        file->close();
    m_handles.clear();
}

std::optional<std::vector<float>> TimeshiftAudioSidecar::extractChannel(const AudioBuffer& buffer, int channel)
{
    if (channel < 0 || channel >= buffer.channelCount())
        return std::nullopt;
    return buffer.channel(channel);
}

bool TimeshiftAudioSidecar::writeSamples(int index, const float* samples, std::int64_t count)
{
    QFile& file = *m_handles.at(index);
    std::vector<float> little(samples, samples + count);
    for (float& sample : little)
        sample = qToLittleEndian(sample);
    const qint64 bytes = static_cast<qint64>(little.size() * sizeof(float));
    if (file.write(reinterpret_cast<const char*>(little.data()), bytes) != bytes) {
        applog::info(QStringLiteral("timeshift.audio"),
                     QStringLiteral("Sidecar write failed on track %1, dropping it: %2").arg(index).arg(file.errorString()));
        file.close();
        m_handles.erase(index);
        return false;
    }
    // Readers follow the file while it grows.
    file.flush();
    m_written[index] += count;
    return true;
}

bool TimeshiftAudioSidecar::extendTo(int index, std::int64_t samples)
{
    QFile& file = *m_handles.at(index);
    const qint64 length = samples * qint64(sizeof(float));
    file.flush();
    if (!file.resize(length) || !file.seek(length)) {
        applog::info(QStringLiteral("timeshift.audio"),
                     QStringLiteral("Sidecar extend failed on track %1, dropping it: %2").arg(index).arg(file.errorString()));
        file.close();
        m_handles.erase(index);
        return false;
    }
    m_written[index] = samples;
    return true;
}

void TimeshiftAudioSidecar::append(const AudioBuffer& buffer, const QString& deviceUID, const QString& primaryUID)
{
    const MediaTime pts = buffer.presentationTime();
    if (!pts.isValid())
        return;
    if (!m_anchorPTS) {
        m_anchorPTS = pts;
        m_baseOffset = std::max(0.0, m_clock.nowSeconds() - m_startWall);
    }
    const double since = pts.seconds() - m_anchorPTS->seconds();
    const double place = std::round((m_delaySeconds + m_baseOffset + since) * kSampleRate);
    // A device time that jumped beyond any take (or is no number) is no
    // place in the file: the buffer is dropped before it reaches an integer.
    if (!std::isfinite(place) || place > kLargestSamplePlace)
        return;
    // Sound is captured before it arrives: a time further ahead of the media
    // clock than the tolerance is a device clock that jumped. Trusting it
    // would leave every following buffer behind the file's end, trimmed away
    // as an overlap; the buffer follows on from the track's sound instead.
    const double arrival = std::round((m_delaySeconds + std::max(0.0, m_clock.nowSeconds() - m_startWall)) * kSampleRate);
    const bool rebased = place > arrival + kLeadToleranceSeconds * kSampleRate;
    const std::int64_t target = std::max<std::int64_t>(0, static_cast<std::int64_t>(place));
    for (const Track& track : m_tracks) {
        const QString device = track.deviceUID.isEmpty() ? primaryUID : track.deviceUID;
        if (device != deviceUID || !m_handles.count(track.index))
            continue;
        std::optional<std::vector<float>> samples = extractChannel(buffer, track.channelIndex);
        if (!samples)
            continue;
        if (track.gain != 1)
            for (float& sample : *samples)
                sample *= track.gain;
        if (std::abs(buffer.sampleRate() - kSampleRate) > 1)
            *samples = m_resamplers[track.index].process(*samples, buffer.sampleRate(), kSampleRate);
        const std::int64_t written = m_written.value(track.index, 0);
        std::int64_t skip = 0;
        if (rebased) {
            // Written where the track's sound ends; a track with none yet
            // starts where the buffer arrived.
            if (written == 0 && arrival > 0 && !extendTo(track.index, static_cast<std::int64_t>(arrival)))
                continue;
        } else if (written < target) {
            // The gap up to the buffer's place stays a hole: it reads as
            // silence and takes no disk, however far the device clock jumped.
            if (!extendTo(track.index, target))
                continue;
        } else if (written - target > kOverlapSamples) {
            // A late or repeated block: only what lies past the file's end.
            skip = std::min<std::int64_t>(static_cast<std::int64_t>(samples->size()), written - target);
        }
        const std::int64_t count = static_cast<std::int64_t>(samples->size()) - skip;
        if (count > 0)
            writeSamples(track.index, samples->data() + skip, count);
    }
}

void TimeshiftAudioSidecar::releaseBefore(double wall)
{
    if (!std::isfinite(wall))
        return;
    const double seconds = wall - m_startWall - 1.0;
    if (!(seconds > 0))
        return;
    constexpr std::int64_t kBlock = 4096;
    for (auto& [index, handle] : m_handles) {
        if (!handle || !handle->isOpen())
            continue;
        const std::int64_t writtenBytes = m_written.value(index, 0) * std::int64_t(sizeof(float));
        const std::int64_t wanted = std::min<std::int64_t>(std::int64_t(seconds * kSampleRate) * std::int64_t(sizeof(float)),
                                                           writtenBytes);
        const std::int64_t upTo = wanted / kBlock * kBlock;
        const std::int64_t from = m_released.value(index, 0);
        if (upTo <= from)
            continue;
        // Samples still in the file's buffer would land in the hole after it.
        handle->flush();
        if (::fallocate(handle->handle(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, upTo - from) != 0) {
            applog::info(QStringLiteral("timeshift.audio"),
                         QStringLiteral("Could not free old audio of track %1: %2").arg(index).arg(QString::fromLocal8Bit(std::strerror(errno))));
            continue;
        }
        m_released.insert(index, upTo);
    }
}

}  // namespace corvallet
