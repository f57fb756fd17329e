/*
 * Drives SherpaModelDownloader against local HTTP servers and checks both the states it reports
 * and the files left on disk. ModelFixture ties together a fake cloud service, a settings file
 * naming its address and a temporary model folder. A test usually puts an old model in place,
 * waits for the installed check, arranges the server's answers and then calls run, which returns
 * once the download has installed or failed. File contents begin with "old", "new" or "other", so
 * a stored file shows which source it came from.
 */
#include "trainer/SherpaModelDownloader.h"

#include "foundation/UserDefaults.h"
#include "shared-client/TestHttpServer.h"
#include "support/FakeCloudNotesService.h"
#include "support/TestSupport.h"
#include "trainer/TrainerSettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace SherpaModelDownloaderTest_cpp {

using namespace corvallet;
using corvallet::test::TestHttpServer;
using State = SherpaModelDownloader::State;

namespace {

const QString kModelKey = QString::fromLatin1(TrainerSettingsKeys::voiceModelBaseURL);

// The model files on the one fake of the cloud service, a model folder of
// its own and the states the downloader went through.
struct ModelFixture {
    test::FakeCloudNotesService cloud;
    QString root = test::makeTempDir(QStringLiteral("voice-model"));
    UserDefaults defaults{root + QStringLiteral("/defaults.json")};
    QString folder = root + QStringLiteral("/Corvallet/sherpa-model");

