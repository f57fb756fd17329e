/*
 * Turns an optional picture address into a decoded QImage through asynchronous steps: host lookup,
 * HTTP GET, then decoding in a worker. load() starts the chain and raises m_generation; each later
 * step carries the number it began with and stops if a newer load() has moved the counter on. The
 * loader's members are used on the main thread, while decodeAvatar() works on its own bytes and
 * needs no lock. Results leave through setImage() and failed().
 */
#include "account/AccountAvatarLoader.h"

#include "foundation/FutureOnMain.h"
#include "platform/net/AddressedRequest.h"
#include "platform/net/HostLookup.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

namespace corvallet {

namespace {
constexpr int kTransferTimeoutMs = 20'000;
// Larger pictures are not decoded: an avatar is drawn a few dozen points wide.
constexpr int kMaxSide = 4096;

// Asks for the size before decoding, so a small file that declares 10000 x 10000 pixels is refused
// before memory is taken for its pixels; 4096 x 4096 still passes. A null image stands for a
// refusal and for undecodable bytes alike.
QImage decodeAvatar(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide))
        return {};
    return reader.read();
}
}  // namespace

AccountAvatarLoader::AccountAvatarLoader(QNetworkAccessManager* nam, QObject* parent)
    : QObject(parent), m_nam(nam ? nam : new QNetworkAccessManager(this))
{
}

AccountAvatarLoader::~AccountAvatarLoader()
{
    if (m_reply)
        m_reply->abort();
}

void AccountAvatarLoader::load(const std::optional<QUrl>& url)
{
    // The same address again does nothing, even after a failure; passing nullopt in between makes
    // the next load fetch afresh.
    if (url == m_url)
        return;
    m_url = url;
    const quint64 generation = ++m_generation;
    if (m_reply) {
        // Disconnected first: abort() emits finished at once, and the old reply would otherwise
        // still reach finished(). That handler also schedules the deletion, so it has to be done
        // by hand here.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    setImage({});
    if (!url)
        return;
    const QString scheme = url->scheme().toLower();
    if (!url->isValid() || url->host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        emit failed(QStringLiteral("not a web address"));
        return;
    }
    // The picture's host is looked up where nothing waits for it, and the
    // request goes to the address found.
    auto reading = corvallet::HostLookup::addresses(url->host());
    // `url` refers to the caller's object, so the address is copied for the later call.
    thenOnMain(std::move(reading), this, [this, generation, target = *url](const QStringList& addresses) {
        if (generation != m_generation)
            return;
        if (addresses.isEmpty()) {
            emit failed(QStringLiteral("host not found"));
            return;
        }
        fetch(target, addresses, generation);
    });
}

void AccountAvatarLoader::fetch(const QUrl& url, const QStringList& addresses, quint64 generation)
{
    QNetworkRequest request(url);
    // Only within its own host: a picture address never sends the app elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = m_nam->get(corvallet::requestAtAddress(request, addresses));
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        // total is -1 when the server gives no length, so received is checked too; a declared 3 MB
        // is stopped without waiting for the whole body.
        if (received > maxBytes || total > maxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { finished(reply, generation); });
}

void AccountAvatarLoader::finished(QNetworkReply* reply, quint64 generation)
{
    reply->deleteLater();
    if (generation != m_generation)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        emit failed(reply->error() == QNetworkReply::OperationCanceledError ? QStringLiteral("too large")
                                                                             : reply->errorString());
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.size() > maxBytes) {
        emit failed(QStringLiteral("too large"));
        return;
    }
    // Decoded off the main thread; the answer comes back in order.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        const QImage image = watcher->result();
        if (image.isNull()) {
            emit failed(QStringLiteral("not a picture"));
            return;
        }
        setImage(image);
    });
    watcher->setFuture(QtConcurrent::run(decodeAvatar, bytes));
}

void AccountAvatarLoader::setImage(const QImage& image)
{
    // load() clears the picture before each fetch; when there was none, that stays silent.
    if (image.isNull() && m_image.isNull())
        return;
    m_image = image;
    emit imageChanged();
}

}  // namespace corvallet
