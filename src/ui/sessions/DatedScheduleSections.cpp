/*
 * Shows the runner's dated sessions as an editable list in start order and moves that list to and
 * from CSV files. Data goes round in one direction: a row's widget calls editSession(), which
 * changes a copy of the runner's schedule and hands it back through editSchedule(); refresh(), run
 * on scheduleChanged, then writes the schedule into the rows. Rows are tied to sessions by id
 * alone, so an edit looks its session up afresh. File panels, file work and alerts answer through
 * callbacks, and a finished import or export ends with fileWorkFinished.
 */
#include "ui/sessions/DatedScheduleSections.h"

#include "appstate/AppState.h"
#include "foundation/DialogTracker.h"
#include "foundation/UserDefaults.h"
#include "project/ScheduleCSV.h"
#include "project/ScheduledRecordingManager.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/sessions/HourMinutePicker.h"
#include "ui/sessions/ScheduleFileWork.h"
#include "ui/sessions/ScheduleRules.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Serves both as the alert's title and as part of the label given to DialogTracker. The destructor
// rebuilds that label, so both places must use this constant for the closing to match the opening.
const QString kImportAlertTitle = QStringLiteral("CSV Import");

QPushButton* datedSmallButton(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    // An empty symbol gives a button without an icon, as Clear All uses it.
    if (!symbol.isEmpty())
        button->setIcon(SymbolIcon::icon(symbol, Palette::primary()));
    button->setFont(Typography::font(Typography::TextStyle::Callout));
    return button;
}

// Sets a field's text unless the operator is typing in it.
void datedShowText(QLineEdit* field, const QString& text)
{
    // Each keystroke edits the schedule and so leads to a refresh; writing the field then would
    // move the cursor under the operator's hands. The comparison spares an unchanged field the
    // same reset. setText() does not emit textEdited, so showing a value never counts as an edit.
    if (!field->hasFocus() && field->text() != text)
        field->setText(text);
}

QStringList datedPresetNames(const AppState& state)
{
    QStringList names;
    for (const OverlayLayoutPreset& preset : state.overlayLayoutLibrary().presets)
        names.append(preset.name);
    return names;
}

}  // namespace

// The runner, the application state and the project check are kept by reference and must outlive
// this widget.
DatedScheduleSections::DatedScheduleSections(ScheduledRecordingManager& runner, AppState& appState, UserDefaults& defaults,
                                             ScheduleProjectCheck& projects, QWidget* parent)
    : QWidget(parent), m_runner(runner), m_appState(appState), m_defaults(defaults), m_projects(projects)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_header = new PlainLabel(this);
    m_header->setObjectName(QStringLiteral("seasonHeader"));
    m_header->setFont(Typography::font(Typography::TextStyle::Headline));
    column->addWidget(m_header);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    m_import = datedSmallButton(QStringLiteral("Import CSV\u2026"), QStringLiteral("square.and.arrow.down"), this);
    m_export = datedSmallButton(QStringLiteral("Export CSV\u2026"), QStringLiteral("square.and.arrow.up"), this);
    m_add = datedSmallButton(QStringLiteral("Add Session"), QStringLiteral("plus.circle"), this);
    m_clearAll = datedSmallButton(QStringLiteral("Clear All"), QString(), this);
    m_clearAll->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::red().name()));
    bar->addWidget(m_import);
    bar->addWidget(m_export);
    bar->addStretch(1);
    bar->addWidget(m_add);
    bar->addWidget(m_clearAll);
    column->addLayout(bar);
    auto* footer = new PlainLabel(
        QStringLiteral("CSV columns: date,start,stop,show,type,number,layout,project. \u201Ctype\u201D takes your own names "
                       "(Sitzprobe, Piano Dress\u2026) as well as the four built-ins; a blank \u201Cnumber\u201D is filled in "
                       "for you. Dates read day-first (04/08/2026 = 4 August). Import replaces the current list."),
        this);
    footer->setWordWrap(true);
    footer->setFont(Typography::font(Typography::TextStyle::Caption));
    PreferenceWidgets::setTextColor(footer, Palette::secondary());
    column->addWidget(footer);

    m_listSection = new QWidget(this);
    m_list = new QVBoxLayout(m_listSection);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(4);
    column->addWidget(m_listSection);

    connect(m_import, &QPushButton::clicked, this, &DatedScheduleSections::importCSV);
    connect(m_export, &QPushButton::clicked, this, &DatedScheduleSections::exportCSV);
    connect(m_add, &QPushButton::clicked, this, &DatedScheduleSections::addSession);
    connect(m_clearAll, &QPushButton::clicked, this, &DatedScheduleSections::clearAll);

    // These three signals cover what refresh() reads: the sessions, the preset names offered in
    // the layout menus, and the answers about missing project files. A new source of row content
    // needs its own watch here, or the rows would go stale.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&m_runner, &ScheduledRecordingManager::scheduleChanged);
    m_refresh->watch(&m_appState, &AppState::overlayLayoutLibraryChanged);
    m_refresh->watch(&m_projects, &ScheduleProjectCheck::answersChanged);
    // Fills the list at once, without waiting for a first change signal.
    refresh();
}

