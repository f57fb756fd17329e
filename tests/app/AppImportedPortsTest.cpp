// Ports brought in by a settings import, read by the running application's
// managers: a value outside the port range is never cut to 16 bits (70000
// would be 4464) but read as each reader's rule says.
#include "WiredApp.h"

#include "links/AudioConsoleManager.h"
#include "links/CompanionManager.h"
#include "links/DisguiseManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "links/TheatreMixManager.h"
#include "notesserver/NotesServer.h"
#include "osc/OSCManager.h"
#include "preferences/PreferencesTransfer.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "tracking/PSNManager.h"
#include "tracking/RTTrPManager.h"
#include "ui/streaming/SRTStreamingPreferencesTab.h"

#include <QDateTime>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace corvallet {
namespace AppImportedPortsTest_cpp {


namespace {

// Checks how the application's managers read port settings that arrive through an import. A table
// pairs settings keys with a function that reads the port back from a running application. The
// test first notes what an application without the import reports, then for each case exports and
// re-imports one value under all the keys, and compares what the managers report with the default,
// the imported value or 65535. The streaming tab has its own rule, so its key stays out of the
// table and is checked separately.
struct PortReader {
    const char* key;
    std::function<qint64(test::WiredApp&)> read;
    // The receivers whose rule takes a value above the range as 65535.
    bool topIsHighest = false;
};

// Shared by the import and both reading loops, so a row added here is written, counted and checked
// without further changes. The list is built on the first call and the same one is returned after
// that.
const QList<PortReader>& portReaders()
{
    static const QList<PortReader> readers{
        {"corvallet.osc.cue.port", [](test::WiredApp& a) { return qint64(a.managers->oscManager().cueInputPort()); }},
        {"corvallet.osc.control.port", [](test::WiredApp& a) { return qint64(a.managers->oscManager().remoteControlPort()); }},
        {"corvallet.osc.consoleOut.port", [](test::WiredApp& a) { return qint64(a.managers->oscManager().consoleOutPort()); }},
        {"corvallet.osc.companion.port",
         [](test::WiredApp& a) { return qint64(a.managers->oscManager().companionFeedbackPort()); }},
        {"corvallet.companion.port", [](test::WiredApp& a) { return qint64(a.managers->companion().port()); }},
        {"corvallet.audioConsole.port", [](test::WiredApp& a) { return qint64(a.managers->audioConsole().port()); }},
        {"corvallet.disguise.port", [](test::WiredApp& a) { return qint64(a.managers->disguise().listenPort()); }},
        {"corvallet.disguise.sendPort", [](test::WiredApp& a) { return qint64(a.managers->disguise().sendPort()); }},
        {"corvallet.millumin.port", [](test::WiredApp& a) { return qint64(a.managers->millumin().listenPort()); }},
        {"corvallet.millumin.sendPort", [](test::WiredApp& a) { return qint64(a.managers->millumin().sendPort()); }},
        {"corvallet.pixera.port", [](test::WiredApp& a) { return qint64(a.managers->pixera().listenPort()); }},
        {"corvallet.pixera.sendPort", [](test::WiredApp& a) { return qint64(a.managers->pixera().sendPort()); }},
        {"corvallet.pixera.apiPort", [](test::WiredApp& a) { return qint64(a.managers->pixera().apiPort()); }},
        {"corvallet.tmix.port", [](test::WiredApp& a) { return qint64(a.managers->theatreMix().port()); }},
        {"corvallet.qlab.port", [](test::WiredApp& a) { return qint64(a.managers->qlab().qlabPort()); }},
        {"corvallet.qlab.replyPort", [](test::WiredApp& a) { return qint64(a.managers->qlab().replyPort()); }},
        {"corvallet.notes.port", [](test::WiredApp& a) { return qint64(a.managers->notesServer().port()); }},
        {"corvallet.live.port", [](test::WiredApp& a) { return qint64(a.managers->stageDisplay().port()); }},
        {"corvallet.psn.port", [](test::WiredApp& a) { return qint64(a.managers->psnManager().port()); }, true},
        {"corvallet.rttrp.port", [](test::WiredApp& a) { return qint64(a.managers->rttrpManager().port()); }, true},
    };
    return readers;
}

// Every port key set to `value` in an export document, imported as the
// General tab imports (read, then written into the store).
void importPorts(UserDefaults& defaults, qint64 value)
{
    // The value goes in as a 64-bit integer, so nothing on the test's side narrows it before the
    // import sees it.
    QVariantMap settings;
    for (const PortReader& reader : portReaders())
        settings.insert(QString::fromLatin1(reader.key), value);
    settings.insert(QStringLiteral("corvallet.srt.port"), value);
    const QByteArray file = PreferencesTransfer::serialize(
        PreferencesTransfer::makeExportDocument(settings, QDateTime::currentDateTimeUtc()));
    const auto kept = PreferencesTransfer::readDocument(file);
    ASSERT_TRUE(kept.hasValue());
    // The reading step must keep out-of-range values too, so that the managers' own rules are what
    // is tested. The extra one is the SRT key. A key listed twice in the table would collapse in
    // the map and fail this count.
    ASSERT_EQ(kept.value().size(), portReaders().size() + 1);
    PreferencesTransfer::writeImported(defaults, kept.value());
}

}  // namespace

TEST(AppImportedPorts, OutOfRangePortsAreNeverCutToSixteenBits)
{
    // Defaults are read from an application rather than written out here, so a changed default
    // port needs no edit in this test.
    QHash<QString, qint64> defaultPort;
    {
        test::WiredApp fresh;
        for (const PortReader& reader : portReaders())
            defaultPort.insert(QString::fromLatin1(reader.key), reader.read(fresh));
    }
    // Each bad value would turn into a plausible port if cut to 16 bits: 70000 to 4464, -1 to
    // 65535, 2^32 + 9000 to 9000, while 65536, the first value past the range, would become 0. The
    // valid 4464 shows that an import does take effect, so defaults in the other cases are not
    // simply an ignored import.
    const struct {
        qint64 imported;
        bool inRange;
    } cases[] = {{70000, false}, {-1, false}, {qint64(1) << 32 | 9000, false}, {65536, false}, {4464, true}};
    for (const auto& c : cases) {
        test::WiredApp app([&](UserDefaults& defaults) { importPorts(defaults, c.imported); });
        for (const PortReader& reader : portReaders()) {
            const QString key = QString::fromLatin1(reader.key);
            // The default stands for -1 with every reader, and for values that are too high unless
            // the row is flagged: 70000 gives 65535 for the PSN and RTTrP keys and the default for
            // the others.
            qint64 expected = defaultPort.value(key);
            if (c.inRange)
                expected = c.imported;
            else if (reader.topIsHighest && c.imported > 65535)
                expected = 65535;
            EXPECT_EQ(reader.read(app), expected) << reader.key << " imported as " << c.imported;
        }
        // The SRT tab keeps the stored value as it is (it shows what was
        // imported) and starts only on a port in its range.
        SRTStreamingPreferencesTab srt(app.managers->srtStreaming(), app.defaults);
        EXPECT_EQ(srt.port(), c.imported);
        EXPECT_EQ(srt.startButton()->isEnabled(), c.inRange) << c.imported;
    }
}


}  // namespace AppImportedPortsTest_cpp
}  // namespace corvallet