    ModelFixture()
    {
        for (const QString& name : SherpaModelDownloader::modelFileNames())
            cloud.voiceModelFiles.insert(name, (QStringLiteral("new ") + name).toUtf8());
        defaults.set(kModelKey, cloud.baseURL().toString() + QStringLiteral("/voice-model"));
    }
    // ASSERT_TRUE needs a function returning void, and a failure leaves this helper without
    // stopping the test that called it.
    void installOld(const QStringList& names = SherpaModelDownloader::modelFileNames())
    {
        QDir().mkpath(folder);
        for (const QString& name : names) {
            QFile file(folder + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
    }
    // A file that can't be opened reads as empty, which matches none of the contents the tests
    // expect.
    QByteArray stored(const QString& name) const
    {
        QFile file(folder + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Runs a download to its end and gives the states seen.
    QList<State> run(SherpaModelDownloader& downloader)
    {
        QList<State> seen;
        const QMetaObject::Connection watching = QObject::connect(
            &downloader, &SherpaModelDownloader::stateChanged, &downloader, [&] { seen.append(downloader.state()); });
        downloader.download();
        // An installed or failed state from before the call would satisfy this wait as well, so it
        // relies on download() having left that state by the time it returns.
        EXPECT_TRUE(test::waitUntil([&] {
            return downloader.state().kind == State::Kind::installed || downloader.state().kind == State::Kind::failed;
        }));
        // The slot writes to the local list by reference, and the downloader outlives this call,
        // so the connection must go before the list does.
        QObject::disconnect(watching);
        return seen;
    }
};

}  // namespace

TEST(SherpaModelDownloader, AllFourFilesArriveInOrderAndAreRenamedIntoPlace)
{
    ModelFixture fixture;
    fixture.installOld();
    SherpaModelDownloader downloader(fixture.defaults, fixture.folder);
    // The installed check reports through a state change of its own. Waiting for it here keeps
    // that change out of the list that run collects.
    ASSERT_TRUE(test::waitUntil([&] { return downloader.state() == State::installed(); }));
    const QList<State> seen = fixture.run(downloader);
    // The first number counts finished files, so it goes from 0 to 3, and installed takes the
    // place of 4 of 4.
    EXPECT_EQ(seen, (QList<State>{State::downloading(0, 4), State::downloading(1, 4), State::downloading(2, 4),
                                  State::downloading(3, 4), State::installed()}));
    for (const QString& name : SherpaModelDownloader::modelFileNames())
        EXPECT_EQ(fixture.stored(name), (QStringLiteral("new ") + name).toUtf8());
    // Comparing the whole list also proves that there was one request per file and none for the
    // installed check.
    EXPECT_EQ(fixture.cloud.paths(), (QStringList{"/voice-model/encoder.onnx", "/voice-model/decoder.onnx",
                                                  "/voice-model/joiner.onnx", "/voice-model/tokens.txt"}));
    EXPECT_FALSE(QFileInfo::exists(downloader.stagingFolder()));
    EXPECT_FALSE(QFileInfo::exists(fixture.folder + QStringLiteral(".old")));

    // Removing leaves nothing; a removal with nothing installed is just idle.
    downloader.remove();
    EXPECT_EQ(downloader.state(), State::idle());
    // The state is idle as soon as remove() returns, but the folder may take longer to disappear,
    // so its absence is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(fixture.folder); }));
    downloader.remove();
    EXPECT_EQ(downloader.state(), State::idle());
}

TEST(SherpaModelDownloader, TheInstalledCheckNeedsEveryFileAndNoNetwork)
{
    ModelFixture fixture;
    // Three of the four files are present, which must not count as a model.
    fixture.installOld(SherpaModelDownloader::modelFileNames().mid(0, 3));
    SherpaModelDownloader partial(fixture.defaults, fixture.folder);
    // Idle is also the state before the check has reported, so there is no change to wait for.
    // Running events for a while gives a wrong installed state the chance to show up.
    test::processEvents(20);
    EXPECT_EQ(partial.state(), State::idle());
    fixture.installOld();
    SherpaModelDownloader whole(fixture.defaults, fixture.folder);
    EXPECT_TRUE(test::waitUntil([&] { return whole.state() == State::installed(); }));
    // The count covers both downloaders, the partial and the whole one.
    EXPECT_EQ(fixture.cloud.server().requestCount(), 0);
}

TEST(SherpaModelDownloader, AFailureHalfwayLeavesTheEarlierModelAsItWas)
{
    struct Row {
        const char* name;
        // Called once the old model has been recognised, so a row can change both the server and
        // the downloader just before the download.
        std::function<void(ModelFixture&, SherpaModelDownloader&)> arrange;
        QString message;
    };
    const QList<Row> rows{
        {"second file missing",
         [](ModelFixture& f, SherpaModelDownloader&) { f.cloud.voiceModelFiles.remove("decoder.onnx"); },
         "HTTP 404 for decoder.onnx"},
        {"server error on the last file",
         [](ModelFixture& f, SherpaModelDownloader&) {
             // The first three files have already arrived by then, so this row shows that even a
             // nearly complete download replaces nothing.
             f.cloud.fail("GET", "/voice-model/tokens.txt", TestHttpServer::Reply{503, {}, "busy"});
         },
         "HTTP 503 for tokens.txt"},
        {"oversize with its length announced",
         [](ModelFixture& f, SherpaModelDownloader& d) {
             // The cap of 1000 applies to whichever file is asked about, but the others hold a few
             // bytes such as "new encoder.onnx" (16), so joiner.onnx with 5000 is the one that
             // breaks it.
             f.cloud.voiceModelFiles.insert("joiner.onnx", QByteArray(5000, 'j'));
             d.setMaxBytes([](const QString&) { return qint64(1000); });
         },
         "joiner.onnx is larger than the 1000 bytes allowed for it."},
        {"redirected to another host",
         [](ModelFixture& f, SherpaModelDownloader&) {
             // The target is a loopback address too. The expected message names the host, so the
             // refusal is for leaving the first one.
             f.cloud.fail("GET", "/voice-model/decoder.onnx",
                          TestHttpServer::Reply{302, {{"Location", "http://127.0.0.2:9/decoder.onnx"}}, {}});
         },
         "decoder.onnx was redirected to another host (127.0.0.2); it was not downloaded."},
        {"connection dropped", [](ModelFixture& f, SherpaModelDownloader&) {
             TestHttpServer::Reply dropped;
             dropped.reset = true;
             // The access manager sends a dropped request once more.
             for (int i = 0; i < 3; ++i)
                 f.cloud.fail("GET", "/voice-model/joiner.onnx", dropped);
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelFixture fixture;
        fixture.installOld();
        SherpaModelDownloader downloader(fixture.defaults, fixture.folder);
        ASSERT_TRUE(test::waitUntil([&] { return downloader.state() == State::installed(); }));
        row.arrange(fixture, downloader);
        fixture.run(downloader);
        EXPECT_EQ(downloader.state().kind, State::Kind::failed);
        // An empty message in the table means that the wording isn't fixed, though the check below
        // still requires some text.
        if (!row.message.isEmpty()) {
            EXPECT_EQ(downloader.state().message, row.message);
        }
        EXPECT_FALSE(downloader.state().message.isEmpty());
        // The earlier model is whole and untouched; nothing staged is left.
        EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(downloader.stagingFolder()); }));
        // Rows fail at the second, third or fourth file. Files fetched before that point must not
        // have reached the model folder, so all four are read back.
        for (const QString& name : SherpaModelDownloader::modelFileNames())
            EXPECT_EQ(fixture.stored(name), "old") << name.toStdString();
    }
}

// The cap can't be checked up front here, so it has to be enforced while the bytes arrive.
TEST(SherpaModelDownloader, AFileThatGrowsPastItsCapWithoutALengthIsStopped)
{
    // A server that names no length and sends more than the cap, then closes.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int sent = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &sent] {
            // The counter rises only when a chunk holds the blank line that ends the request
            // headers. The first such request is answered and later ones get nothing.
            if (!socket->readAll().contains("\r\n\r\n") || sent++)
                return;
            // With HTTP/1.0 and no Content-Length, the body ends when the connection closes, so
            // the client can't learn its size from the headers.
            socket->write("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
            // 65536 bytes against a cap of 4096, so the limit is passed long before the body is
            // complete.
            socket->write(QByteArray(64 * 1024, 'x'));
            // Qt sends what is still buffered before it closes the socket, so the body isn't cut
            // off here.
            socket->disconnectFromHost();
        });
    });
    ModelFixture fixture;
    fixture.defaults.set(kModelKey, QStringLiteral("http://127.0.0.1:%1/voice-model").arg(server.serverPort()));
    SherpaModelDownloader downloader(fixture.defaults, fixture.folder);
    downloader.setMaxBytes([](const QString&) { return qint64(4096); });
    fixture.run(downloader);
    EXPECT_EQ(downloader.state(), State::failed("encoder.onnx is larger than the 4096 bytes allowed for it."));
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(downloader.stagingFolder()); }));
    // No old model was installed in this test, so a failed download must not create the folder
    // either.
    EXPECT_FALSE(QFileInfo::exists(fixture.folder));
}