DatedScheduleSections::~DatedScheduleSections()
{
    // The import alert's callback does nothing once this widget is gone, so an alert still open at
    // that moment is reported closed here. The flag is false when the callback has already done
    // it.
    if (m_showWarnings)
        DialogTracker::shared().closed(QStringLiteral("alert: ") + kImportAlertTitle);
}

// Sorts a copy, in the system's time zone; the order stored in the runner stays as it is.
QList<ScheduledSession> DatedScheduleSections::sortedSessions() const
{
    QList<ScheduledSession> sessions = m_runner.schedule().sessions;
    ScheduledSession::sortByStart(sessions, QTimeZone::systemTimeZone());
    return sessions;
}

// Starts from the runner's current schedule so that its other settings survive; just the session
// list is replaced.
void DatedScheduleSections::commitSessions(QList<ScheduledSession> sessions)
{
    RecordingSchedule schedule = m_runner.schedule();
    schedule.sessions = std::move(sessions);
    m_runner.editSchedule(schedule);
}

// Runs the change on a copy, before returning, and commits it at once. Callers may therefore pass
// a lambda that writes to their local variables. An id that is no longer in the schedule, such as
// that of a session removed while a file panel was open, changes nothing and commits nothing.
void DatedScheduleSections::editSession(const QUuid& id, const std::function<void(ScheduledSession&)>& change)
{
    RecordingSchedule schedule = m_runner.schedule();
    for (ScheduledSession& session : schedule.sessions) {
        if (session.id == id) {
            change(session);
            m_runner.editSchedule(schedule);
            return;
        }
    }
}

// Unlike editSession(), this commits even when no session has the id; the list is then handed back
// unchanged.
void DatedScheduleSections::removeSession(const QUuid& id)
{
    QList<ScheduledSession> sessions = m_runner.schedule().sessions;
    sessions.removeIf([&id](const ScheduledSession& session) { return session.id == id; });
    commitSessions(std::move(sessions));
}

void DatedScheduleSections::addSession()
{
    QList<ScheduledSession> sessions = m_runner.schedule().sessions;
    ScheduledSession session;
    // Dated now, with the defaults of ScheduledSession for the rest. It is appended to the stored
    // list, but the row appears wherever its start puts it.
    session.date = QDateTime::currentDateTime();
    sessions.append(session);
    commitSessions(std::move(sessions));
}

void DatedScheduleSections::clearAll()
{
    commitSessions({});
}

