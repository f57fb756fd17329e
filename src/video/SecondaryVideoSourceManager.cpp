/*
 * Two halves share the Core. On the main thread reconcile compares the layout with what is open,
 * sets the three feed keys and starts or stops sources. On the capture threads the handlers look
 * up the key of their route and pass the frame to Core::submit, which drops it or queues it for
 * Core::convert. A converted image goes into the store at once and to storePreview through the
 * main scheduler. attach has to come first, because reconcile returns without effect until the
 * layout reader and both managers are set.
 */
#include "video/SecondaryVideoSourceManager.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "platform/media/StillImageEncoder.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"
#include "video/PiPCameraSession.h"
#include "video/PiPFrameStore.h"

#include <cmath>
#include <mutex>
#include <set>

namespace corvallet {

// What the capture threads and the conversion queue share; held weakly by
// every frame handler so a late frame finds it gone instead of the manager.
struct SecondaryVideoSourceManager::Core {
    // Borrowed, and set by the manager's constructor before a handler exists; objects supplied
    // through Options must outlive the work that uses them.
    const Clock* clock = nullptr;
    PiPFrameStore* store = nullptr;
    Scheduler* mainScheduler = nullptr;
    SerialQueue convertQueue{QStringLiteral("vq.pip.convert")};

    // Guards the three keys below: reconcile writes them on the main thread while capture threads
    // read them for each frame. A route without a key has its frames dropped.
    mutable std::mutex keyLock;
    std::optional<QString> programCamKey;
    std::optional<QString> programNDIKey;
    std::optional<QString> pipNDIKey;

    // Guards the two members below, both by feed key: when a frame was last accepted, and which
    // feeds have a conversion pending.
    std::mutex throttleLock;
    std::map<QString, double> lastTimes;
    std::set<QString> inFlight;

    // The main-thread side; called through the main scheduler.
    std::function<void(const QString&, const QImage&)> deliverPreview;

    // Takes a pointer to one of the three key members, so one locked accessor serves them all, and
    // returns a copy that is usable after the lock is released.
    std::optional<QString> key(std::optional<QString> Core::*field) const
    {
        std::lock_guard guard(keyLock);
        return this->*field;
    }
    void setKey(std::optional<QString> Core::*field, std::optional<QString> value)
    {
        std::lock_guard guard(keyLock);
        this->*field = std::move(value);
    }

