/*
 * Builds capture device descriptions and guards the settings a session reads from them. The
 * factories turn a test pattern or an audio UID into an input format and URL; nothing is opened
 * here. A change of settings takes lockForConfiguration first, then the format, then the frame
 * duration, as a duration is checked against the format active at that moment. The configuration
 * lock is a plain flag, while m_lock is a mutex held only within each call, so other threads can
 * read the settings during a configuration.
 */
#include "platform/media/CaptureDevice.h"

#include <cmath>

namespace corvallet {

namespace {

const QString kCaptureDeviceDomain = QStringLiteral("CaptureDevice");

}  // namespace

CaptureDevice::CaptureDevice(Description description)
    : m_description(std::move(description)), m_activeFormatIndex(m_description.activeFormatIndex)
{
    // An index outside the list falls back to the first format. With no formats it stays 0, which
    // names nothing, so code that indexes the list checks for an empty one first.
    if (m_activeFormatIndex < 0 || m_activeFormatIndex >= static_cast<int>(m_description.formats.size()))
        m_activeFormatIndex = 0;
}

std::vector<CaptureFormat> CaptureDevice::testPatternFormats()
{
    const std::vector<FrameRateRange> rates{{1, 60}};
    return {
        {640, 360, QStringLiteral("rgb24"), rates},
        {1280, 720, QStringLiteral("rgb24"), rates},
        {1920, 1080, QStringLiteral("rgb24"), rates},
        {3840, 2160, QStringLiteral("rgb24"), rates},
    };
}

std::shared_ptr<CaptureDevice> CaptureDevice::testPattern(const QString& uniqueID, const QString& name,
                                                          std::vector<CaptureFormat> formats)
{
    // activeFormatIndex keeps its default of 0, so the pattern starts in the first format given:
    // 640 by 360 with the default list.
    Description description;
    description.uniqueID = uniqueID;
    description.localizedName = name;
    description.inputFormat = QStringLiteral("lavfi");
    description.url = QStringLiteral("testsrc2");
    description.formats = std::move(formats);
    return std::make_shared<CaptureDevice>(std::move(description));
}

std::shared_ptr<CaptureDevice> CaptureDevice::audioInput(const QString& uid, const QString& name)
{
    // Only the first colon separates, as device names may hold colons themselves: "ALSA:hw:0"
    // gives the API "alsa" and the device "hw:0". A UID with no colon, or with nothing before it,
    // gives no device.
    const qsizetype colon = uid.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return nullptr;
    const QString api = uid.left(colon).toLower();
    const QString device = uid.mid(colon + 1);
    Description description;
    description.uniqueID = uid;
    description.localizedName = name.isEmpty() ? device : name;
    description.mediaType = MediaType::audio;
    if (api == QStringLiteral("jack")) {
        // A JACK input is a client of its own (JackCaptureClient); its ports
        // carry the device's name so the routing can find them.
        description.inputFormat = QStringLiteral("jack");
        description.url = QStringLiteral("Corvallet ") + device;
    } else if (api == QStringLiteral("pulseaudio") || api == QStringLiteral("pulse")) {
        description.inputFormat = QStringLiteral("pulse");
        description.url = device;
    } else if (api == QStringLiteral("alsa")) {
        description.inputFormat = QStringLiteral("alsa");
        description.url = device;
    } else if (api == QStringLiteral("lavfi")) {
        description.inputFormat = QStringLiteral("lavfi");
        description.url = device;
    } else {
        return nullptr;
    }
    // The check is on the device part, not the URL, because the JACK URL has a prefix and is never
    // empty: "JACK:" is refused here.
    if (device.isEmpty())
        return nullptr;
    return std::make_shared<CaptureDevice>(std::move(description));
}

std::optional<CaptureFormat> CaptureDevice::activeFormat() const
{
    // The index can change from another thread, so it is read under the mutex and the format is
    // returned as a copy.
    std::lock_guard guard(m_lock);
    if (m_description.formats.empty())
        return std::nullopt;
    return m_description.formats[static_cast<std::size_t>(m_activeFormatIndex)];
}

std::optional<MediaTime> CaptureDevice::activeFrameDuration() const
{
    std::lock_guard guard(m_lock);
    return m_frameDuration;
}

Expected<void> CaptureDevice::lockForConfiguration()
{
    std::lock_guard guard(m_lock);
    if (!m_connected)
        return makeError(kCaptureDeviceDomain, 1, m_description.localizedName + QStringLiteral(" is not connected"));
    // A second caller is refused at once instead of waiting. The flag records no owner, so each
    // successful lock needs its own unlockForConfiguration, or later configurations keep failing.
    if (m_configurationLocked)
        return makeError(kCaptureDeviceDomain, 2, m_description.localizedName + QStringLiteral(" is being configured elsewhere"));
    m_configurationLocked = true;
    return {};
}

void CaptureDevice::unlockForConfiguration()
{
    std::lock_guard guard(m_lock);
    m_configurationLocked = false;
}

Expected<void> CaptureDevice::setActiveFormat(const CaptureFormat& format)
{
    std::lock_guard guard(m_lock);
    if (!m_configurationLocked)
        return makeError(kCaptureDeviceDomain, 3, QStringLiteral("the format set while the camera was not locked for configuration"));
    for (std::size_t i = 0; i < m_description.formats.size(); ++i) {
        // The comparison covers every field, the frame rate ranges included, so a caller should
        // pass a format taken from formats().
        if (m_description.formats[i] == format) {
            // The old duration was checked against the old format's ranges only. Setting the
            // format that is already active keeps it.
            if (static_cast<int>(i) != m_activeFormatIndex)
                m_frameDuration.reset();  // a new format starts at its own rate
            m_activeFormatIndex = static_cast<int>(i);
            return {};
        }
    }
    return makeError(kCaptureDeviceDomain, 4, QStringLiteral("format not supported by ") + m_description.localizedName);
}

Expected<void> CaptureDevice::setActiveFrameDuration(MediaTime duration)
{
    std::lock_guard guard(m_lock);
    if (!m_configurationLocked)
        return makeError(kCaptureDeviceDomain, 3, QStringLiteral("the frame duration set while the camera was not locked for configuration"));
    // A positive value keeps the division below from meeting zero or a negative time, and a list
    // that isn't empty makes the active index usable.
    if (!duration.isValid() || duration.value <= 0 || m_description.formats.empty())
        return makeError(kCaptureDeviceDomain, 5, QStringLiteral("invalid frame duration"));
    const double rate = 1.0 / duration.seconds();
    for (const FrameRateRange& range : m_description.formats[static_cast<std::size_t>(m_activeFormatIndex)].frameRateRanges) {
        // The small tolerance lets a rate at the edge of a range pass despite rounding: a duration
        // of 1/60 s may come out a hair above 60 and still fits a range of 1 to 60.
        if (rate >= range.minFrameRate - 1e-6 && rate <= range.maxFrameRate + 1e-6) {
            m_frameDuration = duration;
            return {};
        }
    }
    return makeError(kCaptureDeviceDomain, 6, QStringLiteral("frame duration outside the active format's ranges"));
}

bool CaptureDevice::isConnected() const
{
    std::lock_guard guard(m_lock);
    return m_connected;
}

void CaptureDevice::setConnected(bool connected)
{
    // Only the connection state changes: a configuration under way keeps its flag until it is
    // unlocked, and new ones are refused while the device is away.
    std::lock_guard guard(m_lock);
    m_connected = connected;
}

}  // namespace corvallet
