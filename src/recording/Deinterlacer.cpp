/*
 * Decides whether captured frames are interlaced and blends neighbouring lines when they are, or
 * when the mode demands it. processFrame() reads the locked mode, updates the detection state
 * under m_lock from a stated field count or the comb detector, and filters after letting go of the
 * lock. publishState() carries changes to the main thread, where the properties are set and their
 * signals emitted. The mode is kept twice, once for the main thread and once under the lock for
 * the frame path, and setMode() writes both.
 */
#include "recording/Deinterlacer.h"


#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "recording/RecordingSettingsKeys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace corvallet {

// These texts are stored in the defaults and must match deinterlaceModeFromRawValue(). If one
// changes, values already saved under the old text load as auto.
QString rawValue(DeinterlaceMode mode)
{
    switch (mode) {
    case DeinterlaceMode::autoDetect:
        return QStringLiteral("auto");
    case DeinterlaceMode::off:
        return QStringLiteral("off");
    case DeinterlaceMode::on:
        return QStringLiteral("on");
    }
    return QStringLiteral("auto");
}

// The match is exact: "On" gives none, which the constructor turns into auto.
std::optional<DeinterlaceMode> deinterlaceModeFromRawValue(const QString& text)
{
    if (text == QLatin1String("auto"))
        return DeinterlaceMode::autoDetect;
    if (text == QLatin1String("off"))
        return DeinterlaceMode::off;
    if (text == QLatin1String("on"))
        return DeinterlaceMode::on;
    return std::nullopt;
}

Deinterlacer::Deinterlacer(QObject* parent) : QObject(parent), m_combDetector(&Deinterlacer::detectCombing) {}

Deinterlacer::Deinterlacer(UserDefaults* defaults, QObject* parent) : Deinterlacer(parent)
{
    m_defaults = defaults;
    const std::optional<QString> stored = defaults ? defaults->stringValue(QString::fromLatin1(RecordingSettingsKeys::deinterlaceMode)) : std::nullopt;
    m_mode = stored ? deinterlaceModeFromRawValue(*stored).value_or(DeinterlaceMode::autoDetect)
                    : DeinterlaceMode::autoDetect;
    // Written without the lock, since no other thread can know the object yet.
    m_lockedMode = m_mode;
}

// Picking the current mode again stores it once more but emits nothing.
void Deinterlacer::setMode(DeinterlaceMode mode)
{
    setLockedMode(mode);
    // m_defaults is a QPointer, so a store destroyed earlier reads as null and is skipped.
    if (m_defaults)
        m_defaults->set(QString::fromLatin1(RecordingSettingsKeys::deinterlaceMode), rawValue(mode));
    if (m_mode != mode) {
        m_mode = mode;
        emit modeChanged();
    }
}

DeinterlaceMode Deinterlacer::lockedMode() const
{
    std::lock_guard lock(m_lock);
    return m_lockedMode;
}

// Changes only what the frame path reads: nothing is stored and modeChanged is not emitted.
void Deinterlacer::setLockedMode(DeinterlaceMode mode)
{
    std::lock_guard lock(m_lock);
    m_lockedMode = mode;
}

void Deinterlacer::setModeStore(UserDefaults* defaults)
{
    m_defaults = defaults;
}

bool Deinterlacer::detected() const
{
    std::lock_guard lock(m_lock);
    return m_detected;
}

int Deinterlacer::combStreak() const
{
    std::lock_guard lock(m_lock);
    return m_combStreak;
}

int Deinterlacer::cleanStreak() const
{
    std::lock_guard lock(m_lock);
    return m_cleanStreak;
}

// An empty function restores the built-in check, so there is a detector to call at any time. It
// runs with m_lock held and must not call methods that take that lock, such as detected().
void Deinterlacer::setCombDetector(std::function<CombResult(const VideoFrame&)> detector)
{
    std::lock_guard lock(m_lock);
    m_combDetector = detector ? std::move(detector) : &Deinterlacer::detectCombing;
}

VideoSample Deinterlacer::processFrame(const VideoSample& sample)
{
    const DeinterlaceMode mode = lockedMode();
    // Streaks and m_detected are left as they are here, so detection later goes on from its
    // earlier decision.
    if (mode == DeinterlaceMode::off || !sample.image || sample.image->isNull()) {
        publishState(false, false);
        return sample;
    }
    const VideoFrame& image = *sample.image;
    bool detected = false;
    {
        std::lock_guard lock(m_lock);
        // A stated count decides at once. Clearing the streaks makes a later return to the comb
        // check gather its evidence afresh, while m_detected holds the last answer until then.
        if (const std::optional<int> fields = fieldCountHint(image, sample)) {
            m_combStreak = 0;
            m_cleanStreak = 0;
            m_detected = *fields > 1;
        } else {
            ++m_frameCount;
            // From a fresh start, frames 15, 30 and 45 are checked. If all three are combed,
            // detection turns on at frame 45; eight clean checks in a row then turn it off 120
            // frames later, at 165.
            if (m_frameCount % kCombCheckInterval == 0) {
                switch (m_combDetector(image)) {
                case CombResult::combed:
                    ++m_combStreak;
                    m_cleanStreak = 0;
                    if (m_combStreak >= kCombStreakToDetect)
                        m_detected = true;
                    break;
                case CombResult::clean:
                    ++m_cleanStreak;
                    m_combStreak = 0;
                    if (m_cleanStreak >= kCleanStreakToClear)
                        m_detected = false;
                    break;
                // Both streaks stay, so a dark picture between two combed ones does not break the
                // run.
                case CombResult::undecidable:
                    break;
                }
            }
        }
        detected = m_detected;
    }
    // Mode `on` filters whatever the detection says, but the detection is still published as it
    // stands.
    const bool filtering = detected || mode == DeinterlaceMode::on;
    publishState(detected, filtering);
    if (!filtering)
        return sample;
    if (std::optional<VideoSample> filtered = filter(sample, image))
        return *std::move(filtered);
    // No copy could be made: the frame goes on unfiltered and is not dropped.
    return sample;
}

