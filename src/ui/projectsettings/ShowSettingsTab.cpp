/*
 * Builds the Show page and keeps it in step with the project while it is open. Show name and
 * default session type go into the staged draft, but the other settings here act on the project or
 * app state at once, so Cancel does not undo them. For most live settings, control goes from
 * widget to manager setter and back through a change signal to a refresh method, which sets the
 * widgets with their signals blocked. Disk work, namely the video folder check and the logo read,
 * runs on workers, and counters decide which answer still counts. A Save pressed during a logo
 * read is kept until the read ends or the logo is removed.
 */
#include "ui/projectsettings/ShowSettingsTab.h"

#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cloudnotes/NotesCloudTokenStore.h"
#include "appstate/VideoFolder.h"
#include "foundation/FolderQueues.h"
#include "foundation/Tasks.h"
#include "platform/desktop/Workspace.h"
#include "project/ProjectManager.h"
#include "project/ShowLogoFile.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SettingsTabLook.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace corvallet {

using namespace SettingsTabLook;

ShowSettingsTab::ShowSettingsTab(ProjectSettingsDraft& draft, const ProjectSettingsSheet::Managers& managers,
                                 QWidget* parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_managers(managers)
{
    setObjectName(QStringLiteral("showSettingsTab"));
    QVBoxLayout* column = tabColumn(this);
    // Handlers below capture these guarded pointers by value instead of going through this. A file
    // panel can answer after the tab has closed, and a manager that has been deleted reads as
    // null, so the handlers test them before use.
    const QPointer<ProjectManager> project = m_managers.project;
    const QPointer<AppState> app = m_managers.appState;

    // PROJECT FILE
    QVBoxLayout* file = section(column);
    file->addWidget(sectionHeader(QStringLiteral("Project file"), this));
    QHBoxLayout* fileRow = labelledRow(file, QStringLiteral("File"), this);
    m_file = new PlainLabel(this);
    m_file->setObjectName(QStringLiteral("projectFileName"));
    m_file->setFont(Typography::font(Typography::TextStyle::Callout));
    m_unsaved = new PlainLabel(QStringLiteral("\u2022 unsaved changes"), this);
    m_unsaved->setFont(Typography::font(Typography::TextStyle::Caption));
    setTextColor(m_unsaved, Palette::orange());
    fileRow->addWidget(m_file);
    fileRow->addWidget(m_unsaved);
    finishRow(fileRow);
    QHBoxLayout* actions = labelledRow(file, QStringLiteral("Actions"), this);
    auto* newShow = new QPushButton(QStringLiteral("New"), this);
    newShow->setObjectName(QStringLiteral("newProjectFile"));
    // Without a function that starts a new show the button would do nothing, so it is hidden.
    newShow->setVisible(bool(m_managers.newShow));
    // New and Open lead to another show: the sheet closes first, so its
    // staged copy of this show can never be saved into the next one.
    connect(newShow, &QPushButton::clicked, this, [this] {
        // Copied first because closing the sheet may destroy this tab and m_managers with it.
        // After the close call only the local copy is used.
        const std::function<void()> start = m_managers.newShow;
        if (m_managers.close)
            m_managers.close();
        if (start)
            start();
    });
    actions->addWidget(newShow);
    auto* open = new QPushButton(QStringLiteral("Open\u2026"), this);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("saveProjectFile"));
    auto* saveAs = new QPushButton(QStringLiteral("Save As\u2026"), this);
    for (QPushButton* button : {open, save, saveAs})
        actions->addWidget(button);
    finishRow(actions);
    file->addWidget(footnote(QStringLiteral("This show's settings, cue mappings, recordings list, and team travel with "
                                            "the .qvshow project file."),
                             this));
    // The sheet closes before the panel opens, so the panel gets no parent window and its answer
    // uses only the captured project and app. A cancelled panel gives no path and changes nothing
    // more.
    connect(open, &QPushButton::clicked, this, [this, project, app] {
        FilePanels::OpenOptions options;
        options.allowedExtensions = ProjectManager::projectDocumentTypes();
        if (m_managers.close)
            m_managers.close();
        FilePanels::shared().beginOpenPanel(options, nullptr, [project, app](const FilePanels::OpenResult& chosen) {
            if (project && app && chosen && !chosen->isEmpty())
                project->openProjectInBackground(QUrl::fromLocalFile(chosen->first()), *app, true);
        });
    });
    // Shared by the Save As button and by Save for a show without a file. The tab is needed only
    // to find the parent window when the panel opens; the answer works without it.
    const auto runSaveAs = [this, project, app] {
        FilePanels::SaveOptions options;
        options.suggestedName = project ? project->projectDisplayName() : QString();
        options.allowedExtensions = {QStringLiteral("qvshow")};
        FilePanels::shared().beginSavePanel(options, window(), [project, app](const FilePanels::SaveResult& chosen) {
            if (project && app && chosen)
                project->saveProjectAsInBackground(
                    *app, QUrl::fromLocalFile(FilePanels::withRequiredExtension(*chosen, {QStringLiteral("qvshow")})));
        });
    };
    // This button writes the project file and does not touch the staged draft. Show name and
    // default session type reach the project through the sheet's own Save.
    connect(save, &QPushButton::clicked, this, [this, project, app, runSaveAs] {
        const auto saveNow = [project, app, runSaveAs] {
            if (!project || !app)
                return;
            // A show without a file yet goes through Save As.
            if (project->projectURL())
                project->saveProjectInBackground(*app);
            else
                runSaveAs();
        };
        // A logo just chosen goes into this save: it waits for the read.
        if (m_logoReading) {
            // There is one slot, so pressing Save several times during a read still leads to one
            // save. chooseLogo runs it when the awaited read ends, and removeLogo when that read
            // is dropped.
            m_saveAfterLogo = saveNow;
            return;
        }
        saveNow();
    });
    connect(saveAs, &QPushButton::clicked, this, runSaveAs);
    column->addWidget(divider(this));

    // FILES
    QVBoxLayout* files = section(column);
    files->addWidget(sectionHeader(QStringLiteral("Files"), this));
    m_subfolders = calloutCheckBox(QStringLiteral("Keep files in subfolders"), this);
    m_subfolders->setObjectName(QStringLiteral("filesInSubfolders"));
    connect(m_subfolders, &QCheckBox::toggled, this, [project](bool on) {
        // The comparison skips the setter when the box merely shows what the project already
        // holds.
        if (project && project->filesInSubfolders() != on)
            project->setFilesInSubfolders(on);
    });
    files->addWidget(m_subfolders);
    files->addWidget(footnote(QStringLiteral("Recordings, Snapshots and Reports go in folders of those names beside the "
                                             "show file instead of all in one place. Existing files stay where they "
                                             "are. The video folder can also be set under Settings > Video."),
                              this));
    // text and reset are references to member pointers that this call fills in, so refreshFolders
    // can reach the widgets later. The click handlers outlive the call and therefore capture only
    // values. The setter is passed as a member pointer, which lets one function build both rows;
    // passing nullopt to it means the default place.
    const auto folderRow = [this, files, project](const QString& title, QLabel*& text, QPushButton*& reset,
                                                   void (ProjectManager::*set)(const std::optional<QUrl>&)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(rowSpacing);
        auto* name = new PlainLabel(title, this);
        name->setFont(Typography::font(Typography::TextStyle::Callout));
        name->setFixedWidth(80);
        row->addWidget(name);
        // The title also forms the object name, giving "folder_Snapshots" and "folder_Reports".
        text = new PlainLabel(this);
        text->setObjectName(QStringLiteral("folder_") + title);
        text->setFont(Typography::monospacedFont(11));
        row->addWidget(text, 1);
        auto* choose = new QPushButton(QStringLiteral("Choose\u2026"), this);
        reset = new QPushButton(QStringLiteral("Default"), this);
        row->addWidget(choose);
        row->addWidget(reset);
        files->addLayout(row);
        connect(choose, &QPushButton::clicked, this, [this, title, project, set] {
            FilePanels::OpenOptions options;
            options.canChooseFiles = false;
            options.canChooseDirectories = true;
            options.prompt = QStringLiteral("Use Folder");
            options.message = QStringLiteral("Where %1 for this show should go.").arg(title.toLower());
            FilePanels::shared().beginOpenPanel(options, window(), [project, set](const FilePanels::OpenResult& chosen) {
                // The setter is called only for a path that was really chosen. The row's text is
                // not updated here; it follows from the project's change signal through
                // refreshFolders.
                if (project && chosen && !chosen->isEmpty())
                    ((*project).*set)(QUrl::fromLocalFile(chosen->first()));
            });
        });
        connect(reset, &QPushButton::clicked, this, [project, set] {
            if (project)
                ((*project).*set)(std::nullopt);
        });
    };
    folderRow(QStringLiteral("Snapshots"), m_snapshots, m_snapshotsDefault, &ProjectManager::setSnapshotsFolderOverride);
    folderRow(QStringLiteral("Reports"), m_reports, m_reportsDefault, &ProjectManager::setReportsFolderOverride);
    files->addWidget(divider(this));

    // The video folder: set through the project (refused while recording);
    // whether it is there is checked on a worker.
    m_videoElsewhere = calloutCheckBox(QStringLiteral("Store video files elsewhere"), this);
    m_videoElsewhere->setObjectName(QStringLiteral("storeVideoElsewhere"));
    files->addWidget(m_videoElsewhere);
    files->addWidget(footnote(QStringLiteral("New recordings, with their cue and audio files, are saved in the folder "
                                             "you choose, for example a large external drive. Reports and snapshots "
                                             "stay with the show unless you set their folders above. Recordings "
                                             "already made are not moved. If the folder is not there when you press "
                                             "Record, Corvallet will not start and will tell you which folder is "
                                             "missing."),
                              this));
    m_videoRow = new QWidget(this);
    auto* videoRow = new QHBoxLayout(m_videoRow);
    videoRow->setContentsMargins(0, 0, 0, 0);
    videoRow->setSpacing(rowSpacing);
    m_videoPath = new PlainLabel(m_videoRow);
    m_videoPath->setObjectName(QStringLiteral("videoFolderPath"));
    m_videoPath->setFont(Typography::monospacedFont(11));
    auto* chooseVideo = new QPushButton(QStringLiteral("Choose\u2026"), m_videoRow);
    m_revealVideo = new QPushButton(QStringLiteral("Show in Folder"), m_videoRow);
    m_revealVideo->setObjectName(QStringLiteral("revealVideoFolder"));
    videoRow->addWidget(m_videoPath, 1);
    videoRow->addWidget(chooseVideo);
    videoRow->addWidget(m_revealVideo);
    files->addWidget(m_videoRow);
    m_videoMissing = caption(QStringLiteral("This folder isn't available right now. Reconnect the drive before recording."), this);
    m_videoMissing->setObjectName(QStringLiteral("videoFolderMissing"));
    setTextColor(m_videoMissing, Palette::orange());
    files->addWidget(m_videoMissing);
    // Used both for turning the switch on and for Choose. Nothing is stored until a folder is
    // picked, so the switch can be on for a moment with no folder behind it; the refresh after the
    // panel puts it back if the user cancels.
    const auto chooseVideoFolder = [this, project, app] {
        FilePanels::OpenOptions options;
        options.canChooseFiles = false;
        options.canChooseDirectories = true;
        options.prompt = QStringLiteral("Use Folder");
        options.message = QStringLiteral("Where this show's video recordings should be saved.");
        // The panel may outlive the tab, so the answer reaches it through a guarded pointer. The
        // folder is still set when the tab has gone; only the refresh is skipped.
        const QPointer<ShowSettingsTab> self(this);
        FilePanels::shared().beginOpenPanel(options, window(), [self, project, app](const FilePanels::OpenResult& chosen) {
            if (project && app && chosen && !chosen->isEmpty())
                project->setVideoFolder(QUrl::fromLocalFile(chosen->first()), *app);
            if (self)
                self->refreshVideoFolder();  // a cancelled panel leaves the switch as the folder says
        });
    };
    // toggled also fires when code changes the box, not just on a click. refreshVideoFolder
    // therefore blocks signals around its setChecked, or showing a stored folder would open the
    // panel.
    connect(m_videoElsewhere, &QCheckBox::toggled, this, [project, app, chooseVideoFolder](bool on) {
        if (!project || !app)
            return;
        if (!on)
            project->setVideoFolder(std::nullopt, *app);
        else
            chooseVideoFolder();
    });
    connect(chooseVideo, &QPushButton::clicked, this, chooseVideoFolder);
    connect(m_revealVideo, &QPushButton::clicked, this, [project] {
        if (project && project->externalVideoFolder())
            Workspace::shared().revealFile(project->externalVideoFolder()->toLocalFile());
    });
    column->addWidget(divider(this));

    // SHOW IDENTITY (staged)
    QVBoxLayout* identity = section(column);
    identity->addWidget(sectionHeader(QStringLiteral("Show identity"), this));
    QHBoxLayout* nameRow = labelledRow(identity, QStringLiteral("Show Name"), this);
    m_showName = new QLineEdit(m_draft.showName, this);
    m_showName->setObjectName(QStringLiteral("showNameField"));
    m_showName->setPlaceholderText(QStringLiteral("e.g. My Show"));
    connect(m_showName, &QLineEdit::textEdited, this, [this](const QString& text) { m_draft.showName = text; });
    nameRow->addWidget(m_showName, 1);
    QHBoxLayout* typeRow = labelledRow(identity, QStringLiteral("Default Session"), this);
    m_sessionType = new QComboBox(this);
    m_sessionType->setObjectName(QStringLiteral("defaultSessionType"));
    m_sessionType->setMaximumWidth(260);
    // Each entry carries its enum value as data, so list order and enum values need not agree. The
    // selection is found by that data and read back the same way.
    for (SessionType type : {SessionType::offVenueRehearsal, SessionType::techRehearsal, SessionType::dressRehearsal,
                             SessionType::show})
        m_sessionType->addItem(rawValue(type), QVariant::fromValue(int(type)));
    m_sessionType->setCurrentIndex(m_sessionType->findData(int(m_draft.sessionType)));
    // activated comes from the user's choice only, so the setCurrentIndex above does not write to
    // the draft.
    connect(m_sessionType, &QComboBox::activated, this, [this](int index) {
        m_draft.sessionType = static_cast<SessionType>(m_sessionType->itemData(index).toInt());
    });
    typeRow->addWidget(m_sessionType);
    finishRow(typeRow);
    column->addWidget(divider(this));

    // SHOW BRANDING (live)
    QVBoxLayout* branding = section(column);
    branding->addWidget(sectionHeader(QStringLiteral("Show branding"), this));
    QHBoxLayout* logoRow = labelledRow(branding, QStringLiteral("Show Logo"), this);
    m_logo = new PlainLabel(this);
    m_logo->setObjectName(QStringLiteral("showLogoPreview"));
    m_logo->setFixedSize(72, 44);
    m_logo->setAlignment(Qt::AlignCenter);
    logoRow->addWidget(m_logo);
    auto* chooseLogo = new QPushButton(QStringLiteral("Choose..."), this);
    chooseLogo->setObjectName(QStringLiteral("chooseShowLogo"));
    m_removeLogo = new QPushButton(QStringLiteral("Remove"), this);
    m_removeLogo->setObjectName(QStringLiteral("removeShowLogo"));
    logoRow->addWidget(chooseLogo);
    logoRow->addWidget(m_removeLogo);
    finishRow(logoRow);
    m_logoMessage = caption(QString(), this);
    m_logoMessage->setObjectName(QStringLiteral("showLogoMessage"));
    setTextColor(m_logoMessage, Palette::orange());
    m_logoMessage->hide();
    branding->addWidget(m_logoMessage);
    connect(chooseLogo, &QPushButton::clicked, this, [this] {
        FilePanels::OpenOptions options;
        options.allowedExtensions = {QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                     QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("gif"),
                                     QStringLiteral("heic")};
        // Reading the logo needs the tab itself, so an answer that arrives after it has closed is
        // ignored.
        const QPointer<ShowSettingsTab> self(this);
        FilePanels::shared().beginOpenPanel(options, window(), [self](const FilePanels::OpenResult& chosen) {
            if (self && chosen && !chosen->isEmpty())
                self->chooseLogo(chosen->first());
        });
    });
    connect(m_removeLogo, &QPushButton::clicked, this, &ShowSettingsTab::removeLogo);
    auto* logoNote = footnote(QStringLiteral("Used on the video overlay, Stage Display, the emailed report and the "
                                             "companion app, so it needs to read on both dark video and a white page. "
                                             "Best: a transparent <b>PNG</b>, at least 512 px on its longest edge, "
                                             "under 2 MB."),
                              this);
    logoNote->setTextFormat(Qt::RichText);  // a fixed text of ours, for the bold word
    branding->addWidget(logoNote);
    QHBoxLayout* companyRow = labelledRow(branding, QStringLiteral("Company"), this);
    m_company = new QLineEdit(this);
    m_company->setObjectName(QStringLiteral("reportCompanyName"));
    m_company->setPlaceholderText(QStringLiteral("Company or venue on reports"));
    m_company->setMaximumWidth(360);
    if (project)
        m_company->setText(project->reportCompanyName());
    // Takes effect on each keystroke and marks the project as changed. textEdited is not emitted
    // by setText, so filling the field from the project does not make it dirty.
    connect(m_company, &QLineEdit::textEdited, this, [project](const QString& text) {
        if (!project)
            return;
        project->setReportCompanyName(text);
        project->setIsDirty(true);
    });
    companyRow->addWidget(m_company, 1);
    finishRow(companyRow);
    QHBoxLayout* includes = labelledRow(branding, QStringLiteral("Report includes"), this);
    // The box gets its value before the handler is connected, so building the row writes nothing
    // back. These boxes show the app state as it was when the tab was made; no refresh method
    // covers them.
    const auto appBox = [this, includes, app](const QString& text, bool on, void (AppState::*set)(bool)) {
        QCheckBox* box = calloutCheckBox(text, this);
        box->setChecked(on);
        connect(box, &QCheckBox::toggled, this, [app, set](bool value) {
            if (app)
                ((*app).*set)(value);
        });
        includes->addWidget(box);
    };
    // Without an app state there are no values to show, so the row stays without boxes.
    if (app) {
        appBox(QStringLiteral("Every LX cue"), app->sessionReportIncludeEveryLXCue(),
               &AppState::setSessionReportIncludeEveryLXCue);
        appBox(QStringLiteral("Snapshots"), app->sessionReportIncludeSnapshots(),
               &AppState::setSessionReportIncludeSnapshots);
        appBox(QStringLiteral("Notes"), app->sessionReportIncludeNotes(), &AppState::setSessionReportIncludeNotes);
    }
    finishRow(includes);
    branding->addWidget(footnote(QStringLiteral("The session report PDF uses this logo and company name in its header."), this));

    branding->addWidget(sectionHeader(QStringLiteral("Show chat"), this));
    // Returns the box unchecked; refreshChat sets the real value later with signals blocked.
    // Setting it here after the connection would run the handler and mark the project changed just
    // by opening the tab.
    const auto projectBox = [this, branding, project](const QString& label, const QString& text, const char* name,
                                                       void (ProjectManager::*set)(bool)) {
        QHBoxLayout* row = labelledRow(branding, label, this);
        QCheckBox* box = calloutCheckBox(text, this);
        box->setObjectName(QString::fromLatin1(name));
        connect(box, &QCheckBox::toggled, this, [project, set](bool on) {
            if (!project)
                return;
            ((*project).*set)(on);
            project->setIsDirty(true);
        });
        row->addWidget(box);
        finishRow(row);
        return box;
    };
    m_chat = projectBox(QStringLiteral("Chat"), QStringLiteral("Enable show chat"), "showChatEnabled",
                        &ProjectManager::setChatEnabled);
    m_chatStore = projectBox(QStringLiteral("Storage"), QStringLiteral("Store chat with recordings"), "showChatStore",
                             &ProjectManager::setChatStoreEnabled);
    branding->addWidget(footnote(QStringLiteral("One crew-wide feed on this computer, the web Live Notes page and the "
                                                "companion app, filterable by department. @name or @dept sends an "
                                                "alert to that person's phone. With storage on, chat is kept with each "
                                                "recording and replays in sync during playback; with it off, messages "
                                                "are a rolling 24-hour buffer."),
                                 this));
    branding->addWidget(sectionHeader(QStringLiteral("Stage display"), this));
    m_relay = projectBox(QStringLiteral("Messaging"), QStringLiteral("Relay Stage Display messages to mobile devices"),
                         "stageMessagesToMobile", &ProjectManager::setStageMessagesToMobile);
    branding->addWidget(footnote(QStringLiteral("Operator messages (calls, show stop, custom) also arrive as push "
                                                "notifications on show members' phones, through the cloud. Only sent "
                                                "around show time."),
                                 this));
    column->addWidget(divider(this));

    // OVERLAY LAYOUTS
    QVBoxLayout* overlays = section(column);
    overlays->addWidget(sectionHeader(QStringLiteral("Overlay layouts"), this));
    QHBoxLayout* overlayRow = labelledRow(overlays, QStringLiteral("Recording overlay"), this);
    auto* editLayouts = new QPushButton(SymbolIcon::icon(QStringLiteral("rectangle.3.group"), Palette::primary()),
                                        QStringLiteral("Edit overlay layouts\u2026"), this);
    editLayouts->setObjectName(QStringLiteral("editOverlayLayouts"));
    overlayRow->addWidget(editLayouts);
    finishRow(overlayRow);
    overlays->addWidget(footnote(QStringLiteral("The on-video widget layout (Show State, cue display, clock, logo "
                                                "placement) is saved with this project. Opens the layout editor."),
                                 this));
    // The tab name is stored first, so it is in place when the preferences open. openSettings is
    // copied before the close call, which may destroy this tab.
    connect(editLayouts, &QPushButton::clicked, this, [this, app] {
        if (app)
            app->setPreferencesTab(QStringLiteral("CustomLayouts"));
        const std::function<void()> openSettings = m_managers.openSettings;
        if (m_managers.close)
            m_managers.close();
        // Once the sheet has gone.
        QTimer::singleShot(150, qApp, [openSettings] {
            if (openSettings)
                openSettings();
        });
    });

    // Several signals lead to one refresh method because each method sets its whole group of
    // widgets again from the project. That makes it harmless to run one more often than needed.
    if (project) {
        connect(project, &ProjectManager::projectURLChanged, this, &ShowSettingsTab::refreshFile);
        connect(project, &ProjectManager::isDirtyChanged, this, &ShowSettingsTab::refreshFile);
        connect(project, &ProjectManager::showLogoDataChanged, this, &ShowSettingsTab::refreshLogo);
        connect(project, &ProjectManager::filesInSubfoldersChanged, this, &ShowSettingsTab::refreshFolders);
        connect(project, &ProjectManager::snapshotsFolderOverrideChanged, this, &ShowSettingsTab::refreshFolders);
        connect(project, &ProjectManager::reportsFolderOverrideChanged, this, &ShowSettingsTab::refreshFolders);
        connect(project, &ProjectManager::chatEnabledChanged, this, &ShowSettingsTab::refreshChat);
        connect(project, &ProjectManager::chatStoreEnabledChanged, this, &ShowSettingsTab::refreshChat);
        connect(project, &ProjectManager::stageMessagesToMobileChanged, this, &ShowSettingsTab::refreshChat);
        connect(project, &ProjectManager::externalVideoFolderChanged, this, &ShowSettingsTab::refreshVideoFolder);
        // Typing in the field changes the name and can bring this signal back. setText would then
        // move the cursor to the end in the middle of an edit, so a focused field is left alone.
        connect(project, &ProjectManager::reportCompanyNameChanged, this, [this] {
            if (m_managers.project && !m_company->hasFocus())
                m_company->setText(m_managers.project->reportCompanyName());
        });
    }
    // The first fill comes last, since the refresh methods use widgets from several sections and
    // all of them must exist by now.
    refreshFile();
    refreshLogo();
    refreshFolders();
    refreshChat();
    // Starting or stopping a recording locks or unlocks the video folder controls, so that change
    // needs a refresh too.
    if (app)
        connect(app, &AppState::isRecordingChanged, this, &ShowSettingsTab::refreshVideoFolder);
    refreshVideoFolder();
}

