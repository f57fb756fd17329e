#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace corvallet {

class SerialQueue;
class UserDefaults;

// Fetches the optional voice model (four files) from the voice model address
// into the user's data folder ("Corvallet/sherpa-model"), tells whether it is
// installed (all four files present) and removes it again. Nothing in the
// application loads the model: recognition runs on PocketSphinx whether or
// not it is installed.
//
// A download stages the files in a sibling folder and renames it into place
// only when all four arrived whole, so a failure halfway leaves the earlier
// installation (or none) exactly as it was. Only https addresses are fetched
// (http only on this computer's loopback), redirects must stay on the same
// host, and each file is capped in size.
//
// State lives on the main thread; the disk work (the installed check, the
// writes, the rename, the removal) runs on a queue of its own.
class SherpaModelDownloader : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { idle, downloading, installed, failed };
        Kind kind = Kind::idle;
        int done = 0;
        int total = 0;
        QString message;

        static State idle() { return {}; }
        static State installed() { return {Kind::installed, 0, 0, {}}; }
        static State downloading(int done, int total) { return {Kind::downloading, done, total, {}}; }
        static State failed(QString message) { return {Kind::failed, 0, 0, std::move(message)}; }
        bool operator==(const State&) const = default;
    };

    static const QStringList& modelFileNames();
    // The largest size taken for a file; a larger one fails the download.
    static qint64 defaultMaxBytes(const QString& fileName);
    // <user data folder>/Corvallet/sherpa-model.
    static QString defaultModelFolder();

    // The installed check starts at once; until it answers the state is idle.
    explicit SherpaModelDownloader(UserDefaults& defaults, QString modelFolder = defaultModelFolder(),
                                   QObject* parent = nullptr);
    ~SherpaModelDownloader() override;

    const State& state() const { return m_state; }
    QString modelFolder() const { return m_folder; }
    // The folder a download fills before it is renamed into place.
    QString stagingFolder() const { return m_folder + QStringLiteral(".partial"); }

    // Fetches the four files in order; ends installed or failed. Ignored
    // while a download runs.
    void download();
    // Deletes the model folder (and stops a download); the state is idle at once.
    void remove();

    // The size cap of each file (defaultMaxBytes unless set; tests set smaller caps).
    void setMaxBytes(std::function<qint64(const QString& fileName)> maxBytes) { m_maxBytes = std::move(maxBytes); }

    // Whether `url` may be fetched: https, or http to a loopback address.
    static bool isAllowedAddress(const QUrl& url);

signals:
    void stateChanged();

private:
    struct Run;
    void setState(State state);
    void fetch(int index);
    void fail(const QString& message);
    void finishRun();

    std::function<qint64(const QString& fileName)> m_maxBytes = &SherpaModelDownloader::defaultMaxBytes;
    UserDefaults& m_defaults;
    QString m_folder;
    State m_state;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    std::shared_ptr<SerialQueue> m_disk;
    std::shared_ptr<Run> m_run;
};

}  // namespace corvallet
