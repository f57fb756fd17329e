#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "foundation/DialogTracker.h"

#include <functional>
#include <memory>

namespace corvallet {

class CrashReportUpload;
class UserDefaults;

// The application's one crash reporter: the one-time consent question, the
// fatal-signal and uncaught-exception handlers while consent is given (the
// signal layer of platform/crash writes the records), and which crash
// records exist since the user was last offered to tell about them.
// Records are "crash-<seconds since 1970>.json" in
// <application support>/Corvallet/Crashes. Main thread.
class CrashReporter : public QObject {
    Q_OBJECT

public:
    // The process's reporter over the standard user defaults; made (and
    // migrated) on first use.
    static CrashReporter& shared();

    // A reporter over `defaults` and `folder` (tests; the folder is made).
    CrashReporter(UserDefaults& defaults, const QString& folder, QObject* parent = nullptr);
    ~CrashReporter() override;

    // When the main window is shown: the consent question if never settled,
    // then, with consent, the handlers and the upload side (`uploadStarter`).
    void start();
    void setEnabled(bool enabled);
    // Asks once per installation; the answer calls setEnabled. Through the
    // consent question when one is set (answered later), else as a modal
    // alert of DialogTracker.
    void askConsentIfNeeded();
    // How the question is put: the alert and where its response goes (the
    // application shows it as a sheet of the main window, so its launch
    // never waits in a nested loop).
    using ConsentQuestion = std::function<void(const DialogTracker::ModalAlert& alert, std::function<void(int response)> answer)>;
    void setConsentQuestion(ConsentQuestion question) { m_question = std::move(question); }
    void installHandlers();
    bool isInstalled() const { return m_installed; }
    bool isEnabled() const;

    // One record now (the same writer the handlers use). Returns its path,
    // or "" when nothing could be written.
    QString writeCrashRecord(const QString& kind, const QString& detail, const QStringList& stack);

    QString crashFolder() const { return m_folder; }
    // The records in the folder ("*.json", case-sensitive), by name. Reads
    // the folder: call it on a worker.
    static QStringList pendingCrashReports(const QString& folder);
    QStringList pendingCrashReports() const { return pendingCrashReports(m_folder); }
    // "<count>:<last file name>", or "" for no records.
    static QString pendingRecordsToken(const QStringList& records);
    // Whether the start-up should offer the crash feedback for `token`
    // (stores it when it answers yes).
    bool shouldPromptForCrashFeedback(const QString& token);
    // Lists the folder on Qt's pool and answers on the main thread with the
    // decision and the number of records (the start-up's path).
    void checkForCrashFeedback(QObject* context, std::function<void(bool prompt, int records)> done);

    // The sending side (its cloud address and gate can be replaced for tests).
    CrashReportUpload& upload() { return *m_upload; }

    // The folder the shared reporter uses.
    static QString defaultCrashFolder();
    // This system's version text for the "macos" field.
    static QString systemVersionText();

signals:
    void enabledChanged(bool enabled);

private:
    void migrate();

    UserDefaults& m_defaults;
    QString m_folder;
    bool m_installed = false;
    std::unique_ptr<CrashReportUpload> m_upload;
    ConsentQuestion m_question;
};

}  // namespace corvallet