// Shows the stored folder at once and then asks a worker whether it can be used. Until the answer
// comes, the warning and the Show in Folder button keep their previous state, so a slow or
// disconnected drive does not hold up the window. Without a folder there is no check, and the path
// row and warning are hidden.
void ShowSettingsTab::refreshVideoFolder()
{
    if (!m_managers.project)
        return;
    const std::optional<QUrl> folder = m_managers.project->externalVideoFolder();
    {
        // Without the block, setChecked would run the switch's handler, which opens the folder
        // panel or clears the stored folder. The braces end the block right after this one call.
        const QSignalBlocker block(m_videoElsewhere);
        m_videoElsewhere->setChecked(folder.has_value());
    }
    const bool recording = m_managers.appState && m_managers.appState->isRecording();
    m_videoElsewhere->setEnabled(!recording);
    m_videoRow->setVisible(folder.has_value());
    m_videoRow->setEnabled(!recording);
    m_videoPath->setText(folder ? folder->toLocalFile() : QString());
    if (!folder) {
        ++m_videoCheck;  // an answer on its way is for a folder no longer set
        m_videoMissing->hide();
        return;
    }
    // The disk is asked on a worker; only the newest check's answer is shown
    // (checks may finish out of order).
    auto* watcher = new QFutureWatcher<bool>(this);
    const QUrl asked = *folder;
    // Each check takes the next number. If checks 4 and 5 are under way and 5 answers first, the
    // late answer of 4 no longer equals m_videoCheck and is dropped.
    const quint64 check = ++m_videoCheck;
    // Connected before setFuture, so even a check that finishes at once is reported. The watcher
    // is a child of the tab and goes with it, so this handler cannot run on a deleted tab.
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, asked, check] {
        watcher->deleteLater();
        // The number rules out older checks; the comparison with the project also rules out an
        // answer for a folder that has since changed. An unset folder counts as different.
        if (check != m_videoCheck || !m_managers.project || m_managers.project->externalVideoFolder() != asked)
            return;
        const bool usable = watcher->result();
        m_videoMissing->setVisible(!usable);
        m_revealVideo->setEnabled(usable);
        // Sent only when an answer was applied, not for one that was dropped.
        emit videoFolderChecked();
    });
    // The worker gets its own copy of the address and does not use the tab, which may be gone
    // before the check ends.
    watcher->setFuture(FolderQueues::future(asked.toLocalFile(), [asked] { return isUsableFolder(asked); }));
}

