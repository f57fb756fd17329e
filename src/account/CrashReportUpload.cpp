/*
 * Turns report files on disk into masked JSON posts and remembers which ones the service accepted.
 * scan() is the driver: a worker prunes, lists and reads the files, then the main thread hands
 * them to upload() one at a time and stores an accepted name before going on. upload() checks
 * consent and address, adds the log excerpt, masks both texts and waits for the answer. Both
 * coroutines can outlive the object, so after an await they test a QPointer before touching
 * members.
 */
#include "account/CrashReportUpload.h"

#include "account/AccountSettingsKeys.h"
#include "account/CrashReporter.h"
#include "diagnostics/ReportRedaction.h"
#include "foundation/AppInfo.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUuid>
#include <QtConcurrent>

#include <algorithm>

namespace corvallet {

namespace {

QString uploadKey(const char* name)
{
    return QString::fromLatin1(name);
}

const QString kBullet = QStringLiteral("\u2022\u2022\u2022");

struct ReadReport {
    QString path;
    QString name;
    QString text;
    bool readable = false;
};

// Works only on its argument, so scan() can call it on a worker. A file that can't be opened comes
// back with readable false; an empty file is readable with empty text. Bytes that aren't valid
// UTF-8 become replacement characters instead of failing the read.
ReadReport readReport(const QString& path)
{
    ReadReport report{path, QFileInfo(path).fileName(), QString(), false};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return report;
    const QByteArray bytes = file.readAll();
    QStringDecoder decode(QStringDecoder::Utf8);
    report.text = decode(bytes);
    report.readable = true;
    return report;
}

}  // namespace

CrashReportUpload::CrashReportUpload(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    if (m_env.homeFolder.isEmpty())
        m_env.homeFolder = QDir::homePath();
}

// The old environment is replaced whole, not merged: a field left empty goes back to its default.
// Uploads read m_env as they run, so one already waiting may continue with new values.
void CrashReportUpload::setEnvironment(Environment environment)
{
    m_env = std::move(environment);
    if (m_env.homeFolder.isEmpty())
        m_env.homeFolder = QDir::homePath();
}

QString CrashReportUpload::deviceID()
{
    const QString stored = m_env.defaults->stringValue(uploadKey(AccountSettingsKeys::crashReporterDeviceID)).value_or(QString());
    // An empty stored string counts as none. A new identifier is stored before it is returned, so
    // later reports carry the same one.
    if (!stored.isEmpty())
        return stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_env.defaults->set(uploadKey(AccountSettingsKeys::crashReporterDeviceID), made);
    return made;
}

QString CrashReportUpload::mask(const QString& text) const
{
    // What the bug report blanks (PINs, tokens, passwords, stream keys) goes first.
    QString masked = ReportRedaction().apply(text);
    // The literal home folder first (wherever it lies), then the rules.
    const QString home = QDir::cleanPath(m_env.homeFolder);
    // The literal folder must go before the general patterns, which would break up the path it
    // looks for. With home "/home/user", "/home/user/x.log" becomes "~•••/x.log". A home of "/" is
    // left out, since replacing it would hit every slash in the text.
    if (home.size() > 1)
        masked.replace(home, QStringLiteral("~") + kBullet);
    static const QRegularExpression email(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
    static const QRegularExpression users(QStringLiteral("/Users/[^/\\s]+"));
    static const QRegularExpression homes(QStringLiteral("/home/[^/\\s]+"));
    // The lookahead keeps longer names whole: "/root/a" becomes "/•••/a", while "/rootfs" stays.
    static const QRegularExpression root(QStringLiteral("/root(?=/|\\s|$)"));
    masked.replace(email, QStringLiteral("\u2022\u2022\u2022@\u2022\u2022\u2022"));
    masked.replace(users, QStringLiteral("/Users/") + kBullet);
    masked.replace(homes, QStringLiteral("/home/") + kBullet);
    masked.replace(root, QStringLiteral("/") + kBullet);
    return masked;
}

// The first match wins, so a name holding "cpu_resource" gets that kind even if it starts with
// "hang-". A name that matches no test, such as "crash-1700000000.json", is a "crash".
QString CrashReportUpload::kindOf(const QString& fileName)
{
    if (fileName.contains(QLatin1String("cpu_resource")))
        return QStringLiteral("cpu_resource");
    if (fileName.contains(QLatin1String("wakeups")))
        return QStringLiteral("wakeups");
    if (fileName.startsWith(QLatin1String("hang-")))
        return QStringLiteral("hang");
    return QStringLiteral("crash");
}

QStringList CrashReportUpload::reportFiles(const QString& crashFolder, const QString& sampleFolder)
{
    QStringList files = CrashReporter::pendingCrashReports(crashFolder);
    // QDir takes an empty path as the working directory, so an empty folder is skipped rather than
    // listed.
    if (!sampleFolder.isEmpty()) {
        QStringList samples;
        for (const QFileInfo& entry : QDir(sampleFolder).entryInfoList({QStringLiteral("hang-*.txt")}, QDir::Files))
            samples.append(entry.absoluteFilePath());
        std::sort(samples.begin(), samples.end());
        files += samples;
    }
    return files;
}

QStringList CrashReportUpload::uploadedNames() const
{
    return m_env.defaults->stringArrayValue(uploadKey(AccountSettingsKeys::crashReporterUploadedReports)).value_or(QStringList());
}

// For a crash kind the earlier launch's text comes first, then the divider, then this launch's
// log; with no earlier text the divider is left out too. Other kinds get this launch's log alone
// and ignore previousLaunch.
QString CrashReportUpload::logExcerpt(bool crashReport, const QString& previousLaunch) const
{
    AppLogManager& log = m_env.log ? *m_env.log : AppLogManager::shared();
    if (!crashReport)
        return log.recentEntriesText(300, 160'000);
    const QString current = log.recentEntriesText(300, 60'000);
    if (previousLaunch.isEmpty())
        return current;
    return previousLaunch + QStringLiteral("\n\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500 RELAUNCH: THIS LAUNCH'S LOG "
                                           "STARTS HERE \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n")
        + current;
}

QCoro::Task<bool> CrashReportUpload::upload(QString name, QString kind, QString text)
{
    // Consent is read anew for each report, so switching it off during a scan makes the uploads
    // not yet begun return false, and scan() doesn't mark them as sent.
    if (!m_env.defaults->boolFor(uploadKey(AccountSettingsKeys::crashReporterEnabled)))
        co_return false;
    const QUrl base = m_env.baseURL ? m_env.baseURL() : CorvalletKit::CloudService::baseURL();
    if (!CorvalletKit::CloudService::isUsableBase(base))
        co_return false;
    const QUrl url = CorvalletKit::CloudService::urlForPath(base, QStringLiteral("/api/crash-report"));
    if (!url.isValid())
        co_return false;
    // This is true for "hang" as well, so a hang sample also gets the earlier launch's log.
    const bool crashReport = isCrashKind(kind);
    const QPointer<CrashReportUpload> self(this);
    // The earlier launch's log tail is read on the log's queue: waited for
    // on Qt's pool, never here.
    AppLogManager* log = m_env.log ? m_env.log : &AppLogManager::shared();
    QString previous;
    if (crashReport) {
        // The lambda captures the log pointer and not this object, which may be destroyed while
        // the worker reads. The log itself must outlive the read.
        QFuture<QString> reading = QtConcurrent::run([log] { return log->previousLaunchLogTail(600, 110'000); });
        previous = co_await reading;
    }
    if (!self)
        co_return false;
    // Building the body may store a new identifier through deviceID(). kReportTextLimit counts
    // UTF-16 units of the raw report; masking runs on what is left and may change its length.
    const QJsonObject body{
        {QStringLiteral("deviceId"), deviceID()},
        {QStringLiteral("appVersion"), AppInfo::version()},
        {QStringLiteral("build"), AppInfo::version()},
        {QStringLiteral("macosVersion"), CrashReporter::systemVersionText()},
        {QStringLiteral("reportName"), name},
        {QStringLiteral("reportType"), kind},
        {QStringLiteral("reportText"), mask(text.left(kReportTextLimit))},
        {QStringLiteral("logsText"), mask(logExcerpt(crashReport, previous))},
    };
    if (!m_env.nam && !m_ownNam)
        m_ownNam = new QNetworkAccessManager(this);
    QNetworkAccessManager* nam = m_env.nam ? m_env.nam : m_ownNam;
    CorvalletKit::CloudGate& gate = m_env.gate ? *m_env.gate : CorvalletKit::CloudGate::shared();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(kTimeoutMs);
    QCoro::Task<CorvalletKit::CloudResult> posting =
        gate.perform(*nam, request, QByteArrayLiteral("POST"), QJsonDocument(body).toJson(QJsonDocument::Compact));
    const CorvalletKit::CloudResult result = co_await posting;
    if (!self)
        co_return false;
    // Without an answer there is no status code to read, so the error message is logged. The
    // report stays unsent.
    if (!result.hasAnswer()) {
        log->info(QStringLiteral("crash"), QStringLiteral("upload ") + name + QStringLiteral(" failed: ") + result.error().message);
        co_return false;
    }
    const int status = result.answer().statusCode;
    // 204 is ok, while 302 or 500 counts as failed and leaves the report for a later scan.
    const bool ok = status >= 200 && status <= 299;
    log->info(QStringLiteral("crash"),
              QStringLiteral("upload ") + name + QStringLiteral(" \u2192 ") + (ok ? QStringLiteral("ok") : QStringLiteral("failed")));
    co_return ok;
}

QCoro::Task<void> CrashReportUpload::scan()
{
    const bool consent = m_env.defaults->boolFor(uploadKey(AccountSettingsKeys::crashReporterEnabled));
    const QPointer<CrashReportUpload> self(this);
    // These copies are taken before the worker starts, so it needs neither m_env nor the user
    // defaults.
    const QString crashFolder = m_env.crashFolder;
    const QString sampleFolder = m_env.sampleFolder ? m_env.sampleFolder()
                                                    : (m_env.log ? m_env.log : &AppLogManager::shared())->logDirectory();
    const QStringList sent = uploadedNames();
    struct Found {
        QList<ReadReport> reports;
        QSet<QString> present;  // the names of every report file left
    };
    QFuture<Found> reading = QtConcurrent::run([crashFolder, sampleFolder, sent, consent] {
        Found found;
        // The oldest crash records beyond the newest kKeptCrashRecords go,
        // sent or not, with or without consent.
        const QStringList records = CrashReporter::pendingCrashReports(crashFolder);
        // The list runs from oldest to newest. With 53 records and 50 kept, i takes 0, 1 and 2,
        // since 3 + 50 is no longer below 53; with 50 or fewer nothing is removed. This comes
        // before the listing below, so files deleted here are neither read nor counted as present.
        for (qsizetype i = 0; i + kKeptCrashRecords < records.size(); ++i)
            QFile::remove(records.at(i));
        const QSet<QString> done(sent.begin(), sent.end());
        for (const QString& path : reportFiles(crashFolder, sampleFolder)) {
            const QString name = QFileInfo(path).fileName();
            // Recorded before the skip, so names already sent count as present too. Otherwise the
            // trimming after an upload would forget them and their files would be sent again.
            found.present.insert(name);
            if (!consent || done.contains(name))
                continue;
            ReadReport report = readReport(path);
            if (report.readable)
                found.reports.append(std::move(report));
        }
        return found;
    });
    const Found found = co_await reading;
    if (!self || !consent)
        co_return;
    for (const ReadReport& report : found.reports) {
        if (!self)
            co_return;
        QCoro::Task<bool> sending = self->upload(report.name, kindOf(report.name), report.text);
        const bool ok = co_await sending;
        if (!self)
            co_return;
        // The list is stored after each success, so quitting midway loses no name already
        // accepted. It is read again from the defaults each time, and leaving out the current name
        // before appending it keeps it from appearing twice.
        if (ok) {
            // Only names of files still there are kept, the newest
            // kKeptUploadedNames of them.
            QStringList names;
            for (const QString& name : self->uploadedNames())
                if (found.present.contains(name) && name != report.name)
                    names.append(name);
            names.append(report.name);
            // The newest names sit at the end, so the front is cut: 203 names become mid(3), the
            // last 200.
            if (names.size() > kKeptUploadedNames)
                names = names.mid(names.size() - kKeptUploadedNames);
            self->m_env.defaults->set(uploadKey(AccountSettingsKeys::crashReporterUploadedReports), names);
        }
    }
}

}  // namespace corvallet
