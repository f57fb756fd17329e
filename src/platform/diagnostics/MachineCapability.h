#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace corvallet {

// What this computer can afford, read from the machine itself: its logical
// cores, its memory and whether a hardware video encoder is at hand. It
// decides settings such as "automatic" low-power mode.
struct MachineCapability {
    // Where a probe looks. The defaults read this machine; tests point every
    // piece into a folder of their own.
    struct Sources {
        QString meminfoPath = QStringLiteral("/proc/meminfo");
        QString devPath = QStringLiteral("/dev");
        QString drmClassPath = QStringLiteral("/sys/class/drm");
        // Folders holding VA-API drivers ("<name>_drv_video.so"); empty means
        // LIBVA_DRIVERS_PATH when set, else the distribution's usual folders.
        QStringList vaDriverFolders;
        // Empty means std::thread::hardware_concurrency().
        std::function<int()> logicalCores;
    };

    static constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

    int logicalCores = 0;         // 0 when unknown
    std::int64_t memoryBytes = 0;  // 0 when unknown
    // The hardware video encoder found ("VA-API (iHD) on renderD128",
    // "NVIDIA on nvidia0"), empty when there is none; nullopt while the
    // devices have not been looked at (read as none).
    std::optional<QString> hardwareEncoder;

    // Cores and memory: one small /proc read, cheap enough for launch on the
    // main thread. The encoder stays unknown.
    static MachineCapability probeProcessorAndMemory();
    static MachineCapability probeProcessorAndMemory(const Sources& sources);
    // Cores, memory and the device nodes, their kernel drivers and the VA-API
    // driver files. Touches the disk: call it off the main thread. Loads no
    // library, so a driver file is taken at its word (an old GPU whose driver
    // cannot encode still counts).
    static MachineCapability probe();
    static MachineCapability probe(const Sources& sources);

    // The DRM render nodes in `driFolder` ("renderD128", ...), lowest number
    // first; nothing else named there counts. Touches the disk.
    static QStringList renderNodes(const QString& driFolder = QStringLiteral("/dev/dri"));

    bool hasHardwareEncoder() const { return hardwareEncoder && !hardwareEncoder->isEmpty(); }

    // Whether "automatic" low-power mode is on for this machine: when it has
    // fewer than 4 logical cores or less than 8 GiB of memory, and no hardware
    // video encoder to take the encoding off its processor. The memory line
    // is drawn at 7.5 GiB: the kernel reports a few hundred MiB less than is
    // installed, and an "8 GB" machine is meant to count as 8 GiB. A figure
    // that could not be read counts as sufficient.
    bool prefersLowPower() const;

    // "8 logical cores, 15.6 GiB memory, hardware encoder: NVIDIA on nvidia0",
    // for the log.
    QString summary() const;

    bool operator==(const MachineCapability&) const = default;
};

}  // namespace corvallet
