/*
 * Keeps the fatal-signal handlers in step with the user's consent and decides when to offer
 * feedback about crash records. start() runs the question, then the handlers, then a scan by the
 * upload side it owns; the answer goes through setEnabled(), which stores it and installs or
 * removes the handlers. The consent flags and the last prompt token live in the user defaults, so
 * they carry over between launches.
 */
#include "account/CrashReporter.h"

#include "account/AccountSettingsKeys.h"
#include "account/CrashReportUpload.h"
#include "foundation/AppInfo.h"
#include "foundation/AppPaths.h"
#include "foundation/DialogTracker.h"
#include "foundation/Tasks.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "platform/crash/CrashCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QSysInfo>
#include <QtConcurrent>

#include <algorithm>
#include <vector>

namespace corvallet {

namespace {

QString reporterKey(const char* name)
{
    return QString::fromLatin1(name);
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace

// The object is never deleted, so references to it stay valid until the process ends.
CrashReporter& CrashReporter::shared()
{
    static CrashReporter* reporter = new CrashReporter(UserDefaults::standard(), defaultCrashFolder());
    return *reporter;
}

QString CrashReporter::defaultCrashFolder()
{
    QString support = AppPaths::applicationSupport();
    if (support.isEmpty())
        support = AppPaths::temporary();
    return QDir(support).filePath(QStringLiteral("Corvallet/Crashes"));
}

QString CrashReporter::systemVersionText()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (Linux ") + QSysInfo::kernelVersion() + QLatin1Char(')');
}

// This object and its upload side both refer to `defaults` without owning it, so it must outlive
// them.
CrashReporter::CrashReporter(UserDefaults& defaults, const QString& folder, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_folder(folder)
{
    CrashReportUpload::Environment upload;
    upload.defaults = &defaults;
    upload.crashFolder = folder;
    m_upload = std::make_unique<CrashReportUpload>(upload);
    // A creation failure is ignored: later writes into a missing folder fail
    // without a record.
    QDir().mkpath(m_folder);
    migrate();
}

CrashReporter::~CrashReporter() = default;

// Where the notice was shown but the question never settled, reporting is switched on unless a
// value is already stored, and the question then counts as settled. object() is tested because a
// stored false must stay false, and boolFor() alone can't tell it from no value.
void CrashReporter::migrate()
{
    m_installed = false;
    if (m_defaults.boolFor(reporterKey(AccountSettingsKeys::crashReporterNoticeShown))
        && !m_defaults.boolFor(reporterKey(AccountSettingsKeys::crashReporterConsentAsked))) {
        if (!m_defaults.object(reporterKey(AccountSettingsKeys::crashReporterEnabled)))
            m_defaults.set(reporterKey(AccountSettingsKeys::crashReporterEnabled), true);
        m_defaults.set(reporterKey(AccountSettingsKeys::crashReporterConsentAsked), true);
    }
}

bool CrashReporter::isEnabled() const
{
    return m_defaults.boolFor(reporterKey(AccountSettingsKeys::crashReporterEnabled));
}

void CrashReporter::start()
{
    // With a consent question set, the answer may come after this call. The check below then sees
    // the value stored so far, and a later yes installs the handlers through setEnabled().
    askConsentIfNeeded();
    if (!isEnabled())
        return;
    installHandlers();
    // The earlier runs' records and hang samples not sent yet.
    const QPointer<CrashReportUpload> upload(m_upload.get());
    spawnOnMain([upload]() -> QCoro::Task<void> {
        if (!upload)
            co_return;
        QCoro::Task<void> scanning = upload->scan();
        co_await scanning;
    });
}

void CrashReporter::askConsentIfNeeded()
{
    if (m_defaults.boolFor(reporterKey(AccountSettingsKeys::crashReporterConsentAsked)))
        return;
    // Settled before anything shows, so a crash during the question never
    // asks again.
    m_defaults.set(reporterKey(AccountSettingsKeys::crashReporterConsentAsked), true);
    m_defaults.set(reporterKey(AccountSettingsKeys::crashReporterNoticeShown), true);
    DialogTracker::ModalAlert alert;
    alert.messageText = QStringLiteral("Help improve Corvallet?");
    alert.informativeText = QStringLiteral(
        "Corvallet can send crash and diagnostic reports to the Corvallet team so problems during a show get fixed "
        "sooner. Reports contain a backtrace and a scrubbed log excerpt, never recordings, audio, video, notes, or "
        "cue data, and emails and file paths are masked. Nothing is sent unless you agree here. You can change this "
        "anytime in Settings \u2192 General.");
    alert.style = DialogTracker::ModalAlert::Style::informational;
    // The order carries the meaning: the first button is the yes, and any other response is stored
    // as a no.
    alert.buttons = {QStringLiteral("Send Crash Reports"), QStringLiteral("Don't Send")};
    if (m_question) {
        const QPointer<CrashReporter> self(this);
        // The answer may arrive long after this returns, so the callback does nothing once the
        // reporter is gone.
        m_question(alert, [self](int response) {
            if (self)
                self->setEnabled(response == DialogTracker::firstButtonResponse);
        });
        return;
    }
    const int response = DialogTracker::shared().runModalAlert(alert);
    setEnabled(response == DialogTracker::firstButtonResponse);
}

void CrashReporter::setEnabled(bool enabled)
{
    // Read before the write below, which would make the two values equal and silence the signal.
    const bool changed = isEnabled() != enabled;
    m_defaults.set(reporterKey(AccountSettingsKeys::crashReporterEnabled), enabled);
    if (enabled) {
        installHandlers();
    } else if (m_installed) {
        // Cleared so that a later yes installs the handlers again.
        m_installed = false;
        crashcapture::uninstall();
    }
    if (changed)
        emit enabledChanged(enabled);
}

void CrashReporter::installHandlers()
{
    if (m_installed)
        return;
    m_installed = true;
    // The folder and version texts are handed over before install(), so they are in place when a
    // signal first reaches the handlers.
    crashcapture::prepare({utf8(m_folder), utf8(AppInfo::version()), utf8(AppInfo::version()), utf8(systemVersionText())});
    crashcapture::install();
    AppLogManager::shared().info(QStringLiteral("crash"), QStringLiteral("handlers installed"));
}

QString CrashReporter::writeCrashRecord(const QString& kind, const QString& detail, const QStringList& stack)
{
    // Installed handlers mean the writer is already prepared. Otherwise it is prepared here, so a
    // record can be written without consent or handlers.
    if (!crashcapture::isInstalled())
        crashcapture::prepare({utf8(m_folder), utf8(AppInfo::version()), utf8(AppInfo::version()), utf8(systemVersionText())});
    std::vector<std::string> lines;
    lines.reserve(size_t(stack.size()));
    for (const QString& line : stack)
        lines.push_back(utf8(line));
    // These pointers refer into `lines`, so they are gathered only once it is complete, and it
    // must stay unchanged until writeRecord() returns.
    std::vector<const char*> pointers;
    for (const std::string& line : lines)
        pointers.push_back(line.c_str());
    const std::string kindText = utf8(kind);
    const std::string detailText = utf8(detail);
    return QString::fromUtf8(crashcapture::writeRecord(kindText.c_str(), detailText.c_str(), pointers.data(),
                                                       int(pointers.size())));
}

QStringList CrashReporter::pendingCrashReports(const QString& folder)
{
    QStringList records;
    const QDir dir(folder);
    // A missing folder gives an empty list. The suffix is tested by hand because QDir's name
    // filters ignore case by default; "a.JSON" is left out, as are names starting with a dot.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
        if (entry.fileName().endsWith(QLatin1String(".json"), Qt::CaseSensitive) && !entry.fileName().startsWith(QLatin1Char('.')))
            records.append(entry.absoluteFilePath());
    // For names with equally many digits this is also order of age: "crash-1700000000.json" comes
    // before "crash-1700000100.json". The upload scan deletes from the front and the token takes
    // the last name, so both rely on it.
    std::sort(records.begin(), records.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });
    return records;
}

// Three records ending in "crash-1700000100.json" give "3:crash-1700000100.json". A change in the
// count or the last name makes a new token.
QString CrashReporter::pendingRecordsToken(const QStringList& records)
{
    if (records.isEmpty())
        return {};
    return QString::number(records.size()) + QLatin1Char(':') + QFileInfo(records.last()).fileName();
}

bool CrashReporter::shouldPromptForCrashFeedback(const QString& token)
{
    const QString stored = m_defaults.stringValue(reporterKey(AccountSettingsKeys::crashReporterLastPromptToken)).value_or(QString());
    // An empty token neither prompts nor replaces the stored one. After a yes, a second call with
    // the same token gets false.
    if (token.isEmpty() || token == stored)
        return false;
    m_defaults.set(reporterKey(AccountSettingsKeys::crashReporterLastPromptToken), token);
    return true;
}

void CrashReporter::checkForCrashFeedback(QObject* context, std::function<void(bool, int)> done)
{
    auto* watcher = new QFutureWatcher<QStringList>(this);
    QPointer<QObject> target(context);
    // Connected before setFuture(), so a listing that ends quickly isn't missed.
    connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher, target, done = std::move(done)] {
        const QStringList records = watcher->result();
        watcher->deleteLater();
        // Tested before the token is stored, so a vanished context doesn't use up the offer.
        if (!target)
            return;
        done(shouldPromptForCrashFeedback(pendingRecordsToken(records)), int(records.size()));
    });
    // The worker gets a copy of the path and doesn't depend on this object's lifetime.
    watcher->setFuture(QtConcurrent::run([folder = m_folder] { return pendingCrashReports(folder); }));
}

}  // namespace corvallet
