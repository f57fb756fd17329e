/*
 * Builds the schedule form once, then keeps it in step with the runner through a loop. A control's
 * signal calls commit(), which edits a copy of the current schedule and hands it to the runner;
 * scheduleChanged then leads through the coalescer to refresh(), which writes the schedule back
 * into the controls. The control handlers therefore don't update the form themselves. The
 * constructor must make the widgets before its closing refresh(), because refresh() uses them
 * without null checks. The sections for calendar dates are the exception: refresh() makes and
 * deletes them as the mode changes.
 */
#include "ui/sessions/SchedulePreferencesTab.h"

#include "appstate/AppState.h"
#include "project/ScheduledRecordingManager.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/sessions/DatedScheduleSections.h"
#include "ui/sessions/HourMinutePicker.h"
#include "ui/sessions/ScheduleFileWork.h"
#include "ui/sessions/ScheduleRules.h"

#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// A null parent is fine when the label goes to formSection() as a footer, since that gives it the
// section as its parent.
QLabel* footerLabel(const QString& text, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(Typography::font(Typography::TextStyle::Caption));
    PreferenceWidgets::setTextColor(label, Palette::secondary());
    return label;
}

// A form section: an optional header, the content and an optional footer.
QWidget* formSection(const QString& header, QWidget* content, QLabel* footer, QWidget* parent,
                     QLabel** headerOut = nullptr)
{
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // A caller that passes headerOut gets a title label even when the header is empty, so it can
    // fill in the text later. The record windows section does this because its title carries a
    // count.
    if (!header.isEmpty() || headerOut) {
        auto* title = new PlainLabel(header, section);
        title->setFont(Typography::font(Typography::TextStyle::Headline));
        column->addWidget(title);
        if (headerOut)
            *headerOut = title;
    }
    auto* box = new QFrame(section);
    // The object name limits the style to this frame. QLabel derives from QFrame, so a plain
    // QFrame rule would also give every label inside the box the background and rounded corners.
    box->setObjectName(QStringLiteral("formBox"));
    // HexArgb keeps the alpha in the colour's text. The default form of name() drops it and would
    // turn the faint tint into solid white.
    box->setStyleSheet(QStringLiteral("QFrame#formBox { background: %1; border-radius: 8px; }")
                           .arg(Palette::withOpacity(Palette::white(), 0.04).name(QColor::HexArgb)));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(12, 10, 12, 10);
    // The section takes the content over, so callers may build it without a parent and needn't
    // delete it.
    content->setParent(box);
    inner->addWidget(content);
    column->addWidget(box);
    if (footer) {
        footer->setParent(section);
        column->addWidget(footer);
    }
    return section;
}

// refresh() asks for this text each time, so the footer follows the mode even when the schedule
// was changed elsewhere.
QString modeFooterText(ScheduleMode mode)
{
    return mode == ScheduleMode::weekly
               ? QStringLiteral("A repeating weekly pattern, same times, same session type, every chosen weekday.")
               : QStringLiteral("A list of calendar dates. Each session carries its own show name, session type and "
                                "overlay layout, so a rep rig switches itself between productions. Import a whole season "
                                "from a CSV.");
}

}  // namespace