void DatedScheduleSections::importCSV()
{
    FilePanels::OpenOptions options;
    options.title = QStringLiteral("Import Season");
    options.prompt = QStringLiteral("Import");
    options.allowedExtensions = {QStringLiteral("csv"), QStringLiteral("txt")};
    // The panel answers through a callback, by which time this widget may have been destroyed; the
    // QPointer is then null and the answer is dropped.
    QPointer<DatedScheduleSections> self(this);
    FilePanels::shared().beginOpenPanel(options, window(), [self](const FilePanels::OpenResult& result) {
        // A cancelled panel ends here, with no alert and no fileWorkFinished.
        if (!self || !result || result->isEmpty())
            return;
        DatedScheduleSections* sections = self;
        // Takes the first chosen file only. The preset names are those in the library at the time
        // of choosing, not when the panel was opened.
        importScheduleFile(result->first(), datedPresetNames(sections->m_appState), sections->m_defaults,
                           sections->m_handBack.way(), [sections](const ScheduleImportOutcome& outcome) {
                               // No import means the file could not be read: the list stays as it
                               // was and the reason goes into the alert.
                               if (!outcome.import) {
                                   sections->showAlert(kImportAlertTitle,
                                                   QStringLiteral("The file cannot be read: ") + outcome.failure);
                               } else {
                                   // The whole list is replaced, only when a session was read.
                                   if (!outcome.import->sessions.isEmpty())
                                       sections->commitSessions(outcome.import->sessions);
                                   // Shown for every file that could be read, also when it held no
                                   // session and the list was left alone.
                                   sections->showImportAlert(outcome.summary);
                               }
                               // Emitted after success and failure alike, once the schedule has
                               // been updated and the alert requested. It does not wait for the
                               // alert to be dismissed.
                               emit sections->fileWorkFinished();
                           });
    });
}

void DatedScheduleSections::exportCSV()
{
    // Covers direct calls; refresh() already disables the button for an empty list.
    if (m_runner.schedule().sessions.isEmpty())
        return;
    FilePanels::SaveOptions options;
    options.title = QStringLiteral("Export Season");
    options.suggestedName = QStringLiteral("corvallet-schedule.csv");
    options.allowedExtensions = {QStringLiteral("csv")};
    QPointer<DatedScheduleSections> self(this);
    FilePanels::shared().beginSavePanel(options, window(), [self](const FilePanels::SaveResult& path) {
        if (!self || !path)
            return;
        DatedScheduleSections* sections = self;
        // The text is made after a path has been chosen, so it holds the sessions of that moment,
        // in the order the rows show rather than the stored one.
        exportScheduleFile(*path, exportScheduleCSV(sections->sortedSessions()), sections->m_handBack.way(),
                           [sections](const std::optional<QString>& failure) {
                               // Success is silent. A failure is put into the title, with no
                               // further text below it.
                               if (failure)
                                   sections->showAlert(QStringLiteral("Export failed: ") + *failure, QString());
                               emit sections->fileWorkFinished();
                           });
    });
}

void DatedScheduleSections::showImportAlert(const QStringList& lines)
{
    m_importWarnings = lines;
    // Marks the tracker entry as open. Whichever comes first, the callback below or the
    // destructor, closes the entry, and clearing the flag in the callback keeps the destructor
    // from closing it a second time.
    m_showWarnings = true;
    const QString label = QStringLiteral("alert: ") + kImportAlertTitle;
    DialogTracker::shared().opened(label);
    AlertDialog::Spec spec;
    spec.style = AlertDialog::Style::informational;
    spec.messageText = kImportAlertTitle;
    spec.informativeText = scheduleImportMessage(lines);
    spec.buttons = {QStringLiteral("OK")};
    QPointer<DatedScheduleSections> self(this);
    AlertPresenter::shared().beginSheet(spec, window(), [self, label](const AlertDialog::Result&) {
        if (self && self->m_showWarnings) {
            self->m_showWarnings = false;
            DialogTracker::shared().closed(label);
        }
    });
}

void DatedScheduleSections::showAlert(const QString& title, const QString& message)
{
    // The callback captures this label by value and needs nothing of the widget, so the tracker
    // entry is closed even if the widget has gone by then. That is why no flag is kept here,
    // unlike in showImportAlert().
    const QString label = DialogTracker::alertDialogName(title);
    DialogTracker::shared().opened(label);
    AlertDialog::Spec spec;
    spec.messageText = title;
    spec.informativeText = message;
    spec.buttons = {QStringLiteral("OK")};
    AlertPresenter::shared().beginSheet(spec, window(),
                                        [label](const AlertDialog::Result&) { DialogTracker::shared().closed(label); });
}

// Follows the order of the last refresh, so a change not yet refreshed does not show here.
QList<DatedScheduleSections::SessionRow*> DatedScheduleSections::rows() const
{
    QList<SessionRow*> out;
    for (const QUuid& id : m_order)
        out.append(m_rows.value(id));
    return out;
}