// Any title other than "Snapshots" gives the Reports label, so a third folder row would need its
// own case here.
QLabel* ShowSettingsTab::folderText(const QString& title) const
{
    return title == QStringLiteral("Snapshots") ? m_snapshots : m_reports;
}

// Shows the file name without its folder, or a grey "Unsaved" while the project has no file. The
// unsaved-changes mark follows the dirty flag alone, so both can show together.
void ShowSettingsTab::refreshFile()
{
    if (!m_managers.project)
        return;
    const auto& url = m_managers.project->projectURL();
    m_file->setText(url ? QFileInfo(url->toLocalFile()).fileName() : QStringLiteral("Unsaved"));
    setTextColor(m_file, url ? Palette::primary() : Palette::secondary());
    m_unsaved->setVisible(m_managers.project->isDirty());
}

void ShowSettingsTab::refreshFolders()
{
    if (!m_managers.project)
        return;
    const ProjectManager& project = *m_managers.project;
    // Holds until the method returns, so setting the box is not taken for a click.
    const QSignalBlocker block(m_subfolders);
    m_subfolders->setChecked(project.filesInSubfolders());
    // With an override the row shows its path in the primary colour along with the Default button.
    // Without one it shows the fallback words in grey and hides the button, as there is nothing to
    // reset.
    const auto show = [](QLabel* text, QPushButton* reset, const std::optional<QUrl>& folder, const QString& fallback) {
        text->setText(folder ? folder->toLocalFile() : fallback);
        setTextColor(text, folder ? Palette::primary() : Palette::secondary());
        reset->setVisible(folder.has_value());
    };
    const bool sub = project.filesInSubfolders();
    show(m_snapshots, m_snapshotsDefault, project.snapshotsFolderOverride(),
         sub ? QStringLiteral("Snapshots folder beside the show file") : QStringLiteral("Beside each recording"));
    show(m_reports, m_reportsDefault, project.reportsFolderOverride(),
         sub ? QStringLiteral("Reports folder beside the show file") : QStringLiteral("Settings > Reports folder"));
}