// Position 0 is Sunday, while the schedule's weekdays run from 1 to 7, so weekday w has the name
// at w - 1: weekday 4 is at position 3, "Wed".
const QStringList& SchedulePreferencesTab::weekdayNames()
{
    static const QStringList names{QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                                   QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")};
    return names;
}

SchedulePreferencesTab::SchedulePreferencesTab(ScheduledRecordingManager& runner, AppState& appState, UserDefaults& defaults,
                                               QWidget* parent)
    : QWidget(parent), m_runner(runner), m_appState(appState), m_defaults(defaults)
{
    setObjectName(QStringLiteral("schedulePreferencesTab"));
    // Made before the first refresh(), which already asks it about the project path. The dated
    // sections get this same object, so both share the answers it remembers.
    m_projects = new ScheduleProjectCheck(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    m_body = new QWidget(scroll);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    // The body has its layout by now. QScrollArea needs that order: a layout added after
    // setWidget() would leave the body invisible.
    scroll->setWidget(m_body);

    // 1. Enable.
    m_enable = new ToggleSwitch(QStringLiteral("Enable Scheduled Recording"));
    column->addWidget(formSection(
        QString(), m_enable,
        footerLabel(QStringLiteral("When enabled, Corvallet automatically starts and stops recording on the configured "
                                   "days and times. From 12 hours before a slot until it ends, Corvallet keeps this "
                                   "computer from idle sleep. Linux doesn't let apps wake a suspended computer, so keep "
                                   "it awake (lid open, no suspend), or the slot is missed."),
                    nullptr),
        m_body));
    // clicked comes from a user's press and not from setChecked(), so refresh() can set the switch
    // without starting another commit.
    connect(m_enable, &QAbstractButton::clicked, this,
            [this](bool on) { commit([on](RecordingSchedule& s) { s.enabled = on; }); });

    // Everything else only while enabled.
    auto* enabledPart = new QWidget(m_body);
    // refresh() finds this widget by its object name to show or hide it, so the name must be the
    // same in both places.
    enabledPart->setObjectName(QStringLiteral("scheduleEnabledPart"));
    auto* parts = new QVBoxLayout(enabledPart);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(18);
    column->addWidget(enabledPart);

    // Each segment carries its ScheduleMode as a tag. The handler below maps the activated index
    // to that tag, so the segments can be reordered without changing what gets stored.
    m_mode = new SegmentedControl;
    m_mode->addSegment(QStringLiteral("Weekly Pattern"), static_cast<int>(ScheduleMode::weekly));
    m_mode->addSegment(QStringLiteral("Calendar Dates"), static_cast<int>(ScheduleMode::dates));
    // Empty for now; refresh() sets the text that goes with the mode.
    m_modeFooter = footerLabel(QString(), nullptr);
    parts->addWidget(formSection(QStringLiteral("Schedule Mode"), m_mode, m_modeFooter, enabledPart));
    connect(m_mode, &SegmentedControl::activated, this, [this](int index) {
        const auto mode = static_cast<ScheduleMode>(m_mode->segments().at(index).tag.toInt());
        commit([mode](RecordingSchedule& s) { s.mode = mode; });
    });

    // An empty holder that keeps the dated sections' place above the weekly ones. refresh() fills
    // it in dates mode and hides it otherwise, so the two kinds of section take turns at the same
    // spot.
    m_datedHost = new QWidget(enabledPart);
    new QVBoxLayout(m_datedHost);
    m_datedHost->layout()->setContentsMargins(0, 0, 0, 0);
    parts->addWidget(m_datedHost);
    m_weekly = buildWeekly();
    m_weekly->setParent(enabledPart);
    parts->addWidget(m_weekly);

    // Session reports.
    auto* folderRow = new QWidget;
    auto* folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(8);
    m_folder = new PlainLabel(folderRow);
    m_folder->setFont(Typography::monospacedFont(11));
    PreferenceWidgets::setTextColor(m_folder, Palette::secondary());
    auto* chooseFolder = new QPushButton(QStringLiteral("Choose Folder\u2026"), folderRow);
    chooseFolder->setObjectName(QStringLiteral("chooseReportFolder"));
    folderLayout->addWidget(m_folder, 1);
    folderLayout->addWidget(chooseFolder);
    parts->addWidget(formSection(
        QStringLiteral("Session Reports"), folderRow,
        footerLabel(QStringLiteral("Scheduled recordings export show reports to this separate location using "
                                   "filename-safe names."),
                    nullptr),
        enabledPart));
    connect(chooseFolder, &QPushButton::clicked, this, &SchedulePreferencesTab::chooseFolder);

    // Storage estimate.
    auto* storageRow = new QWidget;
    auto* storageLayout = new QHBoxLayout(storageRow);
    storageLayout->setContentsMargins(0, 0, 0, 0);
    storageLayout->setSpacing(8);
    auto* drive = new PlainLabel(storageRow);
    drive->setPixmap(SymbolIcon::pixmap(QStringLiteral("internaldrive"), SymbolIcon::boxSizeForPointSize(12),
                                        Palette::secondary(), devicePixelRatioF()));
    // refresh() fills this label and hides the whole section when there is no estimate to show.
    m_storageText = new PlainLabel(storageRow);
    m_storageText->setFont(Typography::monospacedFont(11));
    PreferenceWidgets::setTextColor(m_storageText, Palette::secondary());
    storageLayout->addWidget(drive);
    storageLayout->addWidget(m_storageText, 1);
    m_storage = formSection(
        QStringLiteral("Storage Estimate"), storageRow,
        footerLabel(QStringLiteral("Based on the current format and quality at 1080p. Real size depends on camera "
                                   "resolution and how busy the picture is."),
                    nullptr),
        enabledPart);
    parts->addWidget(m_storage);

    // Next start.
    auto* nextRow = new QWidget;
    auto* nextLayout = new QHBoxLayout(nextRow);
    nextLayout->setContentsMargins(0, 0, 0, 0);
    nextLayout->setSpacing(8);
    auto* calendar = new PlainLabel(nextRow);
    calendar->setPixmap(SymbolIcon::pixmap(QStringLiteral("calendar.badge.clock"), SymbolIcon::boxSizeForPointSize(12),
                                           Palette::accentBlue(), devicePixelRatioF()));
    m_nextRunText = new PlainLabel(nextRow);
    m_nextRunText->setFont(Typography::monospacedFont(12));
    nextLayout->addWidget(calendar);
    nextLayout->addWidget(m_nextRunText, 1);
    // Without a header, since the row's icon and text stand alone. The pointer is kept so that
    // refresh() can hide the section while the runner has no next start to report.
    m_nextRun = formSection(QString(), nextRow, nullptr, enabledPart);
    parts->addWidget(m_nextRun);
    column->addStretch(1);

    // The form shows more than the schedule, so each outside value that refresh() reads needs a
    // watch here. Codec, quality and custom bit rate stand behind the storage estimate, and the
    // export folder behind the report row. A new value shown in refresh() without its watch would
    // go stale.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&m_runner, &ScheduledRecordingManager::scheduleChanged);
    m_refresh->watch(&m_appState, &AppState::scheduledAutoExportFolderChanged);
    m_refresh->watch(&m_appState, &AppState::videoCodecChanged);
    m_refresh->watch(&m_appState, &AppState::videoQualityChanged);
    m_refresh->watch(&m_appState, &AppState::customBitrateMbpsChanged);
    // A path not asked about before reads as present, so the first refresh can show a missing
    // project in the normal colour. This signal brings the refresh that turns it red.
    m_refresh->watch(m_projects, &ScheduleProjectCheck::answersChanged);
    // Fills the form at once instead of waiting for a first change. It has to stay last, after the
    // widgets and the project check exist.
    refresh();
}

// Nothing to delete by hand: the widgets, the project check and the coalescer are children of this
// tab or of its widgets, and Qt deletes them with it.
SchedulePreferencesTab::~SchedulePreferencesTab() = default;

// Builds the widgets and connections only; the values come from refresh(). The result has no
// parent yet, and the constructor gives it one before adding it to the column.
QWidget* SchedulePreferencesTab::buildWeekly()
{
    auto* weekly = new QWidget;
    weekly->setObjectName(QStringLiteral("weeklySections"));
    auto* column = new QVBoxLayout(weekly);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    // Date range.
    auto* range = new QWidget;
    auto* rangeLayout = new QHBoxLayout(range);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
    m_startDate = new QDateEdit;
    m_endDate = new QDateEdit;
    for (QDateEdit* edit : {m_startDate, m_endDate}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("ddd d MMM yyyy"));
    }
    rangeLayout->addWidget(new PlainLabel(QStringLiteral("Start Date")));
    rangeLayout->addWidget(m_startDate);
    rangeLayout->addSpacing(16);
    rangeLayout->addWidget(new PlainLabel(QStringLiteral("End Date")));
    rangeLayout->addWidget(m_endDate);
    rangeLayout->addStretch(1);
    column->addWidget(formSection(QStringLiteral("Date Range"), range, nullptr, weekly));
    // userDateChanged also fires when setDate() changes the date in code, which is why refresh()
    // blocks the signals of these two edits.
    connect(m_startDate, &QDateEdit::userDateChanged, this, [this](QDate day) {
        // Only the day changes; the stored local time of day is kept. With a start of 1 March
        // 09:30, picking 4 March stores 4 March 09:30 local time.
        commit([day](RecordingSchedule& s) { s.startDate = QDateTime(day, s.startDate.toLocalTime().time()); });
    });
    connect(m_endDate, &QDateEdit::userDateChanged, this, [this](QDate day) {
        // Keeps the end's own local time of day in the same way, as the edit shows only the date.
        commit([day](RecordingSchedule& s) { s.endDate = QDateTime(day, s.endDate.toLocalTime().time()); });
    });

    // Days of week, Sunday first.
    auto* days = new QWidget;
    auto* daysLayout = new QHBoxLayout(days);
    daysLayout->setContentsMargins(0, 0, 0, 0);
    daysLayout->setSpacing(6);
    // The chips are appended in weekday order, so m_days[weekday - 1] is the chip for that
    // weekday. refresh() relies on this.
    for (int weekday = 1; weekday <= 7; ++weekday) {
        auto* chip = new QPushButton(weekdayNames().at(weekday - 1), days);
        chip->setObjectName(QStringLiteral("dayChip%1").arg(weekday));
        chip->setFlat(true);
        chip->setFixedSize(36, 28);
        chip->setFont(Typography::monospacedFont(11, Typography::Weight::Semibold));
        connect(chip, &QPushButton::clicked, this, [this, weekday] {
            commit([weekday](RecordingSchedule& s) {
                // Toggles the day: erase() returns 0 when the day wasn't in the set, and only then
                // is it inserted. With days 2 and 4 chosen, a click on 4 leaves 2, and another
                // click brings 4 back.
                if (!s.weekdays.erase(weekday))
                    s.weekdays.insert(weekday);
            });
        });
        daysLayout->addWidget(chip);
        m_days.append(chip);
    }
    daysLayout->addStretch(1);
    column->addWidget(formSection(QStringLiteral("Days of Week"), days, nullptr, weekly));

    // Record windows.
    auto* windows = new QWidget;
    auto* windowsLayout = new QVBoxLayout(windows);
    windowsLayout->setContentsMargins(0, 0, 0, 0);
    // Stays empty here; refreshWindows() adds one row per time slot. As a layout of its own, it
    // keeps the rows above the add button however often they are made again.
    m_windowsList = new QVBoxLayout;
    m_windowsList->setSpacing(4);
    windowsLayout->addLayout(m_windowsList);
    m_addSlot = new QPushButton(SymbolIcon::icon(QStringLiteral("plus.circle"), Palette::primary()),
                                QStringLiteral("Add Time Slot"), windows);
    m_addSlot->setFont(Typography::systemFont(12));
    windowsLayout->addWidget(m_addSlot, 0, Qt::AlignLeft);
    // The title starts empty and its label is kept in m_windowsHeader, where refreshWindows()
    // writes the current count.
    column->addWidget(formSection(QString(), windows, nullptr, weekly, &m_windowsHeader));
    connect(m_addSlot, &QPushButton::clicked, this, [this] { commit([](RecordingSchedule& s) { s.addSlot(); }); });

    // Session type.
    m_sessionType = new SegmentedControl;
    // The titles are the display names at this moment. The user can rename types, so refresh()
    // compares the titles again and replaces those that changed.
    for (SessionType type : allSessionTypes())
        m_sessionType->addSegment(displayName(type), static_cast<int>(type));
    column->addWidget(formSection(QStringLiteral("Session Type"), m_sessionType, nullptr, weekly));
    connect(m_sessionType, &SegmentedControl::activated, this, [this](int index) {
        // The tag holds the SessionType value, so the handler doesn't depend on the order in which
        // allSessionTypes() lists the types.
        const auto type = static_cast<SessionType>(m_sessionType->segments().at(index).tag.toInt());
        commit([type](RecordingSchedule& s) { s.sessionType = type; });
    });

    // Project.
    auto* project = new QWidget;
    auto* projectLayout = new QHBoxLayout(project);
    projectLayout->setContentsMargins(0, 0, 0, 0);
    projectLayout->setSpacing(8);
    auto* icon = new PlainLabel(project);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("doc.badge.gearshape"), SymbolIcon::boxSizeForPointSize(12),
                                       Palette::secondary(), devicePixelRatioF()));
    m_projectLabel = new PlainLabel(project);
    m_projectLabel->setFont(Typography::monospacedFont(11));
    auto* choose = new QPushButton(QStringLiteral("Choose Project\u2026"), project);
    choose->setObjectName(QStringLiteral("chooseScheduleProject"));
    m_clearProject = new QPushButton(QStringLiteral("Clear"), project);
    projectLayout->addWidget(icon);
    projectLayout->addWidget(m_projectLabel, 1);
    projectLayout->addWidget(choose);
    projectLayout->addWidget(m_clearProject);
    column->addWidget(formSection(
        QStringLiteral("Project"), project,
        footerLabel(QStringLiteral("The scheduler opens this project before it starts recording. Leave it blank to "
                                   "record into whatever project is open."),
                    nullptr),
        weekly));
    connect(choose, &QPushButton::clicked, this, &SchedulePreferencesTab::chooseProject);
    // An empty path means that the scheduler stays in the open project. The button is shown only
    // while the stored path isn't empty.
    connect(m_clearProject, &QPushButton::clicked, this,
            [this] { commit([](RecordingSchedule& s) { s.projectPath.clear(); }); });
    return weekly;
}

