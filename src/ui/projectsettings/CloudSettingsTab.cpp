/*
 * Builds the form for a project's cloud connection and keeps it in step with the project, the
 * cloud client and the account. User actions write to the project or the client, whose change
 * signals lead back to refresh, which sets the widgets from the current values. Whether the cloud
 * counts as on is decided by cloudOn, which switches between the create button and the sections
 * for sharing, reconnecting and the backup host. Any of the three managers may be null, so code
 * that uses one tests it first. The static functions hold the link, status and code rules and need
 * no widget.
 */
#include "ui/projectsettings/CloudSettingsTab.h"

#include "account/AccountManager.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cloudnotes/NotesCloudTokenStore.h"
#include "cloudnotes/ReportModePushQueue.h"
#include "platform/qr/QRCode.h"
#include "ui/kit/SheetPresenter.h"
#include "project/ProjectManager.h"
#include "shared-client/CloudService.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SettingsTabLook.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace corvallet {

using namespace SettingsTabLook;

namespace {

// Turns an empty label into a dot: a radius of half the side rounds the square. The halving is in
// whole pixels, so size 8 gets a radius of 4 and size 7 a radius of 3. HexArgb keeps the colour's
// alpha in the style sheet.
void setDot(QLabel* dot, const QColor& color, int size)
{
    dot->setFixedSize(size, size);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(color.name(QColor::HexArgb)).arg(size / 2));
}

QPushButton* iconButton(const QString& symbol, const QString& text, QWidget* parent)
{
    return new QPushButton(SymbolIcon::icon(symbol, Palette::primary()), text, parent);
}

// Percent-encoding yields ASCII only, so the Latin-1 conversion loses nothing. A slash in a code
// becomes %2F and a space %20, so neither can break up the link's path.
QString encodedCode(const QString& code) { return QString::fromLatin1(QUrl::toPercentEncoding(code)); }

QPixmap qrPixmap(const QString& text, int side)
{
    const std::optional<QImage> image = QRCode::makeQRImage(text, side);
    // If no image can be made the result is a null pixmap, which leaves the label blank instead of
    // showing an older code.
    return image ? QPixmap::fromImage(*image) : QPixmap();
}

QString reportExplanation(ReportMode mode)
{
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added mode. A value outside the enum falls through to the empty text below.
    switch (mode) {
    case ReportMode::autoSend: return QStringLiteral("The report emails to the whole team as soon as the recording finishes.");
    case ReportMode::storeDraft: return QStringLiteral("A draft is saved online for an owner or stage manager to review and send.");
    case ReportMode::storeDraftNotify:
        return QStringLiteral("A draft is saved and the stage manager is emailed to add notes and send it.");
    }
    return {};
}

}  // namespace

QString CloudSettingsTab::joinLink(const QString& code) { return QStringLiteral("corvallet://join/") + encodedCode(code); }

// Without a code the result is an empty string, not a link that lacks its last part.
QString CloudSettingsTab::liveNotesURL(const QUrl& base, const std::optional<QString>& code)
{
    if (!code || code->isEmpty())
        return {};
    // All trailing slashes are removed, since the path appended below brings its own: a base
    // ending in two slashes loses both, and one without any stays unchanged.
    QString root = base.toString();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root + QStringLiteral("/livenotes/") + encodedCode(*code);
}

QString CloudSettingsTab::statusText(bool cloudOn, bool online)
{
    if (!cloudOn)
        return QStringLiteral("Cloud off");
    return online ? QStringLiteral("Cloud on \u00b7 online") : QStringLiteral("Cloud on \u00b7 offline");
}

QString CloudSettingsTab::backupStatusText(bool conflict, bool tookOver, bool standby)
{
    // The order of the tests is the order of precedence, because more than one flag can be set.
    // With both conflict and standby true, the text names the other computer and not the plain
    // standby.
    if (conflict)
        return QStringLiteral("Another computer is hosting, standing by");
    if (tookOver)
        return QStringLiteral("Backup took over, now hosting");
    if (standby)
        return QStringLiteral("Backup, standing by");
    return QStringLiteral("Primary host, publishing live");
}