// Brings header, buttons and rows in line with the schedule. Existing row widgets are reused,
// because rebuilding them would take the focus out of the field being typed in. Rows of vanished
// sessions go first, then each session in start order gets its row, its place and its values.
void DatedScheduleSections::refresh()
{
    const QList<ScheduledSession> sessions = sortedSessions();
    m_header->setText(seasonHeaderText(sessions.size()));
    m_export->setEnabled(!sessions.isEmpty());
    m_clearAll->setVisible(!sessions.isEmpty());
    m_listSection->setVisible(!sessions.isEmpty());

    // Rows are kept by session id and put in start order.
    QSet<QUuid> present;
    // The set answers whether a session still exists; the list keeps the order for rows().
    QList<QUuid> order;
    for (const ScheduledSession& session : sessions) {
        present.insert(session.id);
        order.append(session.id);
    }
    // Deleting stale rows before placing the others avoids needless moves. With A, B and C listed
    // and B removed, the layout is left with A at 0 and C at 1, which is already right. erase()
    // returns the next position, so the iterator is advanced by hand only for rows that stay.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!present.contains(it.key())) {
            delete it.value();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    const QStringList presets = datedPresetNames(m_appState);
    for (int i = 0; i < sessions.size(); ++i) {
        const ScheduledSession& session = sessions[i];
        SessionRow* row = m_rows.value(session.id);
        if (!row) {
            row = new SessionRow(*this, session.id, m_listSection);
            m_rows.insert(session.id, row);
        }
        // Places 0 to i-1 are final by now, so inserting at i does not disturb them. When A, B, C
        // becomes C, A, B, moving C from 2 to 0 is enough: A and B are then found at 1 and 2. A
        // new row is not in the layout yet, gives -1 and is inserted the same way.
        if (m_list->indexOf(row) != i) {
            m_list->removeWidget(row);
            m_list->insertWidget(i, row);
        }
        // The path is trimmed for the question only; the session keeps its text as entered. An
        // answer that changes later comes back through answersChanged and recolours the row in
        // another refresh.
        row->showSession(session, presets, m_projects.isMissing(trimSpacesAndTabs(session.projectPath)));
    }
    // Set last, when every id in it has a row in m_rows.
    m_order = order;
}

// ---- One session ----