void ShowSettingsTab::refreshChat()
{
    if (!m_managers.project)
        return;
    const ProjectManager& project = *m_managers.project;
    for (auto [box, on] : {std::pair{m_chat, project.chatEnabled()}, std::pair{m_chatStore, project.chatStoreEnabled()},
                           std::pair{m_relay, project.stageMessagesToMobile()}}) {
        // The handlers on these boxes write to the project and mark it changed, so a refresh must
        // not trigger them.
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
    // With chat off the storage box is greyed out but keeps its tick, so the stored choice is
    // still there when chat is turned on again.
    m_chatStore->setEnabled(project.chatEnabled());
}

void ShowSettingsTab::refreshLogo()
{
    const std::optional<QByteArray> data = m_managers.project ? m_managers.project->showLogoData() : std::nullopt;
    QImage image;
    // HEIC and other bytes the image readers do not know stay stored as they
    // are; the preview then says "No logo".
    if (data && image.loadFromData(*data) && !image.isNull()) {
        // The picture keeps its proportions inside 72 by 44: one of 1440 by 720 becomes 72 by 36,
        // as the width is the tighter limit.
        m_logo->setPixmap(QPixmap::fromImage(image.scaled(72, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } else {
        m_logo->setPixmap(QPixmap());
        m_logo->setText(QStringLiteral("No logo"));
    }
    // Depends on stored data, not on a readable preview, so a logo shown as "No logo" can still be
    // removed.
    m_removeLogo->setVisible(data.has_value());
}

// Reads the chosen file on a worker and stores it when the read ends. m_logoReading holds the
// number of the awaited choice, and 0 means none is awaited. If choice 1 is still being read when
// choice 2 is made, the end of read 1 finds 2 there and changes nothing. A Save that is waiting
// then waits for choice 2.
void ShowSettingsTab::chooseLogo(const QString& path)
{
    m_logoMessage->hide();
    const quint64 choice = ++m_logoChoices;
    m_logoReading = choice;
    auto* watcher = new QFutureWatcher<Expected<QByteArray>>(this);
    connect(watcher, &QFutureWatcher<Expected<QByteArray>>::finished, this, [this, watcher, choice] {
        watcher->deleteLater();
        // An older choice's read that lands after a newer one was made
        // changes nothing: the newest choice wins.
        if (choice != m_logoReading)
            return;
        // Cleared before anything else is done with the result, so a Save pressed from here on
        // runs directly instead of waiting for a read that is over.
        m_logoReading = 0;
        const Expected<QByteArray> read = watcher->result();
        // A failed read shows its message and leaves the stored logo as it was. A successful one
        // goes to the project first and is then offered to the cloud.
        if (!read) {
            m_logoMessage->setText(read.error().message);
            m_logoMessage->show();
        } else if (m_managers.project) {
            m_managers.project->setShowLogoData(read.value());
            m_managers.project->setIsDirty(true);
            cloudLogo(read.value());
        }
        // Sent before the waiting save runs. That save is taken out of its slot before it is
        // called, so it cannot run a second time.
        emit logoReadFinished();
        // A Save pressed meanwhile runs now (without the logo when it was
        // refused, which the message says).
        if (const std::function<void()> save = std::exchange(m_saveAfterLogo, {}))
            save();
    });
    // The reader is copied so the worker does not go back to the tab, which may close during the
    // read. A function supplied through readLogo must therefore be fit to run off the main thread.
    std::function<Expected<QByteArray>(const QString&)> reader = m_managers.readLogo;
    if (!reader)
        reader = [](const QString& file) { return ShowLogoFile::read(file); };
    // Reads are queued by the file's folder, and the watcher is connected before it gets the
    // future, so a quick read is not missed.
    watcher->setFuture(FolderQueues::future(FolderQueues::folderOf(path), [reader, path] { return reader(path); }));
}

// Takes effect at once, like choosing a logo. With m_logoReading back at 0, a read that ends later
// no longer matches, so it neither brings the logo back nor emits logoReadFinished.
void ShowSettingsTab::removeLogo()
{
    if (!m_managers.project)
        return;
    // Removing is the newest choice: a read still on its way is dropped.
    m_logoReading = 0;
    m_managers.project->setShowLogoData(std::nullopt);
    m_managers.project->setIsDirty(true);
    cloudLogo(std::nullopt);
    // A Save that waited for the dropped read runs now, without a logo.
    if (const std::function<void()> save = std::exchange(m_saveAfterLogo, {}))
        save();
}

// Passes a logo change on to the cloud: bytes are uploaded and nullopt clears the logo there.
// Nothing is sent unless a client exists, cloud notes are on for this project and its code is
// usable. The caller does not wait for the result, so the project's own logo stands whatever the
// cloud answers.
void ShowSettingsTab::cloudLogo(const std::optional<QByteArray>& bytes)
{
    const ProjectManager* project = m_managers.project;
    if (!project || !m_managers.cloud || !project->liveNotesCloudEnabled())
        return;
    const QString code = project->liveNotesCloudCode().value_or(QString());
    if (code.isEmpty() || !NotesCloudTokenStore::isUsableCode(code))
        return;
    const QPointer<NotesCloudClient> cloud = m_managers.cloud;
    // The task holds its own copies of the code and bytes, so it does not depend on the tab
    // staying open. The client is tested again inside because it may have gone by the time the
    // task starts.
    spawnOnMain([cloud, code, bytes]() -> QCoro::Task<void> {
        if (!cloud)
            co_return;
        if (bytes)
            co_await cloud->uploadLogo(code, *bytes);
        else
            co_await cloud->clearLogo(code);
    });
}

}  // namespace corvallet
