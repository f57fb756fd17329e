#pragma once

// The schedule settings' file work off the main thread: whether the project
// files the schedule names are there, the season file read (a regular file
// only, up to the CSV cap) and parsed, and the export written atomically.
// Answers come back on the main thread by the receiver's way back.

#include "foundation/MainThread.h"
#include "project/ScheduleCSV.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace corvallet {

class SerialQueue;
class UserDefaults;

// The process' queue for this work.
SerialQueue& scheduleFileQueue();

// Remembers whether each asked path exists; asks the queue again when an
// answer is older than two seconds. Unknown paths read as present until the
// first answer.
class ScheduleProjectCheck : public QObject {
    Q_OBJECT

public:
    explicit ScheduleProjectCheck(QObject* parent = nullptr);
    // `path` already trimmed; empty is never missing.
    bool isMissing(const QString& path);

signals:
    void answersChanged();

private:
    struct Answer {
        bool exists = true;
        std::chrono::steady_clock::time_point at;
    };
    QHash<QString, Answer> m_answers;
    QSet<QString> m_asking;
    // The checks' way back, ended with this object: none reaches the main
    // thread after it.
    MainHandBack m_handBack;
};

struct ScheduleImportOutcome {
    // None: the file could not be read (the reason says why).
    std::optional<ScheduleImport> import;
    QString failure;
    QStringList summary;  // the alert's lines when the file was read
};

// Reads and parses `path` on the queue; the summary names layouts missing
// from `presetNames`. `done` runs on the main thread by `back`, the
// receiver's way back: while the receiver lives, and none of it reaches the
// main thread once it is gone.
void importScheduleFile(const QString& path, const QStringList& presetNames, UserDefaults& defaults,
                        MainHandBack::Way back, std::function<void(const ScheduleImportOutcome&)> done);
// Writes `text` as UTF-8 to `path` atomically on the queue; `done` gets the
// failure's reason, or none, by `back` as above.
void exportScheduleFile(const QString& path, const QString& text, MainHandBack::Way back,
                        std::function<void(const std::optional<QString>& failure)> done);

}  // namespace corvallet