// Returns the trimmed, upper-case code, or nothing if it can't be used. The reason is written only
// for a code that fails the check; blank input leaves it untouched, so the caller can tell an
// empty field from a wrong code. The pointer may be null.
std::optional<QString> CloudSettingsTab::reconnectCode(const QString& typed, QString* why)
{
    qsizetype begin = 0;
    qsizetype end = typed.size();
    // Only spaces and tabs at the two ends are dropped; one in the middle stays and is left for
    // isUsableCode to judge. Typing " ab12 " gives "AB12". For input made only of blanks, begin
    // runs up to end and the code is empty.
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(typed[begin]))
        ++begin;
    while (end > begin && blank(typed[end - 1]))
        --end;
    const QString code = typed.mid(begin, end - begin).toUpper();
    if (code.isEmpty())
        return std::nullopt;
    if (!NotesCloudTokenStore::isUsableCode(code)) {
        if (why)
            *why = QStringLiteral("\u201c%1\u201d is not a show code. Codes are letters and digits only.").arg(code);
        return std::nullopt;
    }
    return code;
}

CloudSettingsTab::CloudSettingsTab(const ProjectSettingsSheet::Managers& managers, QWidget* parent)
    : QWidget(parent)
    , m_managers(managers)
{
    setObjectName(QStringLiteral("cloudSettingsTab"));
    QVBoxLayout* column = tabColumn(this);

    QVBoxLayout* project = section(column);
    project->addWidget(sectionHeader(QStringLiteral("Cloud project"), this));
    QHBoxLayout* codeRow = labelledRow(project, QStringLiteral("Show Code"), this);
    m_code = new PlainLabel(this);
    m_code->setObjectName(QStringLiteral("cloudShowCode"));
    m_code->setFont(Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Title3), Typography::Weight::Bold));
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_copy = iconButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), this);
    m_copyLink = iconButton(QStringLiteral("link"), QStringLiteral("Copy link"), this);
    m_copyLink->setToolTip(QStringLiteral("A link that opens Corvallet on another computer and joins this show"));
    m_create = iconButton(QStringLiteral("icloud.and.arrow.up"), QStringLiteral("Create cloud project"), this);
    m_create->setObjectName(QStringLiteral("createCloudProject"));
    m_signInHint = caption(QStringLiteral("Sign in (Settings \u2192 Account) first"), this);
    m_signInHint->setWordWrap(false);
    // The casts give the braced list a single element type; without them a list of different
    // widget pointers can't be deduced.
    for (QWidget* widget : {static_cast<QWidget*>(m_code), static_cast<QWidget*>(m_copy),
                            static_cast<QWidget*>(m_copyLink), static_cast<QWidget*>(m_create),
                            static_cast<QWidget*>(m_signInHint)})
        codeRow->addWidget(widget);
    finishRow(codeRow);
    connect(m_copy, &QPushButton::clicked, this, &CloudSettingsTab::copyCode);
    connect(m_copyLink, &QPushButton::clicked, this, &CloudSettingsTab::copyLink);
    connect(m_create, &QPushButton::clicked, this, &CloudSettingsTab::createCloudProject);

    // This row has its own container because it follows the enabled flag alone, while the sections
    // further down also need a code. A project that is enabled but has no code can therefore still
    // get one here.
    m_manage = new QWidget(this);
    auto* manageColumn = new QVBoxLayout(m_manage);
    manageColumn->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout* manageRow = labelledRow(manageColumn, QStringLiteral("Manage"), m_manage);
    QPushButton* renew = iconButton(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("New code"), m_manage);
    renew->setObjectName(QStringLiteral("newCloudCode"));
    QPushButton* disable = iconButton(QStringLiteral("xmark.circle"), QStringLiteral("Disable"), m_manage);
    disable->setObjectName(QStringLiteral("disableCloud"));
    manageRow->addWidget(renew);
    manageRow->addWidget(disable);
    finishRow(manageRow);
    project->addWidget(m_manage);
    connect(renew, &QPushButton::clicked, this, &CloudSettingsTab::newCode);
    connect(disable, &QPushButton::clicked, this, &CloudSettingsTab::disableCloud);

    QHBoxLayout* ownerRow = labelledRow(project, QStringLiteral("Owner"), this);
    m_owner = new PlainLabel(this);
    m_owner->setFont(Typography::font(Typography::TextStyle::Callout));
    ownerRow->addWidget(m_owner);
    finishRow(ownerRow);
    QHBoxLayout* statusRow = labelledRow(project, QStringLiteral("Cloud Status"), this);
    m_statusDot = new PlainLabel(this);
    m_status = new PlainLabel(this);
    m_status->setObjectName(QStringLiteral("cloudStatus"));
    m_status->setFont(Typography::font(Typography::TextStyle::Callout));
    setTextColor(m_status, Palette::secondary());
    statusRow->addWidget(m_statusDot);
    statusRow->addSpacing(6 - rowSpacing);
    statusRow->addWidget(m_status);
    finishRow(statusRow);
    QHBoxLayout* snapshotsRow = labelledRow(project, QStringLiteral("Snapshots"), this);
    m_snapshots = new QCheckBox(QStringLiteral("Upload note snapshots to the cloud"), this);
    m_snapshots->setObjectName(QStringLiteral("cloudSnapshots"));
    snapshotsRow->addWidget(m_snapshots);
    finishRow(snapshotsRow);
    m_snapshotsNote = caption(QString(), this);
    project->addWidget(m_snapshotsNote);
    // The comparison comes first, so a toggle that matches the project's value doesn't mark the
    // project as changed.
    connect(m_snapshots, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_managers.project || m_managers.project->liveNotesCloudSnapshots() == on)
            return;
        m_managers.project->setLiveNotesCloudSnapshots(on);
        m_managers.project->setIsDirty(true);
    });

    QHBoxLayout* reportRow = labelledRow(project, QStringLiteral("Report"), this);
    m_report = new QComboBox(this);
    m_report->setObjectName(QStringLiteral("cloudReportMode"));
    // Each entry carries its enum value as item data. The handler and refresh look entries up by
    // that value, so the order and the wording of the entries can change freely.
    m_report->addItem(QStringLiteral("Send report automatically"), int(ReportMode::autoSend));
    m_report->addItem(QStringLiteral("Store a draft report in the cloud"), int(ReportMode::storeDraft));
    m_report->addItem(QStringLiteral("Store a draft and notify the stage manager"), int(ReportMode::storeDraftNotify));
    reportRow->addWidget(m_report);
    finishRow(reportRow);
    m_reportNote = caption(QString(), this);
    project->addWidget(m_reportNote);
    // The trigger and its caption sit in one widget, so refresh can hide both when the mode isn't
    // autoSend.
    m_triggerRow = new QWidget(this);
    auto* triggerColumn = new QVBoxLayout(m_triggerRow);
    triggerColumn->setContentsMargins(0, 0, 0, 0);
    triggerColumn->setSpacing(sectionItemSpacing);
    QHBoxLayout* triggerRow = labelledRow(triggerColumn, QStringLiteral("Send when"), m_triggerRow);
    m_trigger = new QComboBox(m_triggerRow);
    m_trigger->setObjectName(QStringLiteral("cloudReportTrigger"));
    m_trigger->addItem(QStringLiteral("After every recording"), int(AutoSendTrigger::everyRecording));
    m_trigger->addItem(QStringLiteral("Once per day (the day's last recording)"), int(AutoSendTrigger::oncePerDayLast));
    m_trigger->addItem(QStringLiteral("Only a completed show (reaches its end cue)"), int(AutoSendTrigger::completedShow));
    triggerRow->addWidget(m_trigger);
    finishRow(triggerRow);
    triggerColumn->addWidget(caption(QStringLiteral("Auto-send fires on remote stops. Stopping with the Stop button in the "
                                                    "app always offers the review dialog."),
                                     m_triggerRow));
    project->addWidget(m_triggerRow);
    // The activated signal comes only from the user's choice, unlike currentIndexChanged, so the
    // setCurrentIndex calls in refresh don't end up here.
    connect(m_report, &QComboBox::activated, this, [this](int index) {
        if (!m_managers.project)
            return;
        const auto mode = static_cast<ReportMode>(m_report->itemData(index).toInt());
        // The project must hold the new mode before the push is queued, because the push reads the
        // mode from the project and not from this handler.
        m_managers.project->setReportMode(mode);
        m_managers.project->setIsDirty(true);
        pushReportMode(std::nullopt);
        refresh();
    });
    connect(m_trigger, &QComboBox::activated, this, [this](int index) {
        if (!m_managers.project)
            return;
        const auto trigger = static_cast<AutoSendTrigger>(m_trigger->itemData(index).toInt());
        m_managers.project->setAutoSendTrigger(trigger);
        m_managers.project->setIsDirty(true);
        // The trigger is sent only when it was the thing chosen; the handler for the mode passes
        // nullopt instead.
        pushReportMode(rawValue(trigger));
    });
    project->addWidget(caption(QStringLiteral("The show code ties this production's session recordings together and "
                                              "lets your team join from any device. Add team members and set their "
                                              "rights in the Members tab."),
                               this));

    // The sections shown only while the cloud is on.
    m_onlyWhenOn = new QWidget(this);
    m_onlyWhenOn->setObjectName(QStringLiteral("cloudOnSections"));
    auto* onColumn = new QVBoxLayout(m_onlyWhenOn);
    onColumn->setContentsMargins(0, 0, 0, 0);
    onColumn->setSpacing(sectionSpacing);
    onColumn->addWidget(divider(m_onlyWhenOn));
    QVBoxLayout* share = section(onColumn);
    share->addWidget(sectionHeader(QStringLiteral("Share"), m_onlyWhenOn));
    auto* shareRow = new QHBoxLayout;
    shareRow->setSpacing(16);
    QHBoxLayout* urlRow = labelledRow(share, QStringLiteral("URL"), m_onlyWhenOn);
    m_url = new PlainLabel(m_onlyWhenOn);
    m_url->setObjectName(QStringLiteral("liveNotesURL"));
    m_url->setFont(Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Caption)));
    QPushButton* copyURL = iconButton(QStringLiteral("link"), QStringLiteral("Copy"), m_onlyWhenOn);
    urlRow->addWidget(m_url);
    urlRow->addWidget(copyURL);
    urlRow->addStretch(1);
    // The label is read at the moment of the click, so the copied link is the one refresh set
    // last.
    connect(copyURL, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_url->text()); });
    auto* qrColumn = new QVBoxLayout;
    qrColumn->setSpacing(4);
    m_qr = new PlainLabel(m_onlyWhenOn);
    m_qr->setObjectName(QStringLiteral("liveNotesQR"));
    m_qr->setFixedSize(84, 84);
    QPushButton* showQR = new QPushButton(QStringLiteral("Show QR"), m_onlyWhenOn);
    showQR->setFlat(true);
    qrColumn->addWidget(m_qr, 0, Qt::AlignHCenter);
    qrColumn->addWidget(showQR, 0, Qt::AlignHCenter);
    urlRow->addLayout(qrColumn);
    share->addLayout(shareRow);
    share->addWidget(caption(QStringLiteral("Team members open this link and sign in; access is granted by the team "
                                            "list in the Members tab (no shared password)."),
                             m_onlyWhenOn));
    m_showQRButton = showQR;
    connect(showQR, &QPushButton::clicked, this, [this] { m_showQRSheet = true; });
    // The large code as a sheet over the settings sheet, shown while the
    // flag holds; Done, Escape or closing it clear the flag.
    m_qrSheet = new SheetPresenter(this, this);
    m_qrSheet->setTrackingName(QStringLiteral("sheet: Live Notes QR Code"));
    // The sheet takes its code and link from the labels when it is built and isn't connected to
    // later changes. The dialog belongs to the parent passed in, and the Done button only clears
    // the flag and leaves the closing to the presenter.
    m_qrSheet->bind(m_showQRSheet.binding(), [this](QWidget* parent) -> QDialog* {
        auto* sheet = new QDialog(parent);
        sheet->setObjectName(QStringLiteral("liveNotesQRSheet"));
        sheet->setFixedWidth(420);
        auto* stack = new QVBoxLayout(sheet);
        stack->setContentsMargins(28, 28, 28, 28);
        stack->setSpacing(16);
        auto* code = new PlainLabel(m_code->text(), sheet);
        code->setFont(Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Title2), Typography::Weight::Bold));
        auto* big = new PlainLabel(sheet);
        big->setObjectName(QStringLiteral("liveNotesLargeQR"));
        // The QR code is made again at 320 pixels from the link, since enlarging the 84 pixel
        // picture would blur its edges.
        big->setPixmap(qrPixmap(m_url->text(), 320));
        auto* url = caption(m_url->text(), sheet);
        url->setFont(Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Caption)));
        auto* done = new QPushButton(QStringLiteral("Done"), sheet);
        done->setDefault(true);
        connect(done, &QPushButton::clicked, this, [this] { m_showQRSheet = false; });
        for (QWidget* widget : {static_cast<QWidget*>(code), static_cast<QWidget*>(big), static_cast<QWidget*>(url),
                                static_cast<QWidget*>(done)})
            stack->addWidget(widget, 0, Qt::AlignHCenter);
        return sheet;
    });

    onColumn->addWidget(divider(m_onlyWhenOn));
    QVBoxLayout* restore = section(onColumn);
    restore->addWidget(sectionHeader(QStringLiteral("Reconnect to an existing show"), m_onlyWhenOn));
    auto* restoreRow = new QHBoxLayout;
    m_restore = new QLineEdit(m_onlyWhenOn);
    m_restore->setObjectName(QStringLiteral("reconnectCode"));
    m_restore->setPlaceholderText(QStringLiteral("Existing show code"));
    m_restore->setMaximumWidth(220);
    m_reconnect = new QPushButton(QStringLiteral("Reconnect"), m_onlyWhenOn);
    m_reconnect->setObjectName(QStringLiteral("reconnectButton"));
    // The field starts empty, so there is nothing to reconnect to until something is typed.
    m_reconnect->setEnabled(false);
    restoreRow->addWidget(m_restore);
    restoreRow->addWidget(m_reconnect);
    restoreRow->addStretch(1);
    restore->addLayout(restoreRow);
    m_reconnectWhy = caption(QString(), m_onlyWhenOn);
    setTextColor(m_reconnectWhy, Palette::orange());
    m_reconnectWhy->hide();
    restore->addWidget(m_reconnectWhy);
    restore->addWidget(caption(QStringLiteral("Made a new project but want the old show back? Enter that show's code to "
                                              "reconnect this project to its cloud team, notes history, and run-time "
                                              "history. Only works if you created that code originally."),
                               m_onlyWhenOn));
    // Any text that isn't blank enables the button; whether it is a usable code is checked only on
    // the click. Editing also hides the message about the previous attempt, which no longer fits
    // the text.
    connect(m_restore, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_reconnect->setEnabled(!text.trimmed().isEmpty());
        m_reconnectWhy->hide();
    });
    connect(m_reconnect, &QPushButton::clicked, this, &CloudSettingsTab::reconnect);

    onColumn->addWidget(divider(m_onlyWhenOn));
    QVBoxLayout* backup = section(onColumn);
    backup->addWidget(sectionHeader(QStringLiteral("Backup host"), m_onlyWhenOn));
    m_backup = new QCheckBox(QStringLiteral("Run this computer as a backup host"), m_onlyWhenOn);
    m_backup->setObjectName(QStringLiteral("backupHost"));
    backup->addWidget(m_backup);
    backup->addWidget(caption(QStringLiteral("Captures the show but doesn't publish to the cloud until the primary host "
                                             "stops responding, then it takes over automatically (once it's receiving "
                                             "timecode/cues)."),
                              m_onlyWhenOn));
    auto* backupRow = new QHBoxLayout;
    backupRow->setSpacing(rowSpacing);
    m_backupDot = new PlainLabel(m_onlyWhenOn);
    m_backupStatus = new PlainLabel(m_onlyWhenOn);
    m_backupStatus->setObjectName(QStringLiteral("backupHostStatus"));
    m_backupStatus->setFont(Typography::systemFont(11, Typography::Weight::Semibold));
    setTextColor(m_backupStatus, Palette::secondary());
    backupRow->addWidget(m_backupDot);
    backupRow->addWidget(m_backupStatus);
    backupRow->addStretch(1);
    backup->addLayout(backupRow);
    // A toggle that matches the client's role does nothing. Otherwise the flag is set before the
    // role is applied, and the redraw follows directly, without waiting for a signal from the
    // client.
    connect(m_backup, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_managers.cloud || m_managers.cloud->isBackupHost() == on)
            return;
        m_managers.cloud->setBackupHost(on);
        m_managers.cloud->applyHostRole();
        refresh();
    });
    column->addWidget(m_onlyWhenOn);

    // The signals are connected and the first refresh is run at the end, because refresh writes to
    // widgets of every section and they must all exist by then.
    if (ProjectManager* pm = m_managers.project) {
        // One loop can serve these signals because their member pointers have the same type; a
        // signal with other parameters needs its own connect.
        for (auto signal : {&ProjectManager::liveNotesCloudCodeChanged, &ProjectManager::liveNotesCloudEnabledChanged,
                            &ProjectManager::liveNotesCloudSnapshotsChanged, &ProjectManager::reportModeChanged,
                            &ProjectManager::autoSendTriggerChanged})
            connect(pm, signal, this, &CloudSettingsTab::refresh);
    }
    if (NotesCloudClient* cloud = m_managers.cloud) {
        connect(cloud, &NotesCloudClient::isOnlineChanged, this, &CloudSettingsTab::refresh);
        connect(cloud, &NotesCloudClient::hostStateChanged, this, &CloudSettingsTab::refresh);
    }
    if (AccountManager* account = m_managers.account) {
        connect(account, &AccountManager::isSignedInChanged, this, &CloudSettingsTab::refresh);
        connect(account, &AccountManager::userNameChanged, this, &CloudSettingsTab::refresh);
        connect(account, &AccountManager::userEmailChanged, this, &CloudSettingsTab::refresh);
    }
    refresh();
}

