// The machine capability probe: the low-power rule over a table of machines,
// the probe over made-up /proc, /dev and /sys trees, and over this machine.
#include "platform/diagnostics/MachineCapability.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace MachineCapabilityTest_cpp {

using namespace corvallet;

namespace {

// The LL suffix makes the product 64-bit, which multiples such as 16 * GiB need.
constexpr std::int64_t GiB = 1024LL * 1024 * 1024;

// With no bytes given the file is empty, which is enough where only its presence counts. A failed
// ASSERT leaves this helper but not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes = {})
{
    // Opening a QFile does not create missing parent folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A render node whose kernel driver is `driver`, linked as /sys links it.
void addRenderNode(const QString& root, const QString& node, const QString& driver)
{
    writeFile(root + QStringLiteral("/dev/dri/") + node);
    const QString driverFolder = root + QStringLiteral("/sys/bus/pci/drivers/") + driver;
    // The link's target is made before the link, so that it resolves to a real folder.
    QDir().mkpath(driverFolder);
    const QString device = root + QStringLiteral("/sys/class/drm/") + node + QStringLiteral("/device");
    QDir().mkpath(device);
    // In this tree the driver's name appears only as the last part of the link's target: for i915,
    // renderD128/device/driver leads to drivers/i915.
    ASSERT_TRUE(QFile::link(driverFolder, device + QStringLiteral("/driver")));
}

// Every path set here lies below root and the core count is the caller's, so the results of a
// probe over these sources do not depend on the machine running the test.
MachineCapability::Sources sourcesIn(const QString& root, int cores)
{
    MachineCapability::Sources sources;
    sources.meminfoPath = root + QStringLiteral("/proc/meminfo");
    sources.devPath = root + QStringLiteral("/dev");
    sources.drmClassPath = root + QStringLiteral("/sys/class/drm");
    sources.vaDriverFolders = {root + QStringLiteral("/lib/dri"), root + QStringLiteral("/lib64/dri")};
    sources.logicalCores = [cores] { return cores; };
    return sources;
}

}  // namespace

// Without an encoder, either fewer than four cores or too little memory is enough for low power;
// with one, neither matters. The rows at 7.4 and 7.7 GiB enclose the memory limit, so it can move
// between them without failing here.
TEST(MachineCapability, AutomaticLowPowerIsForSmallMachinesWithoutAnEncoder)
{
    struct Case {
        const char* machine;
        int cores;
        std::int64_t memory;
        // Three states: no value means not looked for yet, an empty string means looked for and
        // not found, and text names the encoder.
        std::optional<QString> encoder;
        bool lowPower;
    };
    const QString vaapi = QStringLiteral("VA-API (iHD) on renderD128");
    const Case cases[] = {
        {"8 cores, 16 GiB, no encoder", 8, 16 * GiB, QString(), false},
        {"4 cores, 8 GiB, no encoder", 4, 8 * GiB, QString(), false},
        {"2 cores, 16 GiB, no encoder", 2, 16 * GiB, QString(), true},
        {"3 cores, 16 GiB, no encoder", 3, 16 * GiB, QString(), true},
        {"8 cores, 4 GiB, no encoder", 8, 4 * GiB, QString(), true},
        {"2 cores, 4 GiB, no encoder", 2, 4 * GiB, QString(), true},
        {"2 cores, 4 GiB, VA-API encoder", 2, 4 * GiB, vaapi, false},
        {"2 cores, 16 GiB, NVIDIA encoder", 2, 16 * GiB, QStringLiteral("NVIDIA on nvidia0"), false},
        {"8 cores, 4 GiB, VA-API encoder", 8, 4 * GiB, vaapi, false},
        // An "8 GB" machine: the kernel reports a little less than is installed.
        {"4 cores, 7.7 GiB reported", 4, 7 * GiB + 700 * 1024 * 1024, QString(), false},
        {"4 cores, 7.4 GiB reported", 4, 7 * GiB + 400 * 1024 * 1024, QString(), true},
        // The encoder not looked for yet counts as none.
        {"2 cores, 16 GiB, encoder unknown", 2, 16 * GiB, std::nullopt, true},
        {"8 cores, 16 GiB, encoder unknown", 8, 16 * GiB, std::nullopt, false},
        // What could not be read does not make a machine small.
        {"cores unknown, 16 GiB", 0, 16 * GiB, QString(), false},
        {"8 cores, memory unknown", 8, 0, QString(), false},
        {"nothing known", 0, 0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // The fields are set by hand, so the rule is checked apart from the probing that normally
        // fills them.
        MachineCapability machine;
        machine.logicalCores = c.cores;
        machine.memoryBytes = c.memory;
        machine.hardwareEncoder = c.encoder;
        EXPECT_EQ(machine.prefersLowPower(), c.lowPower) << c.machine;
    }
}

TEST(MachineCapability, SummaryNamesWhatWasFound)
{
    MachineCapability machine;
    machine.logicalCores = 1;
    // Multiplying before dividing keeps the half: 3 * GiB / 2 is exactly 1.5 GiB, while 3 / 2 *
    // GiB would be 1 GiB.
    machine.memoryBytes = 3 * GiB / 2;
    EXPECT_EQ(machine.summary(), QStringLiteral("1 logical core, 1.5 GiB memory, hardware encoder not looked for yet"));
    machine.logicalCores = 12;
    machine.memoryBytes = 0;
    // Assigning an empty string still gives the optional a value, which turns "not looked for yet"
    // into "no hardware encoder".
    machine.hardwareEncoder = QString();
    EXPECT_EQ(machine.summary(), QStringLiteral("12 logical cores, unknown memory, no hardware encoder"));
    machine.hardwareEncoder = QStringLiteral("NVIDIA on nvidia0");
    EXPECT_EQ(machine.summary(), QStringLiteral("12 logical cores, unknown memory, hardware encoder: NVIDIA on nvidia0"));
}

TEST(MachineCapability, ProbeReadsMemoryDevicesAndDrivers)
{
    // The three amounts differ, so taking the free or available line for the total would fail the
    // memory checks below.
    const QByteArray meminfo = "MemTotal:        8039676 kB\nMemFree:         1234567 kB\nMemAvailable:    4000000 kB\n";
    struct Case {
        const char* name;
        // Runs after the memory file and an empty dev folder exist, and adds only what its case
        // needs.
        std::function<void(const QString& root)> make;
        QString encoder;
    };
    const Case cases[] = {
        {"no graphics at all", [](const QString&) {}, QString()},
        {"Intel render node with the iHD driver",
         [](const QString& root) {
             addRenderNode(root, QStringLiteral("renderD128"), QStringLiteral("i915"));
             writeFile(root + QStringLiteral("/lib/dri/iHD_drv_video.so"));
         },
         QStringLiteral("VA-API (iHD) on renderD128")},
        {"Intel render node with only the older i965 driver, in the second folder",
         [](const QString& root) {
             addRenderNode(root, QStringLiteral("renderD128"), QStringLiteral("i915"));
             // Nothing is put in lib/dri, so the search has to go on to the second folder and to
             // the second driver name.
             writeFile(root + QStringLiteral("/lib64/dri/i965_drv_video.so"));
         },
         QStringLiteral("VA-API (i965) on renderD128")},
        {"AMD render node without its VA-API driver installed",
         [](const QString& root) {
             addRenderNode(root, QStringLiteral("renderD128"), QStringLiteral("amdgpu"));
             // A VA-API driver is installed, but it is not one for amdgpu, so the node does not
             // count as an encoder.
             writeFile(root + QStringLiteral("/lib/dri/iHD_drv_video.so"));
         },
         QString()},
        {"a virtual GPU beside an AMD one",
         [](const QString& root) {
             // The virtual GPU has the lower number, so a probe that stopped at the first node
             // would miss the usable one behind it.
             addRenderNode(root, QStringLiteral("renderD128"), QStringLiteral("virtio_gpu"));
             addRenderNode(root, QStringLiteral("renderD129"), QStringLiteral("amdgpu"));
             writeFile(root + QStringLiteral("/lib/dri/radeonsi_drv_video.so"));
         },
         QStringLiteral("VA-API (radeonsi) on renderD129")},
        {"a render node whose driver cannot be told",
         [](const QString& root) {
             // The node has no entry under sys, and an installed driver file alone does not show
             // that it fits.
             writeFile(root + QStringLiteral("/dev/dri/renderD128"));
             writeFile(root + QStringLiteral("/lib/dri/iHD_drv_video.so"));
         },
         QString()},
        {"NVIDIA device nodes",
         [](const QString& root) {
             writeFile(root + QStringLiteral("/dev/nvidiactl"));
             writeFile(root + QStringLiteral("/dev/nvidia0"));
         },
         QStringLiteral("NVIDIA on nvidia0")},
        {"only NVIDIA's control nodes (no GPU behind them)",
         [](const QString& root) {
             // Neither name is nvidia followed by a number, which is what nvidia0 has in the case
             // before.
             writeFile(root + QStringLiteral("/dev/nvidiactl"));
             writeFile(root + QStringLiteral("/dev/nvidia-uvm"));
         },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so the nodes and drivers of one cannot be found by the
        // next.
        const QString root = test::makeTempDir(QStringLiteral("machine"));
        writeFile(root + QStringLiteral("/proc/meminfo"), meminfo);
        QDir().mkpath(root + QStringLiteral("/dev"));
        c.make(root);

        const MachineCapability probed = MachineCapability::probe(sourcesIn(root, 2));
        EXPECT_EQ(probed.logicalCores, 2);
        // The kernel's kB here are units of 1024 bytes: 8039676 of them make 8232628224 bytes,
        // about 7.7 GiB.
        EXPECT_EQ(probed.memoryBytes, 8039676LL * 1024);
        // The full probe sets the encoder even when it finds none. The assertion also guards the
        // dereference that follows.
        ASSERT_TRUE(probed.hardwareEncoder.has_value());
        EXPECT_EQ(probed.hardwareEncoder->toStdString(), c.encoder.toStdString());

        const MachineCapability quick = MachineCapability::probeProcessorAndMemory(sourcesIn(root, 2));
        EXPECT_EQ(quick.logicalCores, 2);
        EXPECT_EQ(quick.memoryBytes, 8039676LL * 1024);
        EXPECT_FALSE(quick.hardwareEncoder.has_value()) << "the quick probe leaves the devices alone";
    }
}

// The render nodes a stream may encode on: only "renderD" and a number,
// lowest number first (renderD129 before renderD1000 before a name sort
// would put it), nothing in a folder that is missing.
TEST(MachineCapability, RenderNodesAreTheNumberedNodesInNumberOrder)
{
    const QString root = test::makeTempDir(QStringLiteral("rendernodes"));
    EXPECT_TRUE(MachineCapability::renderNodes(root + QStringLiteral("/missing")).isEmpty());
    // The nodes lie directly in the folder passed in. Four of the names are to be ignored, and
    // renderD1000 is created before renderD129, so creation order would not give the expected
    // result either.
    for (const char* name : {"card0", "renderD", "renderDx1", "renderD1000", "renderD129", "controlD64"})
        writeFile(root + QLatin1Char('/') + QString::fromLatin1(name));
    // The extra parentheses keep the macro from reading the comma inside the braces as the start
    // of a third argument.
    EXPECT_EQ(MachineCapability::renderNodes(root), (QStringList{QStringLiteral("renderD129"), QStringLiteral("renderD1000")}));
}

TEST(MachineCapability, UnreadableMemoryIsUnknown)
{
    // In turn: an empty file, no total line, no number, a unit other than kB, a negative amount,
    // and a number too large for 64 bits. Each must give 0, which the low-power rule takes as
    // unknown rather than small.
    const QByteArray texts[] = {
        "",
        "MemFree: 100 kB\n",
        "MemTotal: lots kB\n",
        "MemTotal: 100 MB\n",
        "MemTotal: -5 kB\n",
        "MemTotal: 99999999999999999999 kB\n",
    };
    for (const QByteArray& text : texts) {
        const QString root = test::makeTempDir(QStringLiteral("meminfo"));
        writeFile(root + QStringLiteral("/proc/meminfo"), text);
        EXPECT_EQ(MachineCapability::probeProcessorAndMemory(sourcesIn(root, 4)).memoryBytes, 0) << text.toStdString();
    }
    // A file that cannot be opened gives the same 0 as one that cannot be understood.
    EXPECT_EQ(MachineCapability::probeProcessorAndMemory(sourcesIn(QStringLiteral("/nonexistent"), 4)).memoryBytes, 0);
}

TEST(MachineCapability, ThisMachineAsTheKernelReportsIt)
{
    const MachineCapability machine = MachineCapability::probe();
    // MemTotal is the kernel's total of usable pages, as sysconf reports it.
    EXPECT_EQ(machine.memoryBytes, std::int64_t(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE));
    // This counts the processors online now, which can be fewer than the machine has configured.
    EXPECT_EQ(machine.logicalCores, int(::sysconf(_SC_NPROCESSORS_ONLN)));
    // Whether an encoder is present depends on the machine, so the test asks only that the search
    // was made.
    EXPECT_TRUE(machine.hardwareEncoder.has_value());
}

}  // namespace MachineCapabilityTest_cpp