    static void submit(const std::shared_ptr<Core>& core, const VideoFrame& frame, const QString& key);
    void convert(const QString& key, const VideoFrame& frame);
};

void SecondaryVideoSourceManager::Core::submit(const std::shared_ptr<Core>& core, const VideoFrame& frame,
                                               const QString& key)
{
    if (frame.isNull())
        return;
    const double now = core->clock->nowSeconds();
    {
        // The test and the new entries share one lock, so two threads submitting the same key
        // cannot both pass.
        std::lock_guard guard(core->throttleLock);
        const auto last = core->lastTimes.find(key);
        // A new feed counts as last accepted at 0. The interval is about 0.067 s: after a frame
        // accepted at 10.000, one at 10.033 is dropped and one at 10.070 passes if the first has
        // been converted by then. Dropped frames do not move the time.
        const double previous = last == core->lastTimes.end() ? 0.0 : last->second;
        // Surplus frames are dropped here, uncopied: one conversion per feed
        // at a time, at most 15 a second.
        if (now - previous < minInterval || core->inFlight.count(key) != 0)
            return;
        core->lastTimes[key] = now;
        core->inFlight.insert(key);
    }
    // Held weakly, so conversions still waiting when the manager goes are skipped.
    core->convertQueue.async([weak = std::weak_ptr<Core>(core), key, frame] {
        if (const auto strong = weak.lock())
            strong->convert(key, frame);
    });
}

void SecondaryVideoSourceManager::Core::convert(const QString& key, const VideoFrame& frame)
{
    const int width = frame.width();
    const int height = frame.height();
    // The height that keeps the proportions at 480 wide: 1920x1080 gives 1080 * 480 / 1920 = 270.
    // A very flat 4000x2 would round to 0 and is raised to 1, because 0 is the value passed for
    // frames that need no narrowing.
    const int maxHeight =
        width > targetWidth && height > 0 ? std::max(1, int(std::lround(double(height) * targetWidth / width))) : 0;
    const QImage image = StillImageEncoder::toImage(frame, maxHeight);
    if (!image.isNull()) {
        store->store(key, image);
        // The callback is copied into the task, which therefore does not need the core to exist
        // when it runs.
        mainScheduler->post([deliver = deliverPreview, key, image] { deliver(key, image); });
    }
    // Reached with or without an image; a feed left in the set after a failed conversion would
    // never be accepted again.
    std::lock_guard guard(throttleLock);
    inFlight.erase(key);
}

SecondaryVideoSourceManager::SecondaryVideoSourceManager(Options options, QObject* parent)
    : QObject(parent),
      m_core(std::make_shared<Core>()),
      m_scheduler(options.mainScheduler ? *options.mainScheduler : mainThreadScheduler())
{
    m_core->clock = options.hostClock ? options.hostClock : &SystemClock::shared();
    m_core->store = options.store ? options.store : &PiPFrameStore::shared();
    m_core->mainScheduler = &m_scheduler;
    // Runs on the main thread, where the manager is destroyed.
    m_core->deliverPreview = [alive = std::weak_ptr<bool>(m_alive), self = this](const QString& key,
                                                                                 const QImage& image) {
        // The flag turns false at the start of the destructor and expires with the manager, so an
        // image posted earlier does not reach a destroyed `self`.
        const auto living = alive.lock();
        if (living && *living)
            self->storePreview(key, image);
    };
}

SecondaryVideoSourceManager::~SecondaryVideoSourceManager()
{
    *m_alive = false;
    // Both managers are held as QPointer and read as null if they were destroyed first.
    if (m_camera)
        m_camera->setOnVideoFramePiP({});
    if (m_ndi) {
        m_ndi->setOnPiPFrame({});
        m_ndi->removePreviewTap(this);
    }
    // Released on their own queues, never blocking here.
    for (auto& [key, session] : m_cameraSessions)
        session->stop();
    m_cameraSessions.clear();
}

std::optional<QString> SecondaryVideoSourceManager::feedKey(const Widget& widget)
{
    if (widget.isNDI)
        return widget.pipNDIName.isEmpty() ? std::nullopt
                                           : std::optional<QString>(QStringLiteral("ndi:") + widget.pipNDIName);
    return widget.pipDeviceID.isEmpty() ? std::nullopt
                                        : std::optional<QString>(QStringLiteral("cam:") + widget.pipDeviceID);
}

void SecondaryVideoSourceManager::attach(LayoutReader layout, CameraManager& camera, NDIManager& ndi)
{
    m_layout = std::move(layout);
    m_camera = &camera;
    m_ndi = &ndi;
    const std::weak_ptr<Core> weak = m_core;
    camera.setOnVideoFramePiP([weak](const VideoSample& sample) {
        const auto core = weak.lock();
        if (!core || !sample.image)
            return;
        // Looked up for every frame, so reconcile can redirect or silence this handler without
        // installing it again.
        if (const auto key = core->key(&Core::programCamKey))
            Core::submit(core, *sample.image, *key);
    });
    ndi.addPreviewTap(this, [weak](const VideoSample& sample) {
        const auto core = weak.lock();
        if (!core || !sample.image)
            return;
        if (const auto key = core->key(&Core::programNDIKey))
            Core::submit(core, *sample.image, *key);
    });
    ndi.setOnPiPFrame([weak](const VideoSample& sample) {
        const auto core = weak.lock();
        if (!core || !sample.image)
            return;
        if (const auto key = core->key(&Core::pipNDIKey))
            Core::submit(core, *sample.image, *key);
    });
    reconcile();
}

void SecondaryVideoSourceManager::reconcile()
{
    if (!m_layout || !m_camera || !m_ndi)
        return;
    // No layout leaves sources and pictures as they are, whereas a layout without widgets closes
    // the further sources and drops the pictures.
    const std::optional<Layout> layout = m_layout();
    if (!layout)
        return;

    // Widgets that share a source count once. The NDI names stay in widget order, because that
    // order decides which one gets the second receiver.
    std::set<QString> wantedKeys;
    std::set<QString> wantedCameraIDs;
    QStringList wantedNDINames;
    for (const Widget& widget : layout->widgets) {
        if (const auto key = feedKey(widget))
            wantedKeys.insert(*key);
        if (!widget.isNDI && !widget.pipDeviceID.isEmpty())
            wantedCameraIDs.insert(widget.pipDeviceID);
        if (widget.isNDI && !widget.pipNDIName.isEmpty() && !wantedNDINames.contains(widget.pipNDIName))
            wantedNDINames.append(widget.pipNDIName);
    }

    // The programme camera's own frames serve a widget that names it,
    // whatever the programme source mode.
    const CaptureDeviceRef& selected = m_camera->selectedCamera();
    const std::optional<QString> programCameraID =
        selected ? std::optional<QString>(selected->uniqueID()) : std::nullopt;
    const bool programCameraWanted = programCameraID && wantedCameraIDs.count(*programCameraID) != 0;
    m_core->setKey(&Core::programCamKey,
                   programCameraWanted ? std::optional<QString>(QStringLiteral("cam:") + *programCameraID)
                                       : std::nullopt);

    std::map<QString, CaptureDeviceRef> available;
    for (const CaptureDeviceRef& device : m_camera->availableCameras())
        if (device)
            available.emplace(device->uniqueID(), device);
    // If widgets name cameras A and B and the programme uses A, only B needs a session. When the
    // programme moves to B, a session is opened for A and the one for B is stopped below.
    std::set<QString> furtherCameraIDs = wantedCameraIDs;
    if (programCameraID)
        furtherCameraIDs.erase(*programCameraID);
    for (const QString& id : furtherCameraIDs) {
        const QString key = QStringLiteral("cam:") + id;
        const auto device = available.find(id);
        // A camera that is not listed is passed over until a later reconcile finds it; one that
        // already has a session keeps it.
        if (device == available.end() || m_cameraSessions.count(key) != 0)
            continue;
        const std::weak_ptr<Core> weak = m_core;
        auto session = std::make_unique<PiPCameraSession>(id, [weak, key](const VideoFrame& frame) {
            if (const auto core = weak.lock())
                Core::submit(core, frame, key);
        });
        session->start(device->second);
        m_cameraSessions.emplace(key, std::move(session));
    }
    for (auto entry = m_cameraSessions.begin(); entry != m_cameraSessions.end();) {
        // Removes the four characters of "cam:", so "cam:A" gives "A".
        const QString id = entry->first.mid(4);
        // A session also ends when its camera is no longer listed, so the camera gets a new one
        // when it returns.
        if (furtherCameraIDs.count(id) != 0 && available.count(id) != 0) {
            ++entry;
            continue;
        }
        // stop only queues the work, and that task keeps the session's state, so the object can be
        // erased right away.
        entry->second->stop();
        entry = m_cameraSessions.erase(entry);
    }

    // The selected source counts as programme picture only in NDI mode. In camera mode a widget
    // that names it is served by the second receiver instead.
    const std::optional<QString> programNDI =
        layout->videoSourceMode == VideoSourceMode::ndi ? m_ndi->selectedSourceName() : std::nullopt;
    const bool programNDIWanted = programNDI && !programNDI->isEmpty() && wantedNDINames.contains(*programNDI);
    m_core->setKey(&Core::programNDIKey,
                   programNDIWanted ? std::optional<QString>(QStringLiteral("ndi:") + *programNDI) : std::nullopt);
    QStringList furtherNDINames = wantedNDINames;
    if (programNDIWanted)
        furtherNDINames.removeAll(*programNDI);
    if (!furtherNDINames.isEmpty()) {
        // With the programme on X and widgets naming X, Y and Z in that order, Y is served, Z gets
        // no picture and the log reports 2 requested.
        const QString served = furtherNDINames.first();
        // Set before connecting, since the handler drops frames as long as there is no key.
        m_core->setKey(&Core::pipNDIKey, QStringLiteral("ndi:") + served);
        m_ndi->connectPiP(served);
        if (furtherNDINames.size() >= 2)
            applog::info(QStringLiteral("ndi"), QStringLiteral("PiP: %1 non-program NDI sources requested; only %2 "
                                                               "served (one second receiver).")
                                                    .arg(furtherNDINames.size())
                                                    .arg(served));
    } else {
        m_core->setKey(&Core::pipNDIKey, std::nullopt);
        m_ndi->disconnectPiP();
    }

    // Pictures no visible widget asks for any more.
    m_core->store->retainOnly(wantedKeys);
    const qsizetype before = m_previewFrames.size();
    m_previewFrames.removeIf([&wantedKeys](const auto& entry) { return wantedKeys.count(entry.key()) == 0; });
    // Signals only if a picture was really removed, so a reconcile that changes nothing causes no
    // redraw.
    if (m_previewFrames.size() != before)
        emit previewFramesChanged();
}

void SecondaryVideoSourceManager::submitFrame(const VideoFrame& frame, const QString& key)
{
    Core::submit(m_core, frame, key);
}

void SecondaryVideoSourceManager::storePreview(const QString& key, const QImage& image)
{
    m_previewFrames.insert(key, image);
    emit previewFramesChanged();
}

std::optional<QString> SecondaryVideoSourceManager::programCamKey() const
{
    return m_core->key(&Core::programCamKey);
}

std::optional<QString> SecondaryVideoSourceManager::programNDIKey() const
{
    return m_core->key(&Core::programNDIKey);
}

std::optional<QString> SecondaryVideoSourceManager::pipNDIKey() const
{
    return m_core->key(&Core::pipNDIKey);
}

QStringList SecondaryVideoSourceManager::cameraSessionKeys() const
{
    QStringList keys;
    for (const auto& [key, session] : m_cameraSessions)
        keys << key;
    return keys;
}

void SecondaryVideoSourceManager::drainConversions()
{
    // The queue is serial, so an empty task run synchronously returns after all earlier
    // conversions. Their previews may still be waiting in the main scheduler.
    m_core->convertQueue.sync([] {});
}

}  // namespace corvallet
