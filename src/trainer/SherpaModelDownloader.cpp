/*
 * Downloads the voice model file by file into a staging folder and swaps it in as a whole once
 * complete. State and network replies are handled on the main thread; disk work goes through one
 * serial queue, whose order the code relies on: open, writes, flush, then rename or removal. A
 * shared Run ties the two sides together. Setting m_run to something else cancels a run, since
 * callbacks coming back to the main thread first compare their Run with it and drop out when it
 * differs.
 */
#include "trainer/SherpaModelDownloader.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "trainer/TrainerCloud.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>


namespace corvallet {

namespace {

// Qt aborts a transfer that makes no progress for this long; the run then fails through the
// finished handler.
constexpr int kModelTransferTimeoutMs = 60000;
constexpr int kModelMaxRedirects = 5;

// One queue for every downloader's disk work, never destroyed: a removal or
// rename may still be running while a sheet goes away.
std::shared_ptr<SerialQueue> voiceModelDiskQueue()
{
    static std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.voice-model"));
    return queue;
}

// Checks that the files are there, not their size or content.
bool voiceModelComplete(const QString& folder)
{
    for (const QString& name : SherpaModelDownloader::modelFileNames()) {
        if (!QFileInfo::exists(folder + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

// Compares host and effective port, so an https address without a port equals one with port 443.
// The scheme itself is not compared; the caller tests the target with isAllowedAddress() as well.
bool voiceModelSameOrigin(const QUrl& from, const QUrl& to)
{
    return from.host().compare(to.host(), Qt::CaseInsensitive) == 0
           && from.port(from.scheme() == QLatin1String("https") ? 443 : 80)
                  == to.port(to.scheme() == QLatin1String("https") ? 443 : 80);
}

// Whole megabytes, rounded down: 1.5 MB reads "1 MB", while anything under 1 MB is given in bytes.
QString voiceModelSizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024)
        return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

}  // namespace

// Held by shared_ptr so that queued disk jobs can still use it after the downloader has dropped it
// or is gone.
struct SherpaModelDownloader::Run {
    int index = 0;
    qint64 received = 0;
    QUrl url;
    QPointer<QNetworkReply> reply;
    // Touched on the disk queue only.
    std::unique_ptr<QFile> file;
    // Belongs to the disk queue like the file. The first error stays here until the transfer has
    // finished.
    QString writeError;
};

const QStringList& SherpaModelDownloader::modelFileNames()
{
    static const QStringList names{QStringLiteral("encoder.onnx"), QStringLiteral("decoder.onnx"),
                                   QStringLiteral("joiner.onnx"), QStringLiteral("tokens.txt")};
    return names;
}

qint64 SherpaModelDownloader::defaultMaxBytes(const QString& fileName)
{
    // The streaming models' networks run to a few hundred megabytes; the
    // token table is a small text.
    if (fileName == QLatin1String("tokens.txt"))
        return 4LL * 1024 * 1024;
    return 1024LL * 1024 * 1024;
}

QString SherpaModelDownloader::defaultModelFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Corvallet/sherpa-model");
}

// Plain http is allowed only for this machine: the name localhost or a numeric loopback address.
// Another host name does not parse as an address and is refused.
bool SherpaModelDownloader::isAllowedAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

SherpaModelDownloader::SherpaModelDownloader(UserDefaults& defaults, QString modelFolder, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_folder(QDir::cleanPath(std::move(modelFolder))),
      m_nam(std::make_unique<QNetworkAccessManager>()),
      m_disk(voiceModelDiskQueue())
{
    const QString folder = m_folder;
    QPointer<SherpaModelDownloader> self(this);
    m_disk->async([self, folder] {
        const bool complete = voiceModelComplete(folder);
        // The answer may come late, so it is applied only if nothing has moved the state from idle
        // and no download is running.
        runOnMain([self, complete] {
            if (self && complete && !self->m_run && self->m_state == State::idle())
                self->setState(State::installed());
        });
    });
}

SherpaModelDownloader::~SherpaModelDownloader()
{
    if (m_run) {
        std::shared_ptr<Run> run = std::move(m_run);
        if (run->reply) {
            // Disconnected first, because abort() emits finished at once and would call back into
            // an object being destroyed.
            run->reply->disconnect(this);
            run->reply->abort();
        }
        const QString staging = stagingFolder();
        // Queued behind writes already waiting, so the file is closed before its folder is
        // removed. The job holds only the Run and a path, not this object.
        m_disk->async([run, staging] {
            run->file.reset();
            QDir(staging).removeRecursively();
        });
    }
}

void SherpaModelDownloader::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void SherpaModelDownloader::download()
{
    // A second call during a run is ignored, also while the finished model is being moved into
    // place.
    if (m_run)
        return;
    auto run = std::make_shared<Run>();
    m_run = run;
    setState(State::downloading(0, int(modelFileNames().size())));
    const QString staging = stagingFolder();
    QPointer<SherpaModelDownloader> self(this);
    m_disk->async([self, run, staging] {
        // Clears what an interrupted run may have left, so old files cannot make the new set look
        // complete.
        QDir(staging).removeRecursively();
        const bool made = QDir().mkpath(staging);
        runOnMain([self, run, made, staging] {
            // The run may have been cancelled, or another started, while the disk was busy.
            // Comparing the pointers tells them apart.
            if (!self || self->m_run != run)
                return;
            if (!made)
                self->fail(QStringLiteral("Couldn't create the folder %1.").arg(staging));
            else
                self->fetch(0);
        });
    });
}

// Runs on the main thread with m_run set. Starts one file; its finished handler starts the next,
// so files load one at a time.
void SherpaModelDownloader::fetch(int index)
{
    const std::shared_ptr<Run> run = m_run;
    const QString name = modelFileNames().at(index);
    // The setting is read afresh for every file.
    const QUrl base = TrainerCloud::voiceModelBaseURL(m_defaults);
    if (!base.isValid() || base.host().isEmpty()) {
        fail(QStringLiteral("The voice model address isn't valid."));
        return;
    }
    if (!isAllowedAddress(base)) {
        fail(QStringLiteral("The voice model address must use https."));
        return;
    }
    QUrl url = base;
    QString path = url.path();
    // A base path with or without the closing slash gives the same address: "/voice" and "/voice/"
    // both lead to "/voice/tokens.txt".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + name);
    run->index = index;
    run->received = 0;
    run->url = url;

    const QString target = stagingFolder() + QLatin1Char('/') + name;
    // Queued before the request starts, so the file is open by the time the first write job runs.
    // A failure to open is reported when the transfer ends.
    m_disk->async([run, target] {
        run->file = std::make_unique<QFile>(target);
        if (!run->file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            run->writeError = run->file->errorString();
    });

    QNetworkRequest request(url);
    // Under this policy Qt follows a redirect only after redirectAllowed() is emitted, which
    // leaves the decision to the handler below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kModelMaxRedirects);
    request.setTransferTimeout(kModelTransferTimeoutMs);
    QNetworkReply* reply = m_nam->get(request);
    run->reply = reply;
    const qint64 cap = m_maxBytes ? m_maxBytes(name) : defaultMaxBytes(name);
    const QString limit = QStringLiteral("%1 is larger than the %2 allowed for it.").arg(name, voiceModelSizeText(cap));

    connect(reply, &QNetworkReply::redirected, this, [this, run, reply, name](const QUrl& to) {
        if (m_run != run)
            return;
        // Compared with the address first asked for, not with the previous hop, so a chain of
        // redirects cannot drift away step by step.
        if (voiceModelSameOrigin(run->url, to) && isAllowedAddress(to)) {
            emit reply->redirectAllowed();
            return;
        }
        fail(QStringLiteral("%1 was redirected to another host (%2); it was not downloaded.").arg(name, to.host()));
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, run, reply, cap, limit] {
        if (m_run != run)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Stops early when the server announces too large a file. The running count in readyRead
        // covers answers that give no length.
        if (status >= 200 && status <= 299 && length.isValid() && length.toLongLong() > cap)
            fail(limit);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, run, reply, cap, limit] {
        if (m_run != run)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Read even when the status is an error, so that the body of an error page is drained and
        // then dropped.
        QByteArray bytes = reply->readAll();
        if (status < 200 || status > 299)
            return;
        run->received += bytes.size();
        // Tested before the bytes are queued, so the stored file stays within the cap; a file of
        // exactly the cap passes.
        if (run->received > cap) {
            fail(limit);
            return;
        }
        m_disk->async([run, bytes = std::move(bytes)] {
            // After the first failed write the later ones are skipped, which keeps the original
            // error. The file is null once a cancelled run has been cleaned up.
            if (run->file && run->writeError.isEmpty() && run->file->write(bytes) != bytes.size())
                run->writeError = run->file->errorString();
        });
    });
    connect(reply, &QNetworkReply::finished, this, [this, run, reply, name, index] {
        reply->deleteLater();
        if (m_run != run)
            return;
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusValue.toInt();
        // Tested before error(), since Qt reports an answer such as 404 as an error too and this
        // message names the file. Without any answer there is no status, and Qt's own text is
        // used.
        if (statusValue.isValid() && (status < 200 || status > 299)) {
            fail(QStringLiteral("HTTP %1 for %2").arg(status).arg(name));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            fail(reply->errorString());
            return;
        }
        QPointer<SherpaModelDownloader> self(this);
        // Runs after the writes queued for this file, so it sees their errors. The flush brings
        // out errors in data still buffered.
        m_disk->async([self, run, name, index] {
            QString error = run->writeError;
            if (run->file && error.isEmpty() && !run->file->flush())
                error = run->file->errorString();
            // Closes the file before the next one takes its place or the staging folder is
            // renamed.
            run->file.reset();
            runOnMain([self, run, name, index, error] {
                if (!self || self->m_run != run)
                    return;
                if (!error.isEmpty()) {
                    self->fail(QStringLiteral("Couldn't store %1: %2").arg(name, error));
                    return;
                }
                const int total = int(modelFileNames().size());
                // The state counts finished files: after the first of 4 it becomes downloading(1,
                // 4).
                if (index + 1 < total) {
                    self->setState(State::downloading(index + 1, total));
                    self->fetch(index + 1);
                } else {
                    self->finishRun();
                }
            });
        });
    });
}

// m_run stays set until the swap is over, so no new download can clear the staging folder
// meanwhile.
void SherpaModelDownloader::finishRun()
{
    const std::shared_ptr<Run> run = m_run;
    const QString staging = stagingFolder();
    const QString folder = m_folder;
    QPointer<SherpaModelDownloader> self(this);
    m_disk->async([self, run, staging, folder] {
        QString error;
        if (!voiceModelComplete(staging)) {
            error = QStringLiteral("Model incomplete after download.");
        } else {
            // The earlier model goes aside first and comes back when the new
            // one cannot take its place.
            const QString aside = folder + QStringLiteral(".old");
            // A leftover from an earlier swap would make the rename below fail.
            QDir(aside).removeRecursively();
            const bool hadModel = QFileInfo::exists(folder);
            if (hadModel && !QDir().rename(folder, aside)) {
                error = QStringLiteral("Couldn't replace the installed model in %1.").arg(folder);
            } else if (!QDir().rename(staging, folder)) {
                // Puts the earlier model back, so a failed swap leaves it installed.
                if (hadModel)
                    QDir().rename(aside, folder);
                error = QStringLiteral("Couldn't move the model into %1.").arg(folder);
            } else {
                QDir(aside).removeRecursively();
            }
        }
        if (!error.isEmpty())
            QDir(staging).removeRecursively();
        runOnMain([self, run, error] {
            if (!self || self->m_run != run)
                return;
            // Cleared before the state changes, so that a slot on stateChanged can start a new
            // download.
            self->m_run.reset();
            self->setState(error.isEmpty() ? State::installed() : State::failed(error));
        });
    });
}

// Ends the run with a message and leaves an installed model alone. Moving m_run out first turns a
// second failure of the same run into a no-op.
void SherpaModelDownloader::fail(const QString& message)
{
    const std::shared_ptr<Run> run = std::move(m_run);
    if (!run)
        return;
    if (run->reply) {
        // Must come before abort(), whose finished signal would otherwise reach the handler.
        run->reply->disconnect(this);
        run->reply->abort();
        run->reply->deleteLater();
    }
    const QString staging = stagingFolder();
    m_disk->async([run, staging] {
        run->file.reset();
        QDir(staging).removeRecursively();
    });
    setState(State::failed(message));
}

// Cancels a running download as well. The state turns idle at once, while the folders go later on
// the disk queue.
void SherpaModelDownloader::remove()
{
    if (const std::shared_ptr<Run> run = std::move(m_run)) {
        if (run->reply) {
            run->reply->disconnect(this);
            run->reply->abort();
            run->reply->deleteLater();
        }
        // Queued ahead of the removal below, so the file is closed when its folder is deleted.
        m_disk->async([run] { run->file.reset(); });
    }
    const QString staging = stagingFolder();
    const QString folder = m_folder;
    // If a swap is already queued, this runs after it and removes the freshly installed model too.
    m_disk->async([staging, folder] {
        QDir(staging).removeRecursively();
        QDir(folder).removeRecursively();
    });
    setState(State::idle());
}

}  // namespace corvallet