TEST(SherpaModelDownloader, OnlySafeAddressesAreFetchedAndRedirectsStayOnTheHost)
{
    // Plain http off this computer is refused before any request.
    ModelFixture fixture;
    fixture.defaults.set(kModelKey, QStringLiteral("http://voice.example.com/voice-model"));
    SherpaModelDownloader refused(fixture.defaults, fixture.folder);
    fixture.run(refused);
    EXPECT_EQ(refused.state(), State::failed("The voice model address must use https."));
    // The loopback exception is for http alone, so ftp is refused even on this computer. The same
    // downloader is used again, which shows that the address is read at download time and not kept
    // from construction.
    fixture.defaults.set(kModelKey, QStringLiteral("ftp://127.0.0.1/voice-model"));
    fixture.run(refused);
    EXPECT_EQ(refused.state(), State::failed("The voice model address must use https."));
    EXPECT_FALSE(QFileInfo::exists(fixture.folder));

    EXPECT_TRUE(SherpaModelDownloader::isAllowedAddress(QUrl("https://voice.example.com/m")));
    EXPECT_TRUE(SherpaModelDownloader::isAllowedAddress(QUrl("http://[::1]:8080/m")));
    EXPECT_TRUE(SherpaModelDownloader::isAllowedAddress(QUrl("http://localhost/m")));
    EXPECT_FALSE(SherpaModelDownloader::isAllowedAddress(QUrl("http://10.0.0.2/m")));

    // A redirect on the same host is followed; a changed setting between two
    // files takes the remaining files from the new root.
    fixture.defaults.set(kModelKey, fixture.cloud.baseURL().toString() + QStringLiteral("/voice-model"));
    const QByteArray moved = (fixture.cloud.baseURL().toString() + QStringLiteral("/voice-model/encoder.onnx")).toUtf8();
    // The file exists under /voice-model and the setting points to /old, so encoder.onnx can
    // arrive only if the redirect is followed.
    fixture.cloud.fail("GET", "/old/encoder.onnx", TestHttpServer::Reply{301, {{"Location", moved}}, {}});
    fixture.defaults.set(kModelKey, fixture.cloud.baseURL().toString() + QStringLiteral("/old"));
    test::FakeCloudNotesService other;
    for (const QString& name : SherpaModelDownloader::modelFileNames())
        other.voiceModelFiles.insert(name, (QStringLiteral("other ") + name).toUtf8());
    SherpaModelDownloader downloader(fixture.defaults, fixture.folder);
    // State 1 of 4 comes after encoder.onnx and before the request for decoder.onnx. Changing the
    // setting inside the signal therefore works only if the downloader reads the address again for
    // every file.
    QObject::connect(&downloader, &SherpaModelDownloader::stateChanged, &downloader, [&] {
        if (downloader.state() == State::downloading(1, 4))
            fixture.defaults.set(kModelKey, other.baseURL().toString() + QStringLiteral("/voice-model"));
    });
    fixture.run(downloader);
    EXPECT_EQ(downloader.state(), State::installed()) << downloader.state().message.toStdString();
    EXPECT_EQ(fixture.stored("encoder.onnx"), "new encoder.onnx");
    EXPECT_EQ(fixture.stored("decoder.onnx"), "other decoder.onnx");
    EXPECT_EQ(fixture.stored("tokens.txt"), "other tokens.txt");
}

}  // namespace SherpaModelDownloaderTest_cpp
