#include "platform/media/CaptureDeviceDiscovery.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QPointer>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace corvallet {

namespace {

int discoveryIoctl(int fd, unsigned long request, void* argument)
{
    int result = 0;
    do {
        result = ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

QString v4l2PixelFormatName(std::uint32_t fourcc)
{
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
        return QStringLiteral("yuyv422");
    case V4L2_PIX_FMT_UYVY:
        return QStringLiteral("uyvy422");
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return QStringLiteral("mjpeg");
    case V4L2_PIX_FMT_NV12:
        return QStringLiteral("nv12");
    case V4L2_PIX_FMT_YUV420:
        return QStringLiteral("yuv420p");
    case V4L2_PIX_FMT_RGB24:
        return QStringLiteral("rgb24");
    case V4L2_PIX_FMT_BGR24:
        return QStringLiteral("bgr24");
    case V4L2_PIX_FMT_H264:
        return QStringLiteral("h264");
    default:
        return {};
    }
}

std::vector<FrameRateRange> discoveryFrameRates(int fd, std::uint32_t fourcc, std::uint32_t width, std::uint32_t height)
{
    std::vector<FrameRateRange> ranges;
    v4l2_frmivalenum interval{};
    interval.pixel_format = fourcc;
    interval.width = width;
    interval.height = height;
    for (interval.index = 0; discoveryIoctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            if (interval.discrete.numerator == 0)
                continue;
            const double rate = double(interval.discrete.denominator) / interval.discrete.numerator;
            ranges.push_back({rate, rate});
        } else {
            const auto& s = interval.stepwise;
            if (s.min.numerator == 0 || s.max.numerator == 0)
                break;
            ranges.push_back({double(s.max.denominator) / s.max.numerator, double(s.min.denominator) / s.min.numerator});
            break;
        }
    }
    return ranges;
}

std::vector<CaptureFormat> discoveryFormats(int fd)
{
    std::vector<CaptureFormat> formats;
    v4l2_fmtdesc description{};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (description.index = 0; discoveryIoctl(fd, VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
        const QString name = v4l2PixelFormatName(description.pixelformat);
        if (name.isEmpty())
            continue;
        v4l2_frmsizeenum size{};
        size.pixel_format = description.pixelformat;
        for (size.index = 0; discoveryIoctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                formats.push_back({int(size.discrete.width), int(size.discrete.height), name,
                                   discoveryFrameRates(fd, description.pixelformat, size.discrete.width, size.discrete.height)});
            } else {
                // Stepwise sizes: offer the largest, which the format choice
                // would pick anyway within its ceiling, and the smallest.
                const auto& s = size.stepwise;
                formats.push_back({int(s.min_width), int(s.min_height), name,
                                   discoveryFrameRates(fd, description.pixelformat, s.min_width, s.min_height)});
                formats.push_back({int(s.max_width), int(s.max_height), name,
                                   discoveryFrameRates(fd, description.pixelformat, s.max_width, s.max_height)});
                break;
            }
        }
    }
    return formats;
}

// Devices by unique ID for the life of the process: the platform hands out
// one object per device.
std::mutex& discoveryRegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<QString, CaptureDeviceRef>& discoveryRegistry()
{
    static std::map<QString, CaptureDeviceRef> registry;
    return registry;
}

CaptureDeviceRef discoveryRegistered(CaptureDevice::Description description)
{
    std::lock_guard guard(discoveryRegistryLock());
    auto& registry = discoveryRegistry();
    auto found = registry.find(description.uniqueID);
    if (found != registry.end() && found->second->formats() == description.formats
        && found->second->url() == description.url) {
        found->second->setConnected(true);
        return found->second;
    }
    auto device = std::make_shared<CaptureDevice>(std::move(description));
    registry[device->uniqueID()] = device;
    return device;
}

CaptureDeviceRef discoveryTestPattern()
{
    std::lock_guard guard(discoveryRegistryLock());
    auto& slot = discoveryRegistry()[CaptureDevice::testPatternUniqueID()];
    if (!slot)
        slot = CaptureDevice::testPattern();
    return slot;
}

std::optional<CaptureDevice::Description> describeNode(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<CaptureDevice::Description> result;
    v4l2_capability capability{};
    if (discoveryIoctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
        const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                                      : capability.capabilities;
        if (caps & V4L2_CAP_VIDEO_CAPTURE) {
            CaptureDevice::Description description;
            const QString card = QString::fromUtf8(reinterpret_cast<const char*>(capability.card)).trimmed();
            const QString bus = QString::fromUtf8(reinterpret_cast<const char*>(capability.bus_info)).trimmed();
            description.localizedName = card.isEmpty() ? path : card;
            // The bus position survives re-enumeration (node numbers move when
            // devices are plugged in another order).
            description.uniqueID = QStringLiteral("v4l2:") + (bus.isEmpty() ? path : bus + QLatin1Char('/') + card);
            description.inputFormat = QStringLiteral("v4l2");
            description.url = path;
            description.formats = discoveryFormats(fd);
            v4l2_format current{};
            current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (discoveryIoctl(fd, VIDIOC_G_FMT, &current) == 0) {
                const QString name = v4l2PixelFormatName(current.fmt.pix.pixelformat);
                for (std::size_t i = 0; i < description.formats.size(); ++i) {
                    const CaptureFormat& f = description.formats[i];
                    if (f.width == int(current.fmt.pix.width) && f.height == int(current.fmt.pix.height) && f.pixelFormat == name) {
                        description.activeFormatIndex = int(i);
                        break;
                    }
                }
            }
            if (!description.formats.empty())
                result = std::move(description);
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

QStringList CaptureDeviceDiscovery::videoNodePaths(const QString& devFolder)
{
    const QStringList names = QDir(devFolder).entryList({QStringLiteral("video*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    std::vector<std::pair<int, QString>> numbered;
    for (const QString& name : names) {
        bool ok = false;
        const int number = name.mid(5).toInt(&ok);
        if (ok)
            numbered.emplace_back(number, devFolder + QLatin1Char('/') + name);
    }
    std::sort(numbered.begin(), numbered.end());
    QStringList paths;
    for (const auto& [number, path] : numbered)
        paths << path;
    return paths;
}

std::vector<CaptureDeviceRef> CaptureDeviceDiscovery::videoDevices(const QString& devFolder)
{
    std::vector<CaptureDeviceRef> devices;
    for (const QString& path : videoNodePaths(devFolder)) {
        if (auto description = describeNode(path)) {
            const bool duplicate = std::any_of(devices.begin(), devices.end(),
                                               [&](const CaptureDeviceRef& d) { return d->uniqueID() == description->uniqueID; });
            if (!duplicate)  // a camera's metadata node shares its bus
                devices.push_back(discoveryRegistered(std::move(*description)));
        }
    }
    // A device of an earlier scan that is gone reads as disconnected, so
    // whoever still holds it (the session's camera input) can tell.
    {
        std::lock_guard guard(discoveryRegistryLock());
        for (const auto& [uniqueID, device] : discoveryRegistry()) {
            if (device->inputFormat() != QStringLiteral("v4l2") || !device->url().startsWith(devFolder + QLatin1Char('/')))
                continue;
            // A named reference: clang 14 (the fuzz preset) cannot capture a structured binding.
            const auto& known = device;
            const bool present = std::any_of(devices.begin(), devices.end(), [&](const CaptureDeviceRef& d) { return d == known; });
            if (!present)
                device->setConnected(false);
        }
    }
    devices.push_back(discoveryTestPattern());
    return devices;
}

CaptureDeviceRef CaptureDeviceDiscovery::defaultVideoDevice(const QString& devFolder)
{
    const auto devices = videoDevices(devFolder);
    return devices.front();
}

CaptureDeviceWatch::CaptureDeviceWatch(QString devFolder, std::chrono::milliseconds repoll, QObject* parent)
    : QObject(parent),
      m_devFolder(std::move(devFolder)),
      m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.camera-watch"))),
      m_repoll(std::make_unique<Timer>(*m_queue)),
      m_watcher(new QFileSystemWatcher(this))
{
    m_watcher->addPath(m_devFolder);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { rescan(); });
    // The repoll runs on the queue itself and touches nothing of this object
    // but the guarded pointer, so the destructor only has to drain the queue.
    m_repoll->scheduleRepeating(std::chrono::milliseconds(0), repoll,
                                [self = QPointer<CaptureDeviceWatch>(this), folder = m_devFolder] {
                                    listAndPublish(self, folder);
                                });
}

CaptureDeviceWatch::~CaptureDeviceWatch()
{
    m_repoll->cancel();
    m_repoll.reset();
    m_queue.reset();  // drains: a listing under way finishes first
}

void CaptureDeviceWatch::rescan()
{
    m_queue->async([self = QPointer<CaptureDeviceWatch>(this), folder = m_devFolder] { listAndPublish(self, folder); });
}

void CaptureDeviceWatch::listAndPublish(const QPointer<CaptureDeviceWatch>& self, const QString& folder)
{
    QStringList nodes = CaptureDeviceDiscovery::videoNodePaths(folder);
    runOnMain([self, nodes = std::move(nodes)] {
        if (!self)
            return;
        const bool changed = self->m_scanned && nodes != self->m_nodes;
        self->m_nodes = nodes;
        self->m_scanned = true;
        if (changed)
            emit self->devicesChanged();
    });
}

}  // namespace corvallet
