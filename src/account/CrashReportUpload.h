#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace CorvalletKit {
class CloudGate;
}

namespace corvallet {

class AppLogManager;
class UserDefaults;

// The sending side of the crash reporter: while consent is given, each
// report goes as one JSON object to "/api/crash-report" with this
// installation's crash-report identifier, the versions and an excerpt of the
// application log, report and excerpt both masked (mask()). The reports here are the crash records of earlier
// runs and the main-thread watchdog's hang samples, each sent once: the names
// sent are kept under "corvallet.crashreporter.uploadedSystemReports", a
// failed one is offered again at the next scan. Each scan keeps the newest
// kKeptCrashRecords crash records (the older ones are deleted, sent or not),
// and the names kept are those of files still there, at most
// kKeptUploadedNames. The folders are listed and
// the files read on Qt's pool; the excerpt's earlier-launch part is read
// there too. Main thread otherwise.
class CrashReportUpload : public QObject {
    Q_OBJECT

public:
    struct Environment {
        UserDefaults* defaults = nullptr;             // required
        QString crashFolder;                          // the crash records
        std::function<QString()> sampleFolder;        // none: the log's folder
        std::function<QUrl()> baseURL;                // none: the cloud service's base address
        CorvalletKit::CloudGate* gate = nullptr;      // none: CloudGate::shared()
        QNetworkAccessManager* nam = nullptr;         // none: one of its own
        AppLogManager* log = nullptr;                 // none: AppLogManager::shared()
        QString homeFolder;                           // none: the user's home folder
    };

    static constexpr int kReportTextLimit = 200'000;
    static constexpr int kTimeoutMs = 60'000;
    static constexpr int kKeptCrashRecords = 50;
    static constexpr int kKeptUploadedNames = 200;

    explicit CrashReportUpload(Environment environment, QObject* parent = nullptr);
    const Environment& environment() const { return m_env; }
    // Replaces what it reaches (tests point it at a service on this machine).
    void setEnvironment(Environment environment);

    // This installation's crash-report identifier (made and stored on first use).
    QString deviceID();
    // The text as it leaves: what the bug report's redaction blanks (PINs,
    // tokens, passwords, stream keys), then e-mail addresses, the home
    // folder and user folders masked.
    QString mask(const QString& text) const;
    // "crash" for a crash record, "hang" for a hang sample.
    static QString kindOf(const QString& fileName);
    static bool isCrashKind(const QString& kind) { return kind != QLatin1String("cpu_resource") && kind != QLatin1String("wakeups"); }

    // Posts one report; true when the service took it (2xx). Nothing without consent.
    QCoro::Task<bool> upload(QString name, QString kind, QString text);
    // Sends the reports not sent yet, one after the other.
    QCoro::Task<void> scan();
    // The names sent so far.
    QStringList uploadedNames() const;

    // The files a scan would offer (crash records, then hang samples), by path; any thread.
    static QStringList reportFiles(const QString& crashFolder, const QString& sampleFolder);

private:
    QString logExcerpt(bool crashReport, const QString& previousLaunch) const;

    Environment m_env;
    QNetworkAccessManager* m_ownNam = nullptr;
};

}  // namespace corvallet