DatedScheduleSections::SessionRow::SessionRow(DatedScheduleSections& sections, const QUuid& id, QWidget* parent)
    : QWidget(parent), m_sections(sections), m_id(id)
{
    // Lays out three lines, for the time, the description and the project, and connects their
    // widgets to edits. No session value is shown yet: showSession() fills the row right after
    // refresh() has created it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(6);

    auto* when = new QHBoxLayout;
    when->setSpacing(8);
    m_date = new QDateEdit(this);
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("ddd d MMM yyyy"));
    m_start = new HourMinutePicker(this);
    m_stop = new HourMinutePicker(this);
    auto* arrow = new PlainLabel(QStringLiteral("\u2192"), this);
    PreferenceWidgets::setTextColor(arrow, Palette::secondary());
    m_remove = new QPushButton(this);
    m_remove->setFlat(true);
    m_remove->setIcon(SymbolIcon::icon(QStringLiteral("minus.circle"), Palette::withOpacity(Palette::red(), 0.7)));
    m_remove->setToolTip(QStringLiteral("Remove this scheduled session"));
    when->addWidget(m_date);
    when->addWidget(m_start);
    when->addWidget(arrow);
    when->addWidget(m_stop);
    when->addStretch(1);
    when->addWidget(m_remove);
    column->addLayout(when);

    auto* what = new QHBoxLayout;
    what->setSpacing(8);
    m_showName = new QLineEdit(this);
    m_showName->setPlaceholderText(QStringLiteral("Show name"));
    m_showName->setMaximumWidth(180);
    m_type = new QComboBox(this);
    m_type->setMaximumWidth(140);
    m_customType = new QLineEdit(this);
    m_customType->setPlaceholderText(QStringLiteral("Custom type"));
    m_customType->setMaximumWidth(120);
    m_customType->setToolTip(QStringLiteral("Custom session name, used in the filename"));
    m_number = new QLineEdit(this);
    m_number->setPlaceholderText(QStringLiteral("No."));
    m_number->setMaximumWidth(48);
    m_number->setToolTip(QStringLiteral("Explicit session number. Blank = auto-increment."));
    m_layout = new QComboBox(this);
    m_layout->setMaximumWidth(170);
    what->addWidget(m_showName);
    what->addWidget(m_type);
    what->addWidget(m_customType);
    what->addWidget(m_number);
    what->addWidget(m_layout);
    what->addStretch(1);
    column->addLayout(what);

    auto* project = new QHBoxLayout;
    project->setSpacing(8);
    auto* icon = new PlainLabel(this);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("doc.badge.gearshape"), SymbolIcon::boxSizeForPointSize(12),
                                       Palette::secondary(), devicePixelRatioF()));
    m_projectLabel = new PlainLabel(this);
    m_projectLabel->setFont(Typography::monospacedFont(11));
    m_chooseProject = new QPushButton(QStringLiteral("Choose Project\u2026"), this);
    m_clearProject = new QPushButton(QStringLiteral("Clear"), this);
    project->addWidget(icon);
    project->addWidget(m_projectLabel, 1);
    project->addWidget(m_chooseProject);
    project->addWidget(m_clearProject);
    column->addLayout(project);

    DatedScheduleSections* owner = &m_sections;
    const QUuid key = m_id;
    // Captures the session's id rather than the session, because the runner's list is replaced
    // with every commit and a reference into it would not last.
    const auto edit = [owner, key](std::function<void(ScheduledSession&)> change) { owner->editSession(key, change); };
    connect(m_date, &QDateEdit::userDateChanged, this, [edit](QDate day) {
        // Replaces the day and keeps the local time of day stored with it: picking 6 August for a
        // session dated 4 August 09:15 gives 6 August 09:15. The start and stop times are separate
        // fields and are not touched.
        edit([day](ScheduledSession& s) { s.date = QDateTime(day, s.date.toLocalTime().time()); });
    });
    // Hour and minute are saved one at a time, so picking an hour leaves the stored minute alone.
    connect(m_start, &HourMinutePicker::hourPicked, this, [edit](int v) { edit([v](ScheduledSession& s) { s.startHour = v; }); });
    connect(m_start, &HourMinutePicker::minutePicked, this,
            [edit](int v) { edit([v](ScheduledSession& s) { s.startMinute = v; }); });
    connect(m_stop, &HourMinutePicker::hourPicked, this, [edit](int v) { edit([v](ScheduledSession& s) { s.stopHour = v; }); });
    connect(m_stop, &HourMinutePicker::minutePicked, this,
            [edit](int v) { edit([v](ScheduledSession& s) { s.stopMinute = v; }); });
    connect(m_remove, &QPushButton::clicked, this, [owner, key] { owner->removeSession(key); });
    // textEdited fires for typing and not for setText(), so what showSession() writes does not
    // come back as an edit.
    connect(m_showName, &QLineEdit::textEdited, this,
            [edit](const QString& text) { edit([text](ScheduledSession& s) { s.showName = text; }); });
    connect(m_customType, &QLineEdit::textEdited, this, [edit](const QString& text) {
        edit([text](ScheduledSession& s) { s.customType = customTypeFromText(text); });
    });
    connect(m_number, &QLineEdit::textEdited, this, [edit](const QString& text) {
        edit([text](ScheduledSession& s) { s.sessionNumber = sessionNumberFromText(text); });
    });
    // activated fires for the operator's choice and not for setCurrentIndex(), so a refresh does
    // not trigger this.
    connect(m_type, &QComboBox::activated, this, [this, edit](int index) {
        const auto type = static_cast<SessionType>(m_type->itemData(index).toInt());
        // The session can be reached only inside the edit, so its custom name is carried out
        // through this variable. If the session no longer exists, it stays empty and no behaviour
        // is stored.
        std::optional<QString> custom;
        edit([type, &custom](ScheduledSession& s) {
            s.sessionType = type;
            custom = s.customType;
        });
        // The custom name now behaves as the chosen type in later imports.
        if (custom && !custom->isEmpty())
            setCustomTypeBehaviour(type, *custom, m_sections.m_defaults);
    });
    connect(m_layout, &QComboBox::activated, this, [this, edit](int index) {
        // The item's data is used, not its text: the first entry reads "Keep current layout" but
        // carries an empty name.
        const QString name = m_layout->itemData(index).toString();
        edit([name](ScheduledSession& s) { s.layoutName = name; });
    });
    connect(m_chooseProject, &QPushButton::clicked, this, &SessionRow::chooseProject);
    connect(m_clearProject, &QPushButton::clicked, this,
            [edit] { edit([](ScheduledSession& s) { s.projectPath.clear(); }); });
}

