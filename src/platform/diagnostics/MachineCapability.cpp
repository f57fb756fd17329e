/*
 * Measures logical cores, memory and a hardware encoder from the places named in a Sources value,
 * then turns them into a low-power verdict and a line of text. The full probe begins with the
 * quick one and adds the encoder search, so an unset encoder means only the quick one ran. That
 * search tries NVIDIA device nodes first, then matches the kernel driver behind each render node
 * to VA-API driver files on disk. What cannot be read comes out as 0 or as an empty string instead
 * of an error, and the verdict lets a 0 pass as enough.
 */
#include "platform/diagnostics/MachineCapability.h"

#include "foundation/NumberText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <thread>

namespace corvallet {

namespace {

// MemTotal in bytes, 0 when the file or the line cannot be read.
std::int64_t readMemTotal(const QString& meminfoPath)
{
    QFile file(meminfoPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The line comes first; /proc files report no size, so read a bounded piece.
    const QString text = QString::fromLatin1(file.read(4096));
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("MemTotal:")))
            continue;
        // "MemTotal:" is 9 characters long. From "MemTotal:   16384000 kB" this leaves "16384000
        // kB", and the result is 16384000 * 1024 = 16777216000 bytes.
        QStringView value = line.mid(9).trimmed();
        if (!value.endsWith(QLatin1String(" kB")))
            return 0;
        const std::optional<qint64> kiB = parseInteger(value.chopped(3).trimmed());
        // The upper bound is checked before multiplying, since a signed overflow would be
        // undefined behaviour.
        if (!kiB || *kiB <= 0 || *kiB > std::numeric_limits<std::int64_t>::max() / 1024)
            return 0;
        return *kiB * 1024;
    }
    return 0;
}

int readLogicalCores(const MachineCapability::Sources& sources)
{
    const int cores = sources.logicalCores ? sources.logicalCores()
                                           : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency() may return 0 when it cannot tell, which is the "unknown" value here;
    // a negative count from a supplied function becomes the same.
    return std::max(cores, 0);
}

QStringList vaDriverFolders(const MachineCapability::Sources& sources)
{
    if (!sources.vaDriverFolders.isEmpty())
        return sources.vaDriverFolders;
    const QString configured = qEnvironmentVariable("LIBVA_DRIVERS_PATH");
    if (!configured.isEmpty())
        return configured.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return {QStringLiteral("/usr/lib/x86_64-linux-gnu/dri"), QStringLiteral("/usr/lib/aarch64-linux-gnu/dri"),
            QStringLiteral("/usr/lib/arm-linux-gnueabihf/dri"), QStringLiteral("/usr/lib64/dri"),
            QStringLiteral("/usr/lib/dri"), QStringLiteral("/usr/local/lib/dri")};
}

// The VA-API drivers libva would pick for a kernel driver, in its order.
QStringList vaDriversFor(const QString& kernelDriver)
{
    // A driver named in the environment applies to every node, even one whose kernel driver is
    // unknown or could not be read.
    const QString chosen = qEnvironmentVariable("LIBVA_DRIVER_NAME");
    if (!chosen.isEmpty())
        return {chosen};
    if (kernelDriver == QLatin1String("i915"))
        return {QStringLiteral("iHD"), QStringLiteral("i965")};
    if (kernelDriver == QLatin1String("xe"))
        return {QStringLiteral("iHD")};
    if (kernelDriver == QLatin1String("amdgpu"))
        return {QStringLiteral("radeonsi")};
    if (kernelDriver == QLatin1String("radeon"))
        return {QStringLiteral("radeonsi"), QStringLiteral("r600")};
    if (kernelDriver == QLatin1String("nouveau"))
        return {QStringLiteral("nouveau")};
    // An empty list makes findEncoder pass over the node.
    return {};
}

