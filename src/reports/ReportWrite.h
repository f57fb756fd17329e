#pragma once

#include "foundation/Expected.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace corvallet {

class AlertCenter;

// The write of one report (a session summary PDF) into the folder chosen for
// it, which may be a drive that stops answering. The write runs on that
// folder's own queue (FolderQueues), so a folder that hangs holds no other
// report, take or reader, and it is counted among the files being written
// (UserFileWrites, by its name and folder) until it has run, so a quit names
// it and waits for it no longer than its own bound.
//
// Past `bound` the report is said not written, where and why: in the log, by
// `late` (the caller's task list) and on a notice that offers to save it
// elsewhere now (`chooseElsewhere`). It stays queued and is written once the folder answers
// (said then); saved elsewhere before its turn came, it is not written
// there any more. Main thread.
class ReportWrite {
public:
    static constexpr std::chrono::milliseconds kBound{5000};

    struct Request {
        QString path;
        QByteArray bytes;
        // What the report is, for the lines said: "the session summary of Gala.mov".
        QString what;
        std::chrono::milliseconds bound = kBound;
        // Where the notice goes; none: the log and `late` alone.
        AlertCenter* alerts = nullptr;
        // Asks the person where to save the report instead (a save panel
        // suggesting `name`), answering the path chosen or none; none: the
        // notice offers no other place.
        std::function<void(const QString& name, std::function<void(std::optional<QString>)> chosen)> chooseElsewhere;
        // Runs once, on the main thread, when the bound passed first.
        std::function<void(const QString& why)> late;
    };

    // Completes with where the report was saved (its path, or the one the
    // person chose instead), or why it was not: at once when the write
    // fails within its bound, else when the folder answers or the person
    // saved it elsewhere, whichever comes first.
    static QCoro::Task<Expected<QString>> write(Request request);

    // The reason said once the bound passed: "the folder /media/x has not
    // answered for 5 s".
    static QString notAnsweringText(const QString& folder, std::chrono::milliseconds bound);
    // The notice's title and its action.
    static QString noticeTitle();
    static QString saveElsewhereTitle();
};

}  // namespace corvallet