void DatedScheduleSections::SessionRow::chooseProject()
{
    FilePanels::OpenOptions options;
    options.title = QStringLiteral("Choose Project");
    options.prompt = QStringLiteral("Choose");
    options.allowedExtensions = {QStringLiteral("qvshow")};
    // Holds the list and the session id, not this row, since a refresh may delete the row while
    // the panel is open. The path then still reaches the session by its id, provided both the list
    // and the session exist.
    QPointer<DatedScheduleSections> owner(&m_sections);
    const QUuid key = m_id;
    FilePanels::shared().beginOpenPanel(options, window(), [owner, key](const FilePanels::OpenResult& result) {
        if (!owner || !result || result->isEmpty())
            return;
        const QString path = result->first();
        owner->editSession(key, [path](ScheduledSession& s) { s.projectPath = path; });
    });
}

// Writes one session into the widgets without causing edits. It runs on every refresh, including
// those set off by this row's own fields, so it leaves alone what is focused or already right.
void DatedScheduleSections::SessionRow::showSession(const ScheduledSession& session, const QStringList& presetNames,
                                                    bool projectMissing)
{
    const QDate day = session.date.toLocalTime().date();
    if (m_date->date() != day) {
        // userDateChanged also fires for setDate(); without the blocker, showing a date would be
        // saved as an edit and start another refresh.
        const QSignalBlocker block(m_date);
        m_date->setDate(day);
    }
    m_start->setTime(session.startHour, session.startMinute);
    m_stop->setTime(session.stopHour, session.stopMinute);
    datedShowText(m_showName, session.showName);
    datedShowText(m_customType, session.customType.value_or(QString()));
    // A session without an explicit number shows an empty field, and so its placeholder.
    datedShowText(m_number, session.sessionNumber ? QString::number(*session.sessionNumber) : QString());

    // The menu is filled on the first call, when its count is 0. Each item carries its type as a
    // number and gets its text in the loop below, which runs every time.
    if (m_type->count() != allSessionTypes().size())
        for (SessionType type : allSessionTypes())
            m_type->addItem(QString(), static_cast<int>(type));
    for (int i = 0; i < m_type->count(); ++i)
        m_type->setItemText(i, displayName(static_cast<SessionType>(m_type->itemData(i).toInt())));
    m_type->setCurrentIndex(m_type->findData(static_cast<int>(session.sessionType)));
    m_type->setToolTip(plainToolTip(sessionTypeMenuHelp(session.customType)));

    // The names the layout menu should carry, led by the empty one of "Keep current layout". With
    // presets A and B that is "", A, B. The menu is rebuilt only when its data differs, and a new
    // menu with no items differs even if there are no presets.
    QStringList entries{QString()};
    entries += presetNames;
    QStringList shown;
    for (int i = 0; i < m_layout->count(); ++i)
        shown.append(m_layout->itemData(i).toString());
    if (shown != entries) {
        m_layout->clear();
        m_layout->addItem(QStringLiteral("Keep current layout"), QString());
        for (const QString& name : presetNames)
            m_layout->addItem(name, name);
    }
    // A layout name with no preset of that exact spelling gives -1, so the menu shows no choice
    // while the session keeps its stored name. An empty name selects the first entry.
    m_layout->setCurrentIndex(m_layout->findData(session.layoutName, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));

    m_projectLabel->setText(scheduleProjectLabel(session.projectPath));
    // A missing project is only marked; its path stays in the session.
    PreferenceWidgets::setTextColor(m_projectLabel, projectMissing ? Palette::red() : Palette::secondary());
    m_projectLabel->setToolTip(plainToolTip(projectMissing
                                   ? QStringLiteral("This project file isn't there. The session will record into whatever "
                                                    "project is open.")
                                   : QStringLiteral("Project opened for this session.")));
    // With no project there is nothing to clear, so the button disappears after it has been used.
    m_clearProject->setVisible(!session.projectPath.isEmpty());
}

}  // namespace corvallet