bool CloudSettingsTab::cloudOn() const
{
    // The order matters: the project pointer is tested before it is used, and the optional code is
    // tested before its text is read. An enabled project with an empty code counts as off.
    const ProjectManager* project = m_managers.project;
    return project && project->liveNotesCloudEnabled() && project->liveNotesCloudCode()
           && !project->liveNotesCloudCode()->isEmpty();
}

void CloudSettingsTab::refresh()
{
    // Without a project there is nothing to show, and the widgets keep what they had.
    const ProjectManager* project = m_managers.project;
    if (!project)
        return;
    const bool on = cloudOn();
    const bool enabled = project->liveNotesCloudEnabled();
    const bool signedIn = m_managers.account && m_managers.account->isSignedIn();
    m_code->setText(project->liveNotesCloudCode().value_or(QString()));
    m_code->setVisible(on);
    m_copy->setVisible(on);
    m_copyLink->setVisible(on);
    // While the cloud is off the create button stays visible even if nobody is signed in; it is
    // then disabled, and the hint beside it gives the reason.
    m_create->setVisible(!on);
    m_create->setEnabled(signedIn);
    m_signInHint->setVisible(!on && !signedIn);
    m_manage->setVisible(enabled);

    QString owner;
    if (enabled && m_managers.account) {
        const std::optional<QString> name = m_managers.account->userName();
        // The e-mail address stands in only when there is no name at all. With no text from
        // either, or with the cloud disabled, the row shows a dash in the secondary colour.
        owner = name ? *name : m_managers.account->userEmail().value_or(QString());
    }
    m_owner->setText(owner.isEmpty() ? QStringLiteral("\u2014") : owner);
    setTextColor(m_owner, owner.isEmpty() ? Palette::secondary() : Palette::primary());

    const bool online = m_managers.cloud && m_managers.cloud->isOnline();
    m_status->setText(statusText(on, online));
    // Grey means the cloud is off, green on and online, blue on but offline. A missing cloud
    // client counts as offline.
    setDot(m_statusDot, !on ? Palette::secondary() : online ? Palette::green() : Palette::accentBlue(), 8);

    {
        // Calling setChecked emits toggled just as a click does, so the signal is blocked to keep
        // a redraw out of the handler that writes to the project.
        const QSignalBlocker block(m_snapshots);
        m_snapshots->setChecked(project->liveNotesCloudSnapshots());
    }
    m_snapshots->setEnabled(enabled);
    m_snapshotsNote->setText(
        project->liveNotesCloudSnapshots()
            ? QStringLiteral("Each note's camera frame is uploaded so the team can see (and draw on) it. Images are "
                             "stored securely and only shared with people you add to the show, but no online storage "
                             "can be guaranteed against leaks. Turn this off to keep snapshots off the cloud entirely "
                             "(on-device LAN Live Notes is unaffected).")
            : QStringLiteral("Snapshots are kept OFF the cloud, notes sync as text only and web clients show no "
                             "images. On-device LAN Live Notes still captures snapshots locally."));

    // For a value without an entry findData returns -1, which leaves the box without a selection
    // instead of showing a wrong one.
    m_report->setCurrentIndex(m_report->findData(int(project->reportMode())));
    m_report->setEnabled(enabled);
    m_reportNote->setText(reportExplanation(project->reportMode()));
    m_trigger->setCurrentIndex(m_trigger->findData(int(project->autoSendTrigger())));
    m_trigger->setEnabled(enabled);
    m_triggerRow->setVisible(project->reportMode() == ReportMode::autoSend);

    m_onlyWhenOn->setVisible(on);
    // The link depends on cloudOn and not merely on a stored code, so switching the cloud off
    // empties the link and the QR picture.
    const QString url = on ? liveNotesURL(CorvalletKit::CloudService::baseURL(), project->liveNotesCloudCode()) : QString();
    m_url->setText(url);
    // Refresh runs on many signals that don't touch the link, so the QR picture is made again only
    // when the link differs from the one drawn last. Code that changes the picture elsewhere must
    // keep m_qrText in step.
    if (url != m_qrText) {
        m_qrText = url;
        m_qr->setPixmap(url.isEmpty() ? QPixmap() : qrPixmap(url, 84));
    }
    if (m_managers.cloud) {
        const NotesCloudClient& cloud = *m_managers.cloud;
        const QSignalBlocker block(m_backup);
        m_backup->setChecked(cloud.isBackupHost());
        const bool standby = cloud.hostMode() == NotesCloudClient::HostMode::standby;
        m_backupStatus->setText(backupStatusText(cloud.hostConflict(), cloud.hostTookOver(), standby));
        setDot(m_backupDot, standby ? Palette::orange() : Palette::green(), 7);
    }
}