std::optional<int> Deinterlacer::fieldCountHint(const VideoFrame& image, const VideoSample& sample)
{
    if (const std::optional<int> attached = image.fieldCount())
        return attached;
    return sample.formatFieldCount;
}

Deinterlacer::CombResult Deinterlacer::detectCombing(const VideoFrame& image)
{
    if (image.isNull() || image.pixelFormat() != VideoFrame::PixelFormat::bgra)
        return CombResult::undecidable;
    const int width = image.width();
    const int height = image.height();
    if (width < 16 || height < 16)
        return CombResult::undecidable;
    const std::uint8_t* base = image.constData(0);
    const int stride = image.bytesPerLine(0);
    if (!base || stride < width * 4)
        return CombResult::undecidable;
    // Lines of one field sit two rows apart, lines of the other field in
    // between. In a progressive picture neighbouring rows differ less than
    // rows two apart; a picture woven from fields of different instants
    // differs most between neighbours.
    auto green = [&](int x, int y) { return int(base[static_cast<std::ptrdiff_t>(y) * stride + x * 4 + 1]); };
    // A width of 1920 gives a step of 20 and so 96 columns; below 192 every column is read.
    const int columnStep = width >= 96 ? width / 96 : 1;
    std::int64_t between = 0;
    std::int64_t within = 0;
    std::int64_t samples = 0;
    // The bound keeps y + 2 inside the picture: at height 16 the rows are 2, 6 and 10, and the
    // lowest one read is 12.
    for (int y = 2; y < height - 2; y += 4) {
        for (int x = 0; x < width; x += columnStep) {
            const int here = green(x, y);
            between += std::abs(here - green(x, y + 1));
            within += std::abs(here - green(x, y + 2));
            ++samples;
        }
    }
    if (samples == 0)
        return CombResult::undecidable;
    const double a = double(between) / double(samples);
    const double b = double(within) / double(samples);
    if (a < 4)
        return CombResult::undecidable;
    // With a = 20, b = 10 gives 18, below 20, so combed; b = 12 gives 21.6, so clean.
    return b <= 0.5 || 1.8 * b < a ? CombResult::combed : CombResult::clean;
}

// Works on a deep copy, so the input is untouched and processFrame() can still return it if this
// gives none.
std::optional<VideoSample> Deinterlacer::filter(const VideoSample& sample, const VideoFrame& image)
{
    VideoFrame copy = image.deepCopy();
    if (copy.isNull())
        return std::nullopt;
    // Each line is blended half and half with the line below it, so the two
    // fields' instants are both in every line and the comb disappears; the
    // last line has no line below and stays as it is.
    for (int plane = 0; plane < copy.planeCount(); ++plane) {
        const int rows = copy.planeHeight(plane);
        const int stride = copy.bytesPerLine(plane);
        std::uint8_t* data = copy.mutableData(plane);
        if (!data || stride <= 0)
            return std::nullopt;
        // Goes from the top down so that the line below is still the original when it is read;
        // from the bottom up, blended lines would feed into those above. Adding 1 rounds halves
        // up: 10 and 13 give 12.
        for (int y = 0; y + 1 < rows; ++y) {
            std::uint8_t* line = data + static_cast<std::ptrdiff_t>(y) * stride;
            const std::uint8_t* below = line + stride;
            for (int i = 0; i < stride; ++i)
                line[i] = static_cast<std::uint8_t>((line[i] + below[i] + 1) >> 1);
        }
    }
    // The copy of `sample` keeps its formatFieldCount, but fieldCountHint() prefers the image's
    // own count, so the result reads as progressive.
    copy.setFieldCount(1);
    VideoSample out = sample;
    out.image = std::move(copy);
    return out;
}

// Compares with the last state handed over, so a steady stream posts nothing to the main thread.
void Deinterlacer::publishState(bool interlaced, bool filtering)
{
    {
        std::lock_guard lock(m_lock);
        if (interlaced == m_publishedInterlaced && filtering == m_publishedFiltering)
            return;
        m_publishedInterlaced = interlaced;
        m_publishedFiltering = filtering;
    }
    // Called after the lock is let go, so slots reached from here can use detected() or setMode(),
    // which take it.
    runOnMain(this, [this, interlaced, filtering] {
        if (m_sourceInterlaced != interlaced) {
            m_sourceInterlaced = interlaced;
            emit sourceInterlacedChanged();
        }
        if (m_filtering != filtering) {
            m_filtering = filtering;
            emit filteringChanged();
        }
    });
}

}  // namespace corvallet
