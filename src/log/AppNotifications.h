#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace corvallet {

// The application-wide notifications ("qv.<event>"), one signal each, on one
// process-wide hub. Post by calling the post function (or emitting) on the
// main thread; observers connect to the signal.
class AppNotifications : public QObject {
    Q_OBJECT

public:
    static AppNotifications& shared();

    // "qv.ensureMainWindow": reopen (or bring back) the main window.
    void postEnsureMainWindow() { emit ensureMainWindow(); }
    // "qv.openWelcome": show the welcome window.
    void postOpenWelcome() { emit openWelcome(); }
    // "qv.externalOpen": a file or link handed over from outside.
    void postExternalOpen(const QUrl& url) { emit externalOpen(url); }
    // "qv.openAbout": show the about window.
    void postOpenAbout() { emit openAbout(); }
    // "qv.openNewShow": show the new-show wizard.
    void postOpenNewShow() { emit openNewShow(); }
    // "qv.openAccount": show the account window.
    void postOpenAccount() { emit openAccount(); }
    // "qv.joinShowCode": a join link left a show code waiting; the crew
    // monitor opens and takes it.
    void postJoinShowCode() { emit joinShowCode(); }
    // "Corvallet.timecodeOutputHeld": the timecode output stopped because the
    // recording's timecode at the playhead cannot be trusted; the reason text.
    void postTimecodeOutputHeld(const QString& reason) { emit timecodeOutputHeld(reason); }
    // "qv.quittingPastStuckCapture": the application ends itself because a
    // capture call hangs on a device; observers treat it as the quit.
    void postQuittingPastStuckCapture() { emit quittingPastStuckCapture(); }
    // "qv.timelineZoom": the playback timeline zooms; "in", "out" or "fit".
    void postTimelineZoom(const QString& action) { emit timelineZoom(action); }

signals:
    void ensureMainWindow();
    void openWelcome();
    void externalOpen(const QUrl& url);
    void openAbout();
    void openNewShow();
    void openAccount();
    void joinShowCode();
    void timecodeOutputHeld(const QString& reason);
    void quittingPastStuckCapture();
    void timelineZoom(const QString& action);

private:
    AppNotifications() = default;
};

}  // namespace corvallet
