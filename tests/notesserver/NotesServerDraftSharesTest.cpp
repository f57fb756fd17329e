// A crew note's draft keeps its moment and its still while another device
// opens draft after draft: the notes server's open drafts, the stills kept
// for drafts and the recorder's frame requests are shared by the devices,
// and a device past its share loses its own. The server over real sockets
// on 127.0.0.1, each device a client from addresses of its own (a network
// namespace of the test's own), the stills manager and the recorder's
// capture slot wired as the application wires them; each frame the recorder
// writes is as wide as the moment it marks, so a still read back from the
// take's still folder says which moment it shows.
#include "notesserver/NoteSnapshotManager.h"
#include "notesserver/NotesServer.h"

#include "foundation/FolderQueues.h"
#include "model/NoteEvent.h"
#include "platform/media/VideoFrame.h"
#include "recording/FrameCaptureSlot.h"
#include "support/LoopbackAliases.h"
#include "support/LoopbackHttpClients.h"
#include "support/NotesServerFixture.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

namespace NotesServerDraftSharesTest_cpp {

using namespace corvallet;

namespace {

VideoFrame momentPicture(int width)
{
    const int height = std::max(2, width * 9 / 16);
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 120, size_t(width) * 4);
    return frame;
}

// A JPEG as wide as `moment`.
QByteArray momentJpeg(int moment)
{
    QImage image(moment, std::max(2, moment * 9 / 16), QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return jpeg;
}

class NotesServerDraftShares : public test::NotesServerFixture {
protected:
    void SetUp() override
    {
        makeShow(QStringLiteral("draftshares"));
        m_state->setNoteSnapshotsEnabled(true);
    }

    void TearDown() override
    {
        m_server.reset();
        m_stills.reset();
        test::processEvents();
    }

    // A fresh server, stills manager and capture slot, wired as the
    // application wires them, and a take recording.
    void start(const NotesServer::Limits& limits)
    {
        m_server.reset();
        m_stills.reset();
        m_slot = std::make_shared<FrameCaptureSlot>();
        m_stills = std::make_unique<NoteSnapshotManager>();
        m_stills->setAppState(m_state.get());
        m_stills->setCueManager(m_cues.get());
        m_stills->setRecorder(m_slot, [] { return true; });
        QObject::connect(m_cues.get(), &CueManager::noteCreated, m_stills.get(), &NoteSnapshotManager::captureForNote);
        startServer([&](NotesServer::Options& options) { options.limits = limits; });
        if (HasFatalFailure())
            return;
        QObject::connect(m_server.get(), &NotesServer::noteDraftCreated, m_stills.get(),
                         &NoteSnapshotManager::captureDraftFrame);
        QObject::connect(m_server.get(), &NotesServer::noteTakenFromDraft, m_stills.get(),
                         &NoteSnapshotManager::attachDraftFrame);
        m_state->setRecording(true);
        m_stills->reset();
        m_stills->prepareForTake(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Act 1.mov"))));
    }

    // One request from `from` (with `headers`, each line ending in CRLF),
    // on a connection of its own; the answer's body. `status`: its status,
    // the answer's otherwise.
    QJsonObject post(const QString& from, const QByteArray& path, const QByteArray& body,
                     const QByteArray& headers = {}, int* status = nullptr)
    {
        test::LoopbackHttpClient client(from, m_port);
        EXPECT_TRUE(client.connected()) << from.toStdString();
        client.send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + headers
                    + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        const QByteArray answer = client.answer();
        if (status)
            *status = client.status();
        else
            EXPECT_EQ(client.status(), 200) << from.toStdString() << ": " << answer.constData();
        return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
    }

    // A page of `from` opens a draft; once this returns, its frame is asked
    // of the recorder.
    QString openDraft(const QString& from, const QByteArray& headers = {})
    {
        const QString id = post(from, "/api/note/draft", "{}", headers).value(QStringLiteral("draftId")).toString();
        EXPECT_FALSE(id.isEmpty()) << from.toStdString();
        EXPECT_TRUE(test::waitUntil([&] { return m_slot->isArmed(QUuid::fromString(id)); }))
            << "no frame asked for the draft of " << from.toStdString();
        return id;
    }

    // A draft of `from` opened 12.5 s into the take, its frame (48 wide)
    // given at once.
    QString openADraftAt12AndAHalf(const QString& from)
    {
        m_state->recordingTimestamp = 12.5;
        const QString draft = openDraft(from);
        frame(48);
        return draft;
    }

    // A note from `from` sent from its draft; the note, once the take holds it.
    QUuid sendNote(const QString& from, const QString& draftId, const QString& text, const QByteArray& headers = {})
    {
        post(from, "/api/note",
             QJsonDocument(QJsonObject{{QStringLiteral("draftId"), draftId}, {QStringLiteral("text"), text}})
                 .toJson(QJsonDocument::Compact),
             headers);
        QUuid id;
        EXPECT_TRUE(test::waitUntil([&] {
            for (const NoteEvent& note : m_cues->notes())
                if (note.text == text)
                    id = note.id;
            return !id.isNull();
        })) << text.toStdString();
        // Its draft's still is attached on a later turn.
        test::processEvents();
        return id;
    }

    // The recorder writes its next frame, as wide as `moment`; the stills'
    // disk work and then their bookkeeping run to their end.
    void frame(int moment)
    {
        m_slot->deliver(momentPicture(moment));
        settle();
    }
    void settle()
    {
        test::processEvents();
        for (QList<FolderQueues::Busy> busy = FolderQueues::busy(); !busy.isEmpty(); busy = FolderQueues::busy())
            for (const FolderQueues::Busy& folder : busy)
                FolderQueues::drain(folder.folder);
        test::processEvents();
    }

    const NoteEvent* note(const QUuid& id) const
    {
        for (const NoteEvent& n : m_cues->notes())
            if (n.id == id)
                return &n;
        return nullptr;
    }
    // The width of the note's still as read back from the take's still
    // folder: the moment it shows; 0 when it has none.
    int stillMoment(const QUuid& id) const
    {
        const NoteEvent* n = note(id);
        if (!n || !n->snapshotFilename)
            return 0;
        return QImage(QDir(m_dir.filePath(QStringLiteral("Act 1_note_snapshots"))).filePath(*n->snapshotFilename)).width();
    }

    std::shared_ptr<FrameCaptureSlot> m_slot;
    std::unique_ptr<NoteSnapshotManager> m_stills;
};

// The victim's draft is opened at 12.5 s into the take (its frame as wide
// as 48), another device then opens draft after draft, and the victim's note
// comes at 30 s (the frame of then as wide as 80): the note keeps the
// moment and the still of its draft. Each row fills one of the lists: the
// frames kept for drafts (32), the frames asked of the recorder (its 64
// keys) and the server's open drafts (16 here).
TEST_F(NotesServerDraftShares, AnotherDevicesDraftsLeaveAPhonesNoteTheMomentAndStillOfItsDraft)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    enum class Flood { keptFrames, askedFrames, serverDrafts };
    struct Case {
        const char* name;
        Flood flood;
        // The other device's address for its n-th draft.
        std::function<QString(int)> other;
        int drafts;
        // The victim is this computer's own note sheet, not a phone.
        bool sheet = false;
    };
    const std::function<QString(int)> onePhone = [](int) { return test::aliasAddress(0, 2); };
    const std::vector<Case> cases = {
        {"a phone's drafts, each given its frame", Flood::keptFrames, onePhone, 40},
        {"a stranger on every address of one /64, each draft given its frame", Flood::keptFrames,
         [](int n) { return test::aliasAddress6(1, 0x100 + n); }, 40},
        {"a phone's drafts given their frames, beside the note sheet's locked frame", Flood::keptFrames, onePhone, 40,
         true},
        {"a phone's notes sent from drafts before any frame came", Flood::askedFrames, onePhone, 70},
        {"a phone's drafts never sent", Flood::serverDrafts, onePhone, 40},
    };
    const QString phone = test::aliasAddress(0, 0);
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++run;
        NotesServer::Limits limits;
        limits.maxDrafts = 16;
        start(limits);
        ASSERT_FALSE(HasFatalFailure());

        m_state->recordingTimestamp = 12.5;
        const QUuid sheetNote = QUuid::createUuid();
        QString draft;
        if (c.sheet)
            m_stills->keepLockedFrame(sheetNote, momentJpeg(48));
        else
            draft = openDraft(phone);
        if (c.flood != Flood::askedFrames)
            frame(48);
        for (int n = 0; n < c.drafts; ++n) {
            const QString from = c.other(n);
            const QString other = openDraft(from);
            if (c.flood == Flood::keptFrames)
                frame(16);
            else if (c.flood == Flood::askedFrames)
                sendNote(from, other, QStringLiteral("Run %1, other %2").arg(run).arg(n));
        }
        if (c.flood == Flood::askedFrames)
            frame(48);
        // Bounded in all as they were.
        EXPECT_LE(m_server->noteDrafts().size(), limits.maxDrafts);
        EXPECT_LE(m_stills->draftFrameCount(), NoteSnapshotManager::kMaxDraftFrames);

        m_state->recordingTimestamp = 30.0;
        QUuid victim;
        if (c.sheet) {
            NoteEvent made;
            made.id = sheetNote;
            made.text = QStringLiteral("Run %1, the sheet's note").arg(run);
            m_cues->addNote(made);
            victim = sheetNote;
        } else {
            victim = sendNote(phone, draft, QStringLiteral("Run %1, the phone's note").arg(run));
        }
        frame(80);
        const NoteEvent* stored = note(victim);
        ASSERT_NE(stored, nullptr);
        if (!c.sheet)
            EXPECT_EQ(stored->videoTimestamp, 12.5) << "the note is stamped with its arrival, not its draft";
        EXPECT_EQ(stillMoment(victim), 48) << "its still shows another moment than its draft's (0: none)";
    }
}

// Strangers on many addresses of the venue's network (no PIN set), each
// opening one draft given its frame, until the frames kept for drafts have
// let the phone's go (its draft still open on the server): the phone's
// note, sent as its page sends it (with its take and moment), keeps its
// draft's moment, and its still is of that moment (its kept frame, or the
// take's movie at that moment), never the frame of its arrival. The take's
// movie is red until 20 s and blue after, the frames the recorder writes
// grey.
TEST_F(NotesServerDraftShares, StrangersOnManyAddressesLeaveAPhonesNoteTheStillOfItsMoment)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    const QString movie = m_dir.filePath(QStringLiteral("Act 1.mov"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("color=c=red:s=96x54:r=25:d=20"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("color=c=blue:s=96x54:r=25:d=20"), QStringLiteral("-filter_complex"),
                  QStringLiteral("[0][1]concat=n=2:v=1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), movie});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        CORVALLET_MISSING() << "the ffmpeg tool could not make the take's movie: " << ffmpeg.readAllStandardError().constData();
    start(NotesServer::Limits{});
    ASSERT_FALSE(HasFatalFailure());

    const QString phone = test::aliasAddress(0, 0);
    const QString draft = openADraftAt12AndAHalf(phone);
    const int strangers = NoteSnapshotManager::kMaxDraftFrames + 8;
    for (int n = 0; n < strangers; ++n) {
        openDraft(test::aliasAddress(1 + n / 200, n % 200));
        frame(16);
    }
    EXPECT_LE(m_server->noteDrafts().size(), NotesServer::Limits{}.maxDrafts);
    EXPECT_LE(m_stills->draftFrameCount(), NoteSnapshotManager::kMaxDraftFrames);

    m_state->recordingTimestamp = 30.0;
    const QString text = QStringLiteral("The phone's note among strangers");
    QJsonObject body{{QStringLiteral("draftId"), draft},
                     {QStringLiteral("clientId"), QStringLiteral("phone-note")},
                     {QStringLiteral("text"), text},
                     {QStringLiteral("takeTime"), 12.5},
                     {QStringLiteral("clientEpoch"), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0}};
    if (const std::optional<QString> take = m_server->liveTakeId())
        body.insert(QStringLiteral("takeId"), *take);
    post(phone, "/api/note", QJsonDocument(body).toJson(QJsonDocument::Compact));
    QUuid victim;
    ASSERT_TRUE(test::waitUntil([&] {
        for (const NoteEvent& n : m_cues->notes())
            if (n.text == text)
                victim = n.id;
        return !victim.isNull();
    }));
    test::processEvents();
    frame(80);
    const NoteEvent* stored = note(victim);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->videoTimestamp, 12.5);
    // Its still, once written: the kept frame (48 wide) or the movie's red.
    QImage still;
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        const NoteEvent* n = note(victim);
        if (n && n->snapshotFilename)
            still = QImage(QDir(m_dir.filePath(QStringLiteral("Act 1_note_snapshots"))).filePath(*n->snapshotFilename));
        return !still.isNull();
    })) << "the note has no still";
    const QColor centre = still.pixelColor(still.width() / 2, still.height() / 2);
    EXPECT_TRUE(still.width() == 48 || (centre.red() > 150 && centre.blue() < 100))
        << "its still is " << still.width() << " wide, its centre rgb(" << centre.red() << ", " << centre.green() << ", "
        << centre.blue() << "): not of its moment";
}

