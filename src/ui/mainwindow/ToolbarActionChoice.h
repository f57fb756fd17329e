#pragma once

#include <QString>

namespace corvallet {

// The decisions of the toolbar's trailing group, apart from its widgets:
// which of the processing, recording and idle groups show, the take's
// elapsed-time text and the project settings button's tooltip and badge.
struct ToolbarActionChoice {
    enum class Group { processing, recording, idle };

    struct Inputs {
        bool isFinalizingRecording = false;  // the application state's flag
        bool recorderFinalizing = false;     // the take writer's own flag
        bool hasFinalizationTasks = false;
        bool isRecording = false;
    };

    // The main group. Recording outranks finalising: a take that records
    // always has its time and Stop in the toolbar, also while an earlier
    // take is still being finished.
    static Group group(const Inputs& inputs);
    // The processing group shows: with the recording group beside it while
    // the next take already records, in place of the idle group otherwise.
    static bool showsProcessing(const Inputs& inputs);

    // The running take's duration as "HH:MM:SS" (hours not limited to two
    // digits), truncated to whole seconds. A duration that is not a finite
    // number, or negative, reads 0; one too long for the clock stops there.
    static QString elapsedText(double seconds);

    // "Project Settings", or with join requests waiting "Project Settings, N
    // join request(s)".
    static QString projectSettingsToolTip(int pendingJoinRequests);
    // The badge's text, empty while there is nothing to count.
    static QString joinRequestBadge(int pendingJoinRequests);
};

}  // namespace corvallet