// Queues the project's report mode for the service, together with the trigger if one is given.
// Nothing is queued without a cloud client or a show code, because the push is submitted under
// that code.
void CloudSettingsTab::pushReportMode(const std::optional<QString>& trigger)
{
    const ProjectManager* project = m_managers.project;
    if (!project || !m_managers.cloud)
        return;
    const QString code = project->liveNotesCloudCode().value_or(QString());
    if (code.isEmpty())
        return;
    // The mode in force when the push starts; pushes run in order, the last
    // one asked is the one the service keeps.
    const QPointer<ProjectManager> source = m_managers.project;
    // The code is read now, but the mode only when the function runs. If the user picks storeDraft
    // and then autoSend before the first push starts, that push already sends autoSend. The
    // project may be gone by then; the QPointer notices this and the function gives an empty
    // string.
    ReportModePushQueue::of(*m_managers.cloud)
        .submit(code, [source] { return source ? rawValue(source->reportMode()) : QString(); }, trigger);
}

void CloudSettingsTab::createCloudProject()
{
    // Signing in isn't tested here: refresh keeps the button disabled until the account reports a
    // signed-in user.
    if (m_managers.project)
        m_managers.project->enableCloudLiveNotes();
}

void CloudSettingsTab::newCode()
{
    if (!m_managers.project)
        return;
    const QString code = NotesCloudClient::newShowCode();
    // The project and the client must end up with the same code: the links and the QR picture are
    // built from the project's, while the client is switched to it below. Links already handed out
    // keep the old code.
    m_managers.project->setLiveNotesCloudCode(code);
    if (m_managers.cloud)
        m_managers.cloud->activateSessionCode(code);
    m_managers.project->setIsDirty(true);
}

