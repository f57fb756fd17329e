#pragma once

#include "app/live/TakeCompletion.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

class LiveTakeController;

// Files each take the recorder finishes (TakeCompletion) under the name it
// ends with. A take the live screen's take controller is finalising may
// still be renamed after its act once the recorder has reported the file, so
// its filing waits for the controller to finish it and then lists the final
// name in the project and the library; each such take waits on its own, so
// takes finalised side by side are filed as each ends. Any other finished
// file (a take ended by a fault, or with no live screen) is filed at once.
// Main thread.
class LiveTakeFiling {
public:
    explicit LiveTakeFiling(TakeCompletion completion) : m_completion(std::move(completion)) {}
    ~LiveTakeFiling();

    // The live screen's take controller; none: every file is filed at once.
    // A controller that goes away while a take waits files it as reported.
    void setController(LiveTakeController* controller);

    // The recorder's finished handler.
    void recorderFinished(const QString& path);
    // The controller's finalizationFinished for the take that was writing
    // `reported`: `path` is its final file, `record` its own record (its
    // entry is made from it).
    void screenFinished(const QString& reported, const QString& path,
                        const std::optional<SidecarData>& record = std::nullopt);

    const TakeCompletion& completion() const { return m_completion; }
    bool isWaiting() const { return !m_waiting.isEmpty(); }

private:
    // Files every waiting take as the recorder reported it.
    void fileAllWaiting();

    TakeCompletion m_completion;
    QPointer<LiveTakeController> m_controller;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
    // The files the recorder reported whose takes the controller still finishes.
    QStringList m_waiting;
};

}  // namespace corvallet