QString findEncoder(const MachineCapability::Sources& sources)
{
    // The proprietary NVIDIA driver brings NVENC with it: its device nodes are enough.
    const QStringList nodes =
        QDir(sources.devPath).entryList({QStringLiteral("nvidia*")}, QDir::AllEntries | QDir::System, QDir::Name);
    for (const QString& node : nodes) {
        // Only numbered nodes stand for a GPU: "nvidia0" leaves "0" and counts, while "nvidiactl"
        // leaves "ctl" and does not.
        const QStringView number = QStringView(node).mid(6);
        if (!number.isEmpty() && parseInteger(number))
            return QStringLiteral("NVIDIA on ") + node;
    }

    const QStringList folders = vaDriverFolders(sources);
    for (const QString& node : MachineCapability::renderNodes(sources.devPath + QStringLiteral("/dri"))) {
        // The link's target ends in the driver's name, so ".../drivers/i915" gives "i915". A
        // missing link gives an empty name, which matches none of the known drivers.
        const QFileInfo driverLink(sources.drmClassPath + QLatin1Char('/') + node + QStringLiteral("/device/driver"));
        const QString kernelDriver = QFileInfo(driverLink.symLinkTarget()).fileName();
        for (const QString& vaDriver : vaDriversFor(kernelDriver)) {
            for (const QString& folder : folders) {
                // The first file found decides. The folder is not part of the answer, so the order
                // of folders does not change the text.
                if (QFileInfo::exists(folder + QLatin1Char('/') + vaDriver + QStringLiteral("_drv_video.so")))
                    return QStringLiteral("VA-API (") + vaDriver + QStringLiteral(") on ") + node;
            }
        }
    }
    return {};
}

}  // namespace

QStringList MachineCapability::renderNodes(const QString& driFolder)
{
    QList<std::pair<qint64, QString>> numbered;
    const QStringList names =
        QDir(driFolder).entryList({QStringLiteral("renderD*")}, QDir::AllEntries | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QStringView number = QStringView(name).mid(7);
        if (const std::optional<qint64> n = number.isEmpty() ? std::nullopt : parseInteger(number); n && *n >= 0)
            numbered.append({*n, name});
    }
    // Sorts by number, because the listing is in name order and would put "renderD128" before
    // "renderD99".
    std::sort(numbered.begin(), numbered.end());
    QStringList nodes;
    for (const auto& node : numbered)
        nodes << node.second;
    return nodes;
}

MachineCapability MachineCapability::probeProcessorAndMemory()
{
    return probeProcessorAndMemory(Sources());
}

MachineCapability MachineCapability::probe()
{
    return probe(Sources());
}

MachineCapability MachineCapability::probeProcessorAndMemory(const Sources& sources)
{
    MachineCapability capability;
    capability.logicalCores = readLogicalCores(sources);
    capability.memoryBytes = readMemTotal(sources.meminfoPath);
    return capability;
}

MachineCapability MachineCapability::probe(const Sources& sources)
{
    MachineCapability capability = probeProcessorAndMemory(sources);
    // Sets the encoder even when nothing was found: an empty string then means looked for and
    // absent, unlike nullopt.
    capability.hardwareEncoder = findEncoder(sources);
    return capability;
}

bool MachineCapability::prefersLowPower() const
{
    // Multiplies before dividing, as 15 / 2 on its own would be 7 in integers. The line is
    // 8053063680 bytes.
    constexpr std::int64_t memoryLine = kGiB * 15 / 2;
    const bool fewCores = logicalCores > 0 && logicalCores < 4;
    const bool littleMemory = memoryBytes > 0 && memoryBytes < memoryLine;
    // An encoder not looked for yet counts as absent, so a 2-core machine can get true after the
    // quick probe and false once the full probe finds one.
    return (fewCores || littleMemory) && !hasHardwareEncoder();
}

QString MachineCapability::summary() const
{
    QString text;
    if (logicalCores > 0)
        text = QString::number(logicalCores) + (logicalCores == 1 ? QStringLiteral(" logical core") : QStringLiteral(" logical cores"));
    else
        text = QStringLiteral("unknown cores");
    text += QStringLiteral(", ");
    // 16777216000 bytes are 15.625 GiB and print as "15.6 GiB memory".
    text += memoryBytes > 0 ? QString::number(double(memoryBytes) / double(kGiB), 'f', 1) + QStringLiteral(" GiB memory")
                            : QStringLiteral("unknown memory");
    text += QStringLiteral(", ");
    // The unset case has to come first, since the branches below dereference the optional.
    if (!hardwareEncoder)
        text += QStringLiteral("hardware encoder not looked for yet");
    else if (hardwareEncoder->isEmpty())
        text += QStringLiteral("no hardware encoder");
    else
        text += QStringLiteral("hardware encoder: ") + *hardwareEncoder;
    return text;
}

}  // namespace corvallet
