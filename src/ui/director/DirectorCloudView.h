#pragma once

#include "cloudnotes/NotesCloudClient.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvallet {

class AccountManager;
class AppState;
class DirectorCloudLivePanel;
class PlainLabel;
class ProjectManager;
class Spinner;
class TimecodeClock;

// The director screen without a loaded recording: one of the account's cloud
// shows followed live by its show timecode, with no recording or video. Three
// screens: the account's show list, a show's page (its published recordings
// and a timecode-only row) and following (the live panel with the beats of
// the followed recording's lighting cues and the show's cuepoints). It
// writes nothing outside its own state. A reply for a show that is no
// longer open is dropped.
class DirectorCloudView : public QWidget {
    Q_OBJECT

public:
    using CloudShow = NotesCloudClient::CloudShow;
    using CloudDirRecording = NotesCloudClient::CloudDirRecording;
    using CloudDirCue = NotesCloudClient::CloudDirCue;
    using CloudDirMarker = NotesCloudClient::CloudDirMarker;

    struct Beat {
        QString id;
        QString label;
        QString sub;
        std::optional<double> ltcSeconds;
        bool isCuepoint = false;
        bool operator==(const Beat&) const = default;
    };

    DirectorCloudView(NotesCloudClient& client, AccountManager& account, ProjectManager& project, AppState& state,
                      TimecodeClock& clock, QWidget* parent = nullptr);
    ~DirectorCloudView() override;

    enum class Screen { showList, showPage, following };
    Screen screen() const;
    bool isFollowing() const { return m_selected.has_value() || m_timecodeOnly; }

    void loadShows();
    void openShow(const CloudShow& show, bool automatic);
    void followRecording(const CloudDirRecording& recording);
    void followTimecodeOnly();
    void backToShows();
    void stopFollowing();
    // The beats of what is followed, lighting cues before cuepoints at equal
    // seconds, those without readable timecode last.
    QList<Beat> buildBeats() const;
    static QList<Beat> buildBeats(const QList<CloudDirCue>& cues, const QList<CloudDirMarker>& cuepoints);

    const QList<CloudShow>& shows() const { return m_shows; }
    const std::optional<CloudShow>& selectedShow() const { return m_selectedShow; }
    const QList<CloudDirRecording>& recordings() const { return m_recordings; }
    const std::optional<QString>& error() const { return m_error; }
    bool loadingShows() const { return m_loadingShows; }
    bool loading() const { return m_loading; }

    // The rows and texts, for tests.
    QWidget* showListScreen() const { return m_showList; }
    QWidget* showPageScreen() const { return m_showPage; }
    QWidget* followingScreen() const { return m_following; }
    QList<QPushButton*> showRows() const;
    QList<QPushButton*> recordingRows() const;
    PlainLabel* messageLabel() const { return m_message; }
    PlainLabel* countLine() const { return m_countLine; }
    PlainLabel* followingTitle() const { return m_followTitle; }
    DirectorCloudLivePanel* livePanel() const { return m_livePanel; }

signals:
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshLivePanel();
    QPushButton* makeRow(const QString& symbol, const QString& title, const QString& detail, const QString& badge,
                         QWidget* parent);

    QPointer<NotesCloudClient> m_client;
    QPointer<AccountManager> m_account;
    QPointer<ProjectManager> m_project;
    QPointer<AppState> m_state;
    QPointer<TimecodeClock> m_clock;

    QList<CloudShow> m_shows;
    std::optional<CloudShow> m_selectedShow;
    QString m_code;
    QList<CloudDirRecording> m_recordings;
    QList<TimecodeSection> m_sections;
    QList<CloudDirMarker> m_showCuepoints;
    bool m_timecodeOnly = false;
    std::optional<CloudDirRecording> m_selected;
    QList<CloudDirCue> m_cues;
    bool m_loadingShows = false;
    bool m_loading = false;
    std::optional<QString> m_error;
    // Each opening and following counts up: a reply for an older one is dropped.
    int m_openGeneration = 0;
    int m_followGeneration = 0;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_showList = nullptr;
    QWidget* m_showPage = nullptr;
    QWidget* m_following = nullptr;
    QVBoxLayout* m_showRows = nullptr;
    QVBoxLayout* m_recordingRows = nullptr;
    PlainLabel* m_message = nullptr;
    QPushButton* m_retry = nullptr;
    Spinner* m_showsSpinner = nullptr;
    PlainLabel* m_pageTitle = nullptr;
    PlainLabel* m_pageError = nullptr;
    PlainLabel* m_noRecordings = nullptr;
    QPushButton* m_timecodeRow = nullptr;
    PlainLabel* m_countLine = nullptr;
    PlainLabel* m_followTitle = nullptr;
    DirectorCloudLivePanel* m_livePanel = nullptr;
};

}  // namespace corvallet