// Notes that come within one frame each keep their own still: two notes
// of this computer's (each takes the next frame) and a phone's note from
// its draft (its draft's frame) beside them.
TEST_F(NotesServerDraftShares, NotesWithinOneFrameEachKeepTheirStill)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    start(NotesServer::Limits{});
    ASSERT_FALSE(HasFatalFailure());
    const QString phone = test::aliasAddress(0, 0);
    const QString draft = openADraftAt12AndAHalf(phone);
    m_state->recordingTimestamp = 30.0;
    QList<QUuid> own;
    for (int n = 0; n < 2; ++n) {
        NoteEvent made;
        made.id = QUuid::createUuid();
        made.text = QStringLiteral("This computer's note %1").arg(n);
        made.videoTimestamp = 30.0;
        m_cues->addNote(made);
        own.append(made.id);
    }
    const QUuid phoneNote = sendNote(phone, draft, QStringLiteral("The phone's note within the frame"));
    frame(80);
    for (const QUuid& id : own)
        EXPECT_EQ(stillMoment(id), 80) << "a note of this computer's lost the next frame (0: no still)";
    EXPECT_EQ(stillMoment(phoneNote), 48);
}

// A note's own still is asked in the share of the device that sent it: a
// phone's note sent with no draft at 30 s (the frame of then as wide as 80),
// then other notes, more than the recorder's keys, before that frame. One
// device's burst gives way among its own: the phone's note keeps the frame.
// A crowd on as many addresses (each a device holding one) puts the phone's
// capture out: its still is then read from the take's movie at its moment
// (blue from 20 s on), never lost.
TEST_F(NotesServerDraftShares, OtherDevicesNotesBeforeTheNextFrameLeaveAPhonesNoteAStillOfItsMoment)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    const QString movie = m_dir.filePath(QStringLiteral("Act 1.mov"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("color=c=red:s=96x54:r=25:d=20"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("color=c=blue:s=96x54:r=25:d=20"), QStringLiteral("-filter_complex"),
                  QStringLiteral("[0][1]concat=n=2:v=1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), movie});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        CORVALLET_MISSING() << "the ffmpeg tool could not make the take's movie: " << ffmpeg.readAllStandardError().constData();
    struct Case {
        const char* name;
        bool crowd;  // each note of its own address
        bool keepsFrame;
    };
    int round = 0;
    for (const Case& c : {Case{"one device's burst", false, true}, Case{"a crowd on many addresses", true, false}}) {
        SCOPED_TRACE(c.name);
        start(NotesServer::Limits{});
        ASSERT_FALSE(HasFatalFailure());
        m_state->recordingTimestamp = 30.0;
        const auto send = [&](const QString& from, const QString& text) {
            post(from, "/api/note",
                 QJsonDocument(QJsonObject{{QStringLiteral("clientId"), text}, {QStringLiteral("text"), text}})
                     .toJson(QJsonDocument::Compact));
        };
        const QString phoneText = QStringLiteral("The phone's note before the others, round %1").arg(++round);
        send(test::aliasAddress(0, 0), phoneText);
        const int others = FrameCaptureSlot::kMostArmed + 6;
        for (int n = 0; n < others; ++n)
            send(c.crowd ? test::aliasAddress(1 + n / 200, n % 200) : test::aliasAddress(1, 0),
                 QStringLiteral("Other note %1 of round %2").arg(n).arg(round));
        QUuid phoneNote;
        ASSERT_TRUE(test::waitUntil([&] {
            int taken = 0;
            for (const NoteEvent& n : m_cues->notes()) {
                if (n.text == phoneText)
                    phoneNote = n.id;
                taken += n.text.endsWith(QStringLiteral("round %1").arg(round)) ? 1 : 0;
            }
            return taken == others + 1;
        })) << "the notes were not all taken";
        test::processEvents();
        frame(80);
        QImage still;
        ASSERT_TRUE(test::waitUntil([&] {
            settle();
            const NoteEvent* n = note(phoneNote);
            if (n && n->snapshotFilename)
                still = QImage(QDir(m_dir.filePath(QStringLiteral("Act 1_note_snapshots"))).filePath(*n->snapshotFilename));
            return !still.isNull();
        })) << "the phone's note has no still";
        const QColor centre = still.pixelColor(still.width() / 2, still.height() / 2);
        if (c.keepsFrame)
            EXPECT_EQ(still.width(), 80) << "the phone's note lost the next frame";
        else
            EXPECT_TRUE(still.width() == 80 || (centre.blue() > 150 && centre.red() < 100))
                << "its still is " << still.width() << " wide, its centre rgb(" << centre.red() << ", " << centre.green()
                << ", " << centre.blue() << "): not of its moment";
        QDir(m_dir.filePath(QStringLiteral("Act 1_note_snapshots"))).removeRecursively();
    }
}

// A phone's draft opened at 12.5 s whose frame has not come when a crowd on
// as many addresses sends more notes than the recorder's keys: the draft's
// capture is put out, and the phone's note from that draft, sent at 30 s,
// reads its still from the take's movie at 12.5 s (red), never waiting for a
// frame nobody will give it.
TEST_F(NotesServerDraftShares, APhonesDraftWhoseCaptureACrowdPutOutGivesItsNoteTheStillOfItsMoment)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    const QString movie = m_dir.filePath(QStringLiteral("Act 1.mov"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("color=c=red:s=96x54:r=25:d=20"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("color=c=blue:s=96x54:r=25:d=20"), QStringLiteral("-filter_complex"),
                  QStringLiteral("[0][1]concat=n=2:v=1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), movie});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        CORVALLET_MISSING() << "the ffmpeg tool could not make the take's movie: " << ffmpeg.readAllStandardError().constData();
    start(NotesServer::Limits{});
    ASSERT_FALSE(HasFatalFailure());
    const QString phone = test::aliasAddress(0, 0);
    m_state->recordingTimestamp = 12.5;
    const QString draft = openDraft(phone);
    m_state->recordingTimestamp = 20.0;
    const int crowd = FrameCaptureSlot::kMostArmed + 6;
    for (int n = 0; n < crowd; ++n) {
        const QString text = QStringLiteral("Crowd note %1").arg(n);
        post(test::aliasAddress(1 + n / 200, n % 200), "/api/note",
             QJsonDocument(QJsonObject{{QStringLiteral("clientId"), text}, {QStringLiteral("text"), text}})
                 .toJson(QJsonDocument::Compact));
    }
    test::processEvents();
    ASSERT_FALSE(m_slot->isArmed(QUuid::fromString(draft))) << "the crowd left the draft's capture: this case proves nothing";
    m_state->recordingTimestamp = 30.0;
    const QUuid victim = sendNote(phone, draft, QStringLiteral("The phone's note after the crowd"));
    ASSERT_FALSE(victim.isNull());
    QImage still;
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        const NoteEvent* n = note(victim);
        if (n && n->snapshotFilename)
            still = QImage(QDir(m_dir.filePath(QStringLiteral("Act 1_note_snapshots"))).filePath(*n->snapshotFilename));
        return !still.isNull();
    })) << "the phone's note has no still";
    const QColor centre = still.pixelColor(still.width() / 2, still.height() / 2);
    EXPECT_TRUE(centre.red() > 150 && centre.blue() < 100)
        << "its still is " << still.width() << " wide, its centre rgb(" << centre.red() << ", " << centre.green() << ", "
        << centre.blue() << "): not of its moment";
}

// A phone that gave the show's PIN opens a draft at 12.5 s; 300 addresses
// that never gave it then open drafts and send notes, more than the
// recorder's frame asks and every device share hold: each is refused before
// it can ask for anything, so the phone's ask stays, and its note at 30 s
// keeps the moment and the still of its draft.
TEST_F(NotesServerDraftShares, AStrangerCrowdNeverPutsOutThePairedPhonesCaptureOrItsStill)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    start(NotesServer::Limits{});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_server->setPin(QStringLiteral("4821")));
    const QByteArray paired = "X-PIN: 4821\r\n";
    const QString phone = test::aliasAddress(0, 0);
    m_state->recordingTimestamp = 12.5;
    const QString draft = openDraft(phone, paired);
    m_state->recordingTimestamp = 20.0;
    const int crowd = 300;
    static_assert(crowd > FrameCaptureSlot::kMostArmed && crowd > NoteSnapshotManager::kMostMomentReads);
    int refused = 0;
    for (int n = 0; n < crowd; ++n) {
        const QString text = QStringLiteral("Crowd note %1").arg(n);
        int status = 0;
        post(test::aliasAddress(1 + n / 200, n % 200), n % 2 ? QByteArray("/api/note") : QByteArray("/api/note/draft"),
             QJsonDocument(QJsonObject{{QStringLiteral("clientId"), text}, {QStringLiteral("text"), text}})
                 .toJson(QJsonDocument::Compact),
             {}, &status);
        refused += status == 401 || status == 429;
    }
    EXPECT_EQ(refused, crowd) << "a stranger's request was let in";
    test::processEvents();
    ASSERT_TRUE(m_slot->isArmed(QUuid::fromString(draft))) << "the crowd put out the paired phone's frame ask";
    frame(48);
    m_state->recordingTimestamp = 30.0;
    const QUuid victim = sendNote(phone, draft, QStringLiteral("The paired phone's note after the crowd"), paired);
    ASSERT_FALSE(victim.isNull());
    settle();
    const NoteEvent* kept = note(victim);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->videoTimestamp, 12.5);
    EXPECT_EQ(stillMoment(victim), 48) << "the paired phone's note lacks its draft's still";
    EXPECT_EQ(m_cues->notes().size(), 1) << "a stranger's note was filed";
}

}  // namespace

}  // namespace NotesServerDraftSharesTest_cpp