void SchedulePreferencesTab::commit(const std::function<void(RecordingSchedule&)>& change)
{
    // Takes the schedule as it is now, not as it was when the control was built or last refreshed,
    // so a change to one field keeps edits made to the others since. The change works on a copy,
    // and the runner gets it only once it is complete.
    RecordingSchedule schedule = m_runner.schedule();
    change(schedule);
    m_runner.editSchedule(schedule);
}

std::optional<QString> SchedulePreferencesTab::storageEstimate() const
{
    // The rate is always taken at 1920 by 1080, as the section's footer says, whatever the camera
    // delivers.
    return scheduleStorageEstimate(m_runner.schedule(), m_appState.estimatedRecordingBytesPerSecond(1920, 1080));
}

void SchedulePreferencesTab::chooseFolder()
{
    FilePanels::OpenOptions options;
    options.title = QStringLiteral("Session Reports Folder");
    options.prompt = QStringLiteral("Select Folder");
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    // Guards the app state and not the tab, because the answer needs only the app state. A folder
    // picked after the tab is gone is still stored.
    QPointer<AppState> state(&m_appState);
    FilePanels::shared().beginOpenPanel(options, window(), [state](const FilePanels::OpenResult& result) {
        // Setting the folder also keeps its bookmark for later launches.
        if (state && result && !result->isEmpty())
            state->setScheduledAutoExportFolder(QUrl::fromLocalFile(result->first()));
    });
}

