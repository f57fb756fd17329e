#pragma once

#include "foundation/Expected.h"
#include "model/SidecarData.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// Dated JSON copies of a recording's cue metadata, written at every save into
// the application's folder and into a hidden folder beside the recording. Each
// folder keeps the newest 20 backups of a recording plus its fullest one.
class CueBackupStore {
public:
    struct Backup {
        QString url;
        QDateTime date;
        int cueCount = 0;
        int noteCount = 0;

        bool operator==(const Backup& other) const { return url == other.url; }

        // "14 cues, 2 notes, <medium date> <short time>".
        QString summary() const;
        // None when the file cannot be read or does not decode.
        static std::optional<Backup> load(const QString& path);
    };

    // `appSupportRoot` is the user's application support folder, or empty.
    explicit CueBackupStore(QString appSupportRoot = {}) : m_appSupportRoot(std::move(appSupportRoot)) {}
    // The store rooted at this process's application support folder.
    static CueBackupStore standard();

    const QString& appSupportRoot() const { return m_appSupportRoot; }

    // Whether at least one copy was written. Never fails loudly.
    bool backup(const SidecarData& metadata, const QString& recording) const;
    // The same for a record already encoded (`json`, holding `cueCount` cues).
    bool backupEncoded(const QByteArray& json, int cueCount, const QString& recording) const;
    // One copy into the application's folder only (for a take whose own
    // folder is gone, which must not be made again); answers the file.
    Expected<QString> backupInApplicationFolder(const SidecarData& metadata, const QString& recording) const;
    // Both folders, newest first.
    QList<Backup> backups(const QString& recording) const;
    std::optional<Backup> bestBackup(const QString& recording) const;
    void prune(const QString& folder, const QString& recording) const;

    static QString backupFileName(const QString& recording, int cueCount);
    // "<root>/Corvallet/CueBackups/<base>-<fnv1a of the folder path>"; empty
    // without a root.
    static QString applicationFolder(const QString& recording, const QString& root);
    static QString recordingFolder(const QString& recording);

private:
    QList<QString> folders(const QString& recording) const;
    static QList<Backup> backupsIn(const QString& folder, const QString& recording);
    static std::optional<Backup> best(const QList<Backup>& list);

    QString m_appSupportRoot;
};

}  // namespace corvallet