void CloudSettingsTab::disableCloud()
{
    if (!m_managers.project)
        return;
    // Only the enabled flag is cleared here, not the code. That flag alone is enough to make
    // cloudOn false, which hides the code and the sections that depend on it.
    m_managers.project->setLiveNotesCloudEnabled(false);
    if (m_managers.cloud) {
        // The client leaves while it is still enabled, and is switched off afterwards.
        m_managers.cloud->leave();
        m_managers.cloud->setEnabled(false);
    }
    m_managers.project->setIsDirty(true);
}

void CloudSettingsTab::reconnect()
{
    QString why;
    // A rejected code stays in the field so that it can be corrected. For blank input the reason
    // is empty, and the message line is hidden instead of showing an empty row.
    const std::optional<QString> code = reconnectCode(m_restore->text(), &why);
    if (!code) {
        m_reconnectWhy->setText(why);
        m_reconnectWhy->setVisible(!why.isEmpty());
        return;
    }
    if (!m_managers.project)
        return;
    // From here on the steps match those of newCode, with the typed code in place of a fresh one.
    // The project takes the code at once; nothing here waits for an answer from the service.
    m_managers.project->setLiveNotesCloudCode(*code);
    if (m_managers.cloud)
        m_managers.cloud->activateSessionCode(*code);
    m_managers.project->setIsDirty(true);
    m_restore->clear();
    // Clearing the field in code doesn't emit textEdited, so the handler that normally sets the
    // button's state isn't run and the button must be disabled here.
    m_reconnect->setEnabled(false);
}

void CloudSettingsTab::copyCode()
{
    // Without a stored code the clipboard keeps its present content.
    if (m_managers.project && m_managers.project->liveNotesCloudCode())
        QGuiApplication::clipboard()->setText(*m_managers.project->liveNotesCloudCode());
}

void CloudSettingsTab::copyLink()
{
    // This copies the link with the application's own scheme, which carries the code for joining
    // from another computer. The web link for the team is a different one, copied by the button in
    // the Share section.
    if (m_managers.project && m_managers.project->liveNotesCloudCode())
        QGuiApplication::clipboard()->setText(joinLink(*m_managers.project->liveNotesCloudCode()));
}

}  // namespace corvallet