void SchedulePreferencesTab::chooseProject()
{
    FilePanels::OpenOptions options;
    options.title = QStringLiteral("Choose Project");
    options.prompt = QStringLiteral("Choose");
    options.allowedExtensions = {QStringLiteral("qvshow")};
    // The answer is written through this tab's commit(), so it is dropped if the tab has been
    // deleted while the panel was open.
    QPointer<SchedulePreferencesTab> self(this);
    FilePanels::shared().beginOpenPanel(options, window(), [self](const FilePanels::OpenResult& result) {
        // Without a result, or with an empty one, the stored project path stays as it was.
        if (!self || !result || result->isEmpty())
            return;
        const QString path = result->first();
        self->commit([path](RecordingSchedule& s) { s.projectPath = path; });
    });
}

// Works in two steps: the rows are made again only when their number is wrong, then the times are
// written into the pickers on every call. A change of time alone thus keeps the widgets the user
// is working with.
void SchedulePreferencesTab::refreshWindows(const RecordingSchedule& schedule)
{
    const qsizetype count = schedule.timeSlots.size();
    m_windowsHeader->setText(QStringLiteral("Record Windows (%1/4)").arg(count));
    // Four slots is the limit shown in the header, and it is kept here by hiding the button. At 4
    // of 4 the button goes, and it returns once a slot is removed.
    m_addSlot->setVisible(count < 4);
    // Rows follow positions: one row per position, made again when the
    // count changes; edits of a position that is gone are dropped.
    if (m_windowRows.size() != count) {
        // All rows go, not just the surplus ones, because titles, remove buttons and handlers
        // depend on position and count. After the second of three slots is removed, two new rows
        // are titled "Slot 1" and "Slot 2", and the second shows what was the third slot's time.
        qDeleteAll(m_windowRows);
        m_windowRows.clear();
        for (qsizetype p = 0; p < count; ++p) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("slotRow%1").arg(p));
            auto* column = new QVBoxLayout(row);
            column->setContentsMargins(0, 4, 0, 4);
            column->setSpacing(6);
            auto* titleLine = new QHBoxLayout;
            auto* title = new PlainLabel(QStringLiteral("Slot %1").arg(p + 1), row);
            title->setFont(Typography::monospacedFont(11, Typography::Weight::Semibold));
            PreferenceWidgets::setTextColor(title, Palette::accentBlue());
            auto* remove = new QPushButton(row);
            remove->setObjectName(QStringLiteral("removeSlot"));
            remove->setFlat(true);
            remove->setIcon(SymbolIcon::icon(QStringLiteral("minus.circle"), Palette::withOpacity(Palette::red(), 0.7)));
            remove->setToolTip(QStringLiteral("Remove this time slot"));
            // The last slot can't be removed. Going from one slot to two or back changes the
            // count, so the rows are made again and this is decided afresh.
            remove->setVisible(count >= 2);
            titleLine->addWidget(title);
            titleLine->addStretch(1);
            titleLine->addWidget(remove);
            column->addLayout(titleLine);
            // Wraps commit() for one position. The pickers' handlers copy it, since this local is
            // gone by the time they run, and p is held by value for the same reason.
            const auto slotEdit = [this, p](std::function<void(TimeSlot&)> change) {
                commit([p, change](RecordingSchedule& s) {
                    // The schedule may have become shorter since this row was made. An edit for
                    // position 2 when only two slots remain changes nothing.
                    if (p < s.timeSlots.size())
                        change(s.timeSlots[p]);
                });
            };
            // The first pass makes the start line and the second the stop line. The pickers'
            // object names tell them apart when the times are filled in below.
            for (int which = 0; which < 2; ++which) {
                auto* line = new QHBoxLayout;
                auto* label = new PlainLabel(which == 0 ? QStringLiteral("Start") : QStringLiteral("Stop"), row);
                label->setFixedWidth(50);
                PreferenceWidgets::setTextColor(label, Palette::secondary());
                auto* picker = new HourMinutePicker(row);
                picker->setObjectName(which == 0 ? QStringLiteral("slotStart") : QStringLiteral("slotStop"));
                line->addWidget(label);
                line->addWidget(picker);
                line->addStretch(1);
                column->addLayout(line);
                connect(picker, &HourMinutePicker::hourPicked, this, [slotEdit, which](int v) {
                    // The conditional yields a reference to one of the two fields, so the
                    // assignment writes straight into the slot.
                    slotEdit([which, v](TimeSlot& t) { (which == 0 ? t.startHour : t.stopHour) = v; });
                });
                connect(picker, &HourMinutePicker::minutePicked, this, [slotEdit, which](int v) {
                    slotEdit([which, v](TimeSlot& t) { (which == 0 ? t.startMinute : t.stopMinute) = v; });
                });
            }
            connect(remove, &QPushButton::clicked, this, [this, p] {
                commit([p](RecordingSchedule& s) {
                    // Checks the count again at the time of the click, against the current
                    // schedule, so a row that is out of date can neither remove the last slot nor
                    // reach past the end.
                    if (s.timeSlots.size() > 1 && p < s.timeSlots.size())
                        s.timeSlots.removeAt(p);
                });
            });
            m_windowsList->addWidget(row);
            m_windowRows.append(row);
        }
    }
    // By now there is exactly one row for each slot, so the same position is valid in both lists.
    for (qsizetype p = 0; p < count; ++p) {
        const TimeSlot& slot = schedule.timeSlots[p];
        // The pickers are found by the object names given when the row was made. The result is
        // used without a null check, so a renamed picker must be renamed here too.
        m_windowRows[p]->findChild<HourMinutePicker*>(QStringLiteral("slotStart"))->setTime(slot.startHour, slot.startMinute);
        m_windowRows[p]->findChild<HourMinutePicker*>(QStringLiteral("slotStop"))->setTime(slot.stopHour, slot.stopMinute);
    }
}

