/*
 * Asks the system which capture-card devices it publishes, condenses the answer into a Status and
 * maps that to a problem with operator text. A Probe supplies three callbacks; status() sends them
 * through makeStatus() only when the cached result is too old, and problem() then decides from the
 * status which half is missing. The warning texts depend on the Problem alone. One static cache
 * serves all callers and is not keyed by probe, so a different probe within five seconds still
 * gets the earlier answer unless resetCache() runs first.
 */
#include "video/CaptureDriverCheck.h"

#include "foundation/Clock.h"
#include "platform/audio/AudioSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvallet {

namespace {

struct CaptureDriverCache {
    std::optional<CaptureDriverCheck::Status> status;
    // Means something only while status holds a value.
    std::chrono::nanoseconds madeAt{0};
};

CaptureDriverCache& captureDriverCache()
{
    static CaptureDriverCache cache;
    return cache;
}

QStringList captureDriverVideoNames()
{
    QStringList names;
    const QDir v4l(QStringLiteral("/sys/class/video4linux"));
    // videoN order, as the camera list shows them.
    QStringList nodes = v4l.entryList({QStringLiteral("video*")}, QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    // Dropping the first five characters leaves the number, so video2 sorts before video10; plain
    // text order would put video10 first. A suffix that is not a number counts as 0.
    std::sort(nodes.begin(), nodes.end(), [](const QString& a, const QString& b) {
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    for (const QString& node : nodes) {
        QFile file(v4l.filePath(node + QStringLiteral("/name")));
        // A node whose name can't be read is left out instead of adding an empty entry.
        if (file.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(file.readAll()).trimmed();
    }
    // The Desktop Video driver's own device nodes (io0, io1, ...).
    const QDir blackmagic(QStringLiteral("/dev/blackmagic"));
    // QDir::System is what makes device nodes show up in the listing. The prefix turns "io0" into
    // "Blackmagic io0", which isCaptureCardName() then accepts; the bare node name would be
    // filtered out.
    for (const QString& node : blackmagic.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        names << QStringLiteral("Blackmagic ") + node;
    return names;
}

}  // namespace

CaptureDriverCheck::Probe CaptureDriverCheck::systemProbe(AudioSystem* audio)
{
    Probe probe;
    probe.driverInstalled = [] { return QFileInfo::exists(QLatin1String(kDriverFolder)); };
    probe.videoDeviceNames = captureDriverVideoNames;
    // The lambda keeps the raw pointer, so the audio system must outlive the probe. A null pointer
    // gives an empty device list.
    probe.audioDevices = [audio] { return audio ? audio->devices() : QList<AudioDeviceInfo>(); };
    return probe;
}

CaptureDriverCheck::Status CaptureDriverCheck::makeStatus(const Probe& probe)
{
    Status status;
    // A callback that was not set counts as "not installed"; calling an empty std::function would
    // throw.
    status.driverInstalled = probe.driverInstalled && probe.driverInstalled();
    if (probe.videoDeviceNames)
        for (const QString& name : probe.videoDeviceNames())
            if (isCaptureCardName(name))
                status.videoDeviceNames << name;
    // Devices without input channels are dropped, so a card that offers only playback still counts
    // as missing its audio.
    if (probe.audioDevices)
        for (const AudioDeviceInfo& device : probe.audioDevices())
            if (device.inputChannels > 0 && !device.name.isEmpty() && isCaptureCardName(device.name))
                status.audioDeviceNames << device.name;
    return status;
}

CaptureDriverCheck::Status CaptureDriverCheck::status(const Probe& probe, const Clock& clock)
{
    CaptureDriverCache& cache = captureDriverCache();
    const std::chrono::nanoseconds now = clock.now();
    // The comparison is strict: at 4.9 seconds the cached status is returned, at exactly 5 seconds
    // it is rebuilt.
    if (cache.status && now - cache.madeAt < std::chrono::seconds(5))
        return *cache.status;
    cache.status = makeStatus(probe);
    // This is the time read before probing, so a slow probe uses up part of its own five seconds.
    cache.madeAt = now;
    return *cache.status;
}

void CaptureDriverCheck::resetCache()
{
    captureDriverCache() = CaptureDriverCache{};
}

bool CaptureDriverCheck::isCaptureCardName(const QString& name)
{
    const QString lower = name.toLower();
    for (const char* keyword : {"blackmagic", "ultrastudio", "decklink", "intensity"})
        if (lower.contains(QLatin1String(keyword)))
            return true;
    return false;
}

CaptureDriverCheck::Problem CaptureDriverCheck::problem(const Status& status)
{
    // Without the driver folder there is nothing to warn about, even if matching devices are
    // listed.
    if (!status.driverInstalled)
        return Problem::none;
    const bool video = !status.videoDeviceNames.isEmpty();
    const bool audio = !status.audioDeviceNames.isEmpty();
    if (video && audio)
        return Problem::none;
    if (!video && audio)
        return Problem::videoMissing;
    if (video && !audio)
        return Problem::audioMissing;
    return Problem::bothMissing;
}

QString CaptureDriverCheck::warningTitle(Problem problem)
{
    switch (problem) {
    case Problem::none:
        return {};
    case Problem::videoMissing:
        return QStringLiteral("Blackmagic video driver not loaded");
    case Problem::audioMissing:
        return QStringLiteral("Blackmagic audio driver not loaded");
    case Problem::bothMissing:
        return QStringLiteral("Blackmagic driver not loaded");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QString CaptureDriverCheck::warningHint(Problem problem)
{
    switch (problem) {
    case Problem::none:
        return {};
    case Problem::videoMissing:
        return QStringLiteral("Audio is available but the video driver isn't publishing. Check that the blackmagic "
                              "kernel module is loaded (devices under /dev/blackmagic), then restart this computer.");
    case Problem::audioMissing:
        return QStringLiteral("Video is available but the audio driver isn't publishing. Reinstall Blackmagic "
                              "Desktop Video, then restart this computer.");
    case Problem::bothMissing:
        return QStringLiteral("Desktop Video is installed but publishes no devices. Check that the blackmagic kernel "
                              "module is loaded (devices under /dev/blackmagic), then restart this computer.");
    }
    return {};
}

}  // namespace corvallet
