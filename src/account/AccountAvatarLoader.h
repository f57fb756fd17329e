#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace corvallet {

// The signed-in account's picture, fetched from its `userAvatarURL`: an
// http(s) address, redirects only within its own host, at most maxBytes, its
// bytes decoded on a worker thread and the picture handed back on the main
// thread. A failed or refused fetch leaves no picture (the view draws its
// symbol instead). A newer address replaces a fetch still running.
class AccountAvatarLoader : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 maxBytes = 2 * 1024 * 1024;

    explicit AccountAvatarLoader(QNetworkAccessManager* nam = nullptr, QObject* parent = nullptr);
    ~AccountAvatarLoader() override;

    void load(const std::optional<QUrl>& url);
    QImage image() const { return m_image; }
    std::optional<QUrl> url() const { return m_url; }

signals:
    void imageChanged();
    // A fetch ended without a picture (refused, failed, too large or not a picture).
    void failed(const QString& reason);

private:
    void fetch(const QUrl& url, const QStringList& addresses, quint64 generation);
    void finished(QNetworkReply* reply, quint64 generation);
    void setImage(const QImage& image);

    QNetworkAccessManager* m_nam;
    QPointer<QNetworkReply> m_reply;
    std::optional<QUrl> m_url;
    QImage m_image;
    quint64 m_generation = 0;
};

}  // namespace corvallet
