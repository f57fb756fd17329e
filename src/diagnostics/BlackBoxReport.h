#pragma once

#include "foundation/Expected.h"
#include "log/OutputAuditLog.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace corvallet {

// What support needs to understand a problem, in one zip archive on the
// Desktop: the diagnostics summary under a header naming the build and the
// system, the newest part of the application log, the output audit trail,
// the two newest log files and a CPU sample of the running process. No state
// of its own: each request builds on a worker thread in a private temporary
// folder and hands the archive back on the main thread.
//
// Everything that goes in passes one redaction (the secret store's values,
// PINs, tokens, passwords, stream keys); log copies are capped; the archive is
// written beside its place and renamed in without replacing anything, so two
// requests never touch each other's files.
class BlackBoxReport {
public:
    // What the main thread takes at the moment of the request.
    struct Inputs {
        QString summary;
        QString recentLog;
        QString auditTrail;
        QString logFolder;
    };
    struct Options {
        QDateTime now = QDateTime::currentDateTime();
        // The archive's folder; empty: the Desktop, else the home folder.
        QString destinationFolder;
        // Where the private working folder is made; empty: the system's.
        QString temporaryRoot;
        QStringList secrets;
        // The CPU sample: per-thread times from /proc always; the stacks
        // only when this says so: the main thread's (taken by a signal to
        // it alone), and every thread's only while no take records or is
        // being finished and no stream runs at the moment they are taken
        // (TracerGate), since that stops every thread.
        bool stacksAllowed = true;
        std::chrono::seconds sampleWindow{2};
        std::chrono::seconds toolLimit{15};
        qint64 logCopyCap = qint64{20} * 1024 * 1024;  // both log copies together, newest kept
        QString shortVersion;  // empty: "?"
        QString buildNumber;   // empty: "?"
        QString systemVersion;  // empty: this computer's
    };

    static constexpr const char* errorDomain = "BlackBoxReport";
    static QString compressFailedText() { return QStringLiteral("Could not compress the report bundle."); }
    static QString emptyAuditText()
    {
        return QStringLiteral("No outputs sent or blocked this session (capture-only).");
    }

    // "yyyy-MM-dd_HHmmss".
    static QString stamp(const QDateTime& time);
    // The first two lines of "diagnostics.txt", each ending in a line feed.
    static QString header(const QString& stamp, const QString& shortVersion, const QString& buildNumber,
                          const QString& systemVersion);
    // "Linux" with the distribution's name and the kernel's release.
    static QString thisSystemVersion();
    // The text of "output-audit.txt". Main thread (where the trail lives).
    static QString auditTrailText(const QList<OutputAuditLog::Entry>& entries);

    // Builds the archive and returns its path. Off the main thread.
    static Expected<QString> buildBundle(const Inputs& inputs, const Options& options);
    // The CPU sample into `path`; nothing is written when nothing could be
    // read. Never fails. Off the main thread.
    static void captureCPUSample(const QString& path, const Options& options);

    // The whole request: takes the application log's texts and the audit
    // trail now, builds on a worker, shows the archive in the file manager
    // and calls `completion` once, on the main thread, with its path or the
    // error. Options left empty are filled from the application (the secret
    // store's values, the version).
    static void saveBundle(const QString& summary, std::function<void(Expected<QString>)> completion,
                           Options options);
    static void saveBundle(const QString& summary, std::function<void(Expected<QString>)> completion);
};

}  // namespace corvallet