// Writes the whole form from the current state and holds nothing back from earlier runs, so it can
// run at any time after construction and as often as needed. Controls whose change signals would
// commit are set with their signals blocked.
void SchedulePreferencesTab::refresh()
{
    const RecordingSchedule& schedule = m_runner.schedule();
    {
        const QSignalBlocker block(m_enable);
        m_enable->setChecked(schedule.enabled);
    }
    if (QWidget* enabledPart = m_body->findChild<QWidget*>(QStringLiteral("scheduleEnabledPart")))
        enabledPart->setVisible(schedule.enabled);

    m_mode->setCurrentTag(static_cast<int>(schedule.mode));
    m_modeFooter->setText(modeFooterText(schedule.mode));
    const bool dates = schedule.mode == ScheduleMode::dates;
    m_weekly->setVisible(!dates);
    // The dated sections are made afresh each time the mode shows them, so
    // they start without import warnings.
    if (dates && !m_dated) {
        m_dated = new DatedScheduleSections(m_runner, m_appState, m_defaults, *m_projects, m_datedHost);
        m_datedHost->layout()->addWidget(m_dated);
    } else if (!dates && m_dated) {
        // The pointer is cleared as well, since it decides whether the sections exist: the next
        // switch to dates makes new ones, and datedSections() returns null in weekly mode.
        delete m_dated;
        m_dated = nullptr;
    }
    m_datedHost->setVisible(dates);

    // Weekly.
    for (QDateEdit* edit : {m_startDate, m_endDate}) {
        const QDateTime& value = edit == m_startDate ? schedule.startDate : schedule.endDate;
        // Without this, setting a new date would emit userDateChanged and commit the schedule
        // again from inside the refresh.
        const QSignalBlocker block(edit);
        // The edit shows the local calendar day, matching the handlers, which also work in local
        // time.
        edit->setDate(value.toLocalTime().date());
    }
    for (int weekday = 1; weekday <= 7; ++weekday) {
        const bool chosen = schedule.weekdays.contains(weekday);
        // Keeps the state on the chip itself, so it can be read without picking the style sheet
        // apart.
        m_days[weekday - 1]->setProperty("chosen", chosen);
        m_days[weekday - 1]->setStyleSheet(
            chosen ? QStringLiteral("QPushButton { background: %1; color: black; border-radius: 5px; }")
                         .arg(Palette::withOpacity(Palette::accentBlue(), 0.8).name(QColor::HexArgb))
                   : QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 5px; }")
                         .arg(Palette::withOpacity(Palette::white(), 0.06).name(QColor::HexArgb),
                              Palette::secondary().name(QColor::HexArgb)));
    }
    refreshWindows(schedule);
    // The user's own names for the types.
    QList<SegmentedControl::Segment> typeSegments = m_sessionType->segments();
    bool renamed = false;
    for (SegmentedControl::Segment& segment : typeSegments) {
        const QString title = displayName(static_cast<SessionType>(segment.tag.toInt()));
        renamed = renamed || segment.title != title;
        segment.title = title;
    }
    if (renamed)
        m_sessionType->setSegments(typeSegments);
    m_sessionType->setCurrentTag(static_cast<int>(schedule.sessionType));
    // The check expects a trimmed path, while the label function does its own trimming and gets
    // the path as stored.
    const QString trimmed = trimSpacesAndTabs(schedule.projectPath);
    const bool missing = m_projects->isMissing(trimmed);
    m_projectLabel->setText(scheduleProjectLabel(schedule.projectPath));
    PreferenceWidgets::setTextColor(m_projectLabel, missing ? Palette::red() : Palette::secondary());
    m_projectLabel->setToolTip(plainToolTip(missing ? QStringLiteral("This project file isn't there. Scheduled runs will record into "
                                                        "whatever project is open.")
                                       : QStringLiteral("Project opened for scheduled runs.")));
    // Tests the stored path untrimmed. A path of nothing but spaces reads as "Stay in the open
    // project" in the label, yet can still be cleared.
    m_clearProject->setVisible(!schedule.projectPath.isEmpty());

    m_folder->setText(m_appState.scheduledAutoExportFolder().toLocalFile());
    const std::optional<QString> estimate = storageEstimate();
    // No estimate hides the section altogether, so the empty text set below isn't seen.
    m_storage->setVisible(estimate.has_value());
    m_storageText->setText(estimate.value_or(QString()));
    const std::optional<QString> next = m_runner.nextStartSummary();
    m_nextRun->setVisible(next.has_value());
    m_nextRunText->setText(next.value_or(QString()));
}

}  // namespace corvallet
