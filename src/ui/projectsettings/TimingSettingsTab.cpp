/*
 * Builds the page for curtain times, act and interval cues, Show State options and spoken cuepoint
 * calls, and carries edits to two places. Times, cue texts, intervals and Show State options go
 * into the shared draft, while the recording and caller settings go straight to the project
 * manager when there is one. The two row lists follow one cycle: change the draft, then clear the
 * box and build its rows again from the draft. Caller changes come back from the project through
 * signals to refreshCaller, and equality checks in the box handlers end that loop. The constructor
 * creates the boxes and fields first and fills them last, since the refresh and rebuild methods
 * use them unchecked.
 */
#include "ui/projectsettings/TimingSettingsTab.h"

#include "project/ProjectManager.h"
#include "ui/kit/LayoutClearing.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SettingsTabLook.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

using namespace SettingsTabLook;

namespace {

// A field of the labelled field row: 90 points wide, written on every edit.
QLineEdit* cueField(QVBoxLayout* parent, const QString& label, const QString& placeholder, QString& text,
                    QWidget* owner)
{
    // The edit handler keeps a reference to the caller's string, not a copy, so that string must
    // outlive the field; here it is a member of the draft. Passing a local or a temporary copy
    // would leave the handler writing to a dead object.
    QHBoxLayout* row = labelledRow(parent, label, owner);
    auto* field = new QLineEdit(text, owner);
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(90);
    // textEdited reports typing by the user and not setText, so filling the field from code does
    // not write back into the string.
    QObject::connect(field, &QLineEdit::textEdited, owner, [&text](const QString& typed) { text = typed; });
    row->addWidget(field);
    finishRow(row);
    return field;
}


}  // namespace

// Drops the minutes and seconds, so a row added at 19:42:10 starts at 19:00 on the same day. Where
// that hour gives no valid date and time, as with an invalid input date, the given moment is
// returned unchanged.
QDateTime TimingSettingsTab::newShowTime(const QDateTime& now)
{
    const QDateTime start(now.date(), QTime(now.time().hour(), 0), now.timeSpec());
    return start.isValid() ? start : now;
}

// Rounds to tenths first, then shows a decimal only if one is left: 10.04 becomes 10.0 and reads
// "10", while 7.25 becomes 7.3 and keeps its digit. The decimal sign is the locale's, so
// leadFromText must be given the same locale to read the text back.
QString TimingSettingsTab::leadText(double seconds, const QLocale& locale)
{
    const double tenths = std::round(seconds * 10) / 10;
    return locale.toString(tenths, 'f', tenths == std::trunc(tenths) ? 0 : 1);
}

// Outer spaces are ignored and the locale's decimal sign applies, so "12,5" reads as 12.5 under a
// German locale. Empty text and words give no value rather than 0, which lets the caller tell "not
// a number" from a typed zero.
std::optional<double> TimingSettingsTab::leadFromText(const QString& text, const QLocale& locale)
{
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    // A successful parse is not enough, since the locale can also read text as infinity or
    // not-a-number; neither may reach the project as a lead.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

TimingSettingsTab::TimingSettingsTab(ProjectSettingsDraft& draft, const ProjectSettingsSheet::Managers& managers,
                                     QWidget* parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_managers(managers)
{
    setObjectName(QStringLiteral("timingSettingsTab"));
    QVBoxLayout* outer = tabColumn(this);
    QVBoxLayout* column = section(outer);

    // Show times.
    column->addWidget(sectionHeader(QStringLiteral("Show times"), this));
    column->addWidget(caption(QStringLiteral("Today's curtain (show start) times, e.g. a matinee and an evening show. "
                                             "During Preshow the overlay's Show State widget counts down to the next "
                                             "upcoming time. Travels with the show."),
                              this));
    // Holds just the rows, apart from the Add button below, so rebuildShowTimes can empty it
    // completely while that button stays in place. Its layout must remain a QVBoxLayout, because
    // the rebuild casts to that type.
    m_showTimesBox = new QWidget(this);
    m_showTimesBox->setObjectName(QStringLiteral("showTimesRows"));
    auto* timesColumn = new QVBoxLayout(m_showTimesBox);
    timesColumn->setContentsMargins(0, 0, 0, 0);
    timesColumn->setSpacing(sectionItemSpacing);
    column->addWidget(m_showTimesBox);
    QToolButton* addTime = symbolButton(QStringLiteral("plus"), QStringLiteral("Add Show Time"), this);
    addTime->setObjectName(QStringLiteral("addShowTime"));
    connect(addTime, &QToolButton::clicked, this, &TimingSettingsTab::addShowTime);
    column->addWidget(addTime, 0, Qt::AlignLeft);
    column->addWidget(divider(this));

    // Show timing.
    column->addWidget(sectionHeader(QStringLiteral("Show timing"), this));
    column->addWidget(caption(QStringLiteral("Cue numbers used to calculate act and running times in the session "
                                             "summary PDF and to drive the Show State overlay widget (Preshow \u2192 Act "
                                             "\u2192 Interval \u2192 Total)."),
                              this));
    m_start = cueField(column, QStringLiteral("Show starts at cue"), QStringLiteral("e.g. 1"), m_draft.showStartText, this);
    m_hasIntervals = calloutCheckBox(QStringLiteral("Show has intervals"), this);
    m_hasIntervals->setObjectName(QStringLiteral("showHasIntervals"));
    // Set before the connection is made, so showing the stored state does not run setHasIntervals.
    m_hasIntervals->setChecked(m_draft.hasIntervals);
    connect(m_hasIntervals, &QCheckBox::toggled, this, &TimingSettingsTab::setHasIntervals);
    column->addWidget(m_hasIntervals);
    // Created here to fix its place between the start and end cues; rebuildIntervals fills it and
    // hides it when the show has no intervals.
    m_intervalsBox = new QWidget(this);
    m_intervalsBox->setObjectName(QStringLiteral("intervalRows"));
    auto* intervalsColumn = new QVBoxLayout(m_intervalsBox);
    intervalsColumn->setContentsMargins(0, 0, 0, 0);
    intervalsColumn->setSpacing(10);
    column->addWidget(m_intervalsBox);
    m_end = cueField(column, QStringLiteral("Show ends at cue"), QStringLiteral("e.g. 120"), m_draft.showEndText, this);
    m_recordWithCues = calloutCheckBox(QStringLiteral("Start and stop recording with these cues"), this);
    m_recordWithCues->setObjectName(QStringLiteral("recordWithMainSequence"));
    // The stored value is shown before the handler is connected; the other way round, opening the
    // tab with the setting on would write it back to the project. Without a project the box stays
    // unchecked and toggling it stores nothing.
    if (m_managers.project)
        m_recordWithCues->setChecked(m_managers.project->recordWithMainSequence());
    connect(m_recordWithCues, &QCheckBox::toggled, this, [this](bool on) {
        if (m_managers.project)
            m_managers.project->setRecordWithMainSequence(on);
    });
    column->addWidget(m_recordWithCues);
    column->addWidget(caption(QStringLiteral("The show-start cue on the main sequence starts the recording, and the "
                                             "show-end cue stops it. Cues on other lists are ignored."),
                              this));
    column->addWidget(divider(this));

    // Show state widget.
    column->addWidget(sectionHeader(QStringLiteral("Show state widget"), this));
    QCheckBox* advance = calloutCheckBox(QStringLiteral("Auto-advance Show State from lighting cues"), this);
    advance->setObjectName(QStringLiteral("showStateAutoAdvance"));
    // Read from the draft once, ahead of the connection. No member keeps this box, so a later
    // change to the draft from elsewhere would not show here.
    advance->setChecked(m_draft.showStateAutoAdvance);
    connect(advance, &QCheckBox::toggled, this, [this](bool on) { m_draft.showStateAutoAdvance = on; });
    column->addWidget(advance);
    column->addWidget(caption(QStringLiteral("When off, the Show State widget stays in Preshow regardless of cues fired. "
                                             "When on, firing the cues above advances the widget through Preshow "
                                             "\u2192 Act \u2192 Interval \u2192 Total."),
                              this));
    QCheckBox* dress = calloutCheckBox(QStringLiteral("Hide Show State widget unless Dress Rehearsal or Show"), this);
    dress->setObjectName(QStringLiteral("showStateRequireDress"));
    dress->setChecked(m_draft.showStateRequireDress);
    connect(dress, &QCheckBox::toggled, this, [this](bool on) { m_draft.showStateRequireDress = on; });
    column->addWidget(dress);
    column->addWidget(caption(QStringLiteral("Hides the counter during Off Venue / Tech Rehearsal where wall-clock "
                                             "timing isn't meaningful. Editor preview still shows the widget so it can "
                                             "be placed."),
                              this));
    column->addWidget(divider(this));

    // Cuepoint caller: written to the project at once.
    column->addWidget(sectionHeader(QStringLiteral("Cuepoint caller"), this));
    m_caller = calloutCheckBox(QStringLiteral("Speak cuepoints as they approach"), this);
    m_caller->setObjectName(QStringLiteral("callerEnabled"));
    column->addWidget(m_caller);
    column->addWidget(caption(QStringLiteral("\"Standby for <name>\" ahead of each cuepoint, then \"<name>, go\" on it. "
                                             "Route the Caller row in the Output mixer to a comms send or an in-ear "
                                             "feed, never the house."),
                              this));
    // A widget rather than a bare layout, so refreshCaller can enable or disable the label, the
    // lead field and the 30 second box in one call.
    m_leadRow = new QWidget(this);
    auto* leadRow = new QHBoxLayout(m_leadRow);
    leadRow->setContentsMargins(0, 0, 0, 0);
    leadRow->setSpacing(rowSpacing);
    auto* leadLabel = new PlainLabel(QStringLiteral("Standby lead"), m_leadRow);
    leadLabel->setFont(Typography::font(Typography::TextStyle::Callout));
    leadRow->addWidget(leadLabel);
    m_lead = new QLineEdit(m_leadRow);
    m_lead->setObjectName(QStringLiteral("callerLeadSeconds"));
    m_lead->setPlaceholderText(QStringLiteral("10"));
    m_lead->setFixedWidth(56);
    m_lead->setAlignment(Qt::AlignRight);
    leadRow->addWidget(m_lead);
    QLabel* seconds = caption(QStringLiteral("seconds"), m_leadRow);
    seconds->setFont(Typography::font(Typography::TextStyle::Callout));
    leadRow->addWidget(seconds);
    m_thirty = calloutCheckBox(QStringLiteral("Also call 30 seconds out"), m_leadRow);
    m_thirty->setObjectName(QStringLiteral("callerThirty"));
    leadRow->addSpacing(12);
    leadRow->addWidget(m_thirty);
    leadRow->addStretch(1);
    column->addWidget(m_leadRow);
    connect(m_caller, &QCheckBox::toggled, this, [this](bool on) {
        // refreshCaller also lands here, because setChecked emits toggled when the state changes.
        // The project then already holds that value, and returning early keeps a mere display
        // update from marking the project as changed.
        if (!m_managers.project || m_managers.project->callerEnabled() == on)
            return;
        m_managers.project->setCallerEnabled(on);
        m_managers.project->setIsDirty(true);
    });
    connect(m_thirty, &QCheckBox::toggled, this, [this](bool on) {
        // The same guard as for the caller box: loading a stored "on" into a fresh, unchecked box
        // must not count as an edit.
        if (!m_managers.project || m_managers.project->callerThirty() == on)
            return;
        m_managers.project->setCallerThirty(on);
        m_managers.project->setIsDirty(true);
    });
    // The system locale shows the lead; text that does not read (or reads
    // as infinite) is not written.
    connect(m_lead, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Runs on each keystroke, so typing 12 writes 1 and then 12. Clearing the field writes
        // nothing, and the project keeps the last lead that could be read.
        const auto value = leadFromText(text, QLocale::system());
        if (!value || !m_managers.project)
            return;
        m_managers.project->setCallerLeadSeconds(*value);
        m_managers.project->setIsDirty(true);
    });
    // Leaving the field or pressing Return replaces the typed text with what the project holds.
    // Unreadable text thus gives way to the current lead, and 7.25, if held as such, shows as 7.3.
    // setText does not emit textEdited, so the rounded text is not written back.
    connect(m_lead, &QLineEdit::editingFinished, this, [this] {
        if (m_managers.project)
            m_lead->setText(leadText(m_managers.project->callerLeadSeconds(), QLocale::system()));
    });
    // Changes made outside this tab arrive through these signals. With the tab as receiver, Qt
    // drops the connections when the tab is destroyed.
    if (m_managers.project) {
        ProjectManager* project = m_managers.project;
        connect(project, &ProjectManager::callerEnabledChanged, this, &TimingSettingsTab::refreshCaller);
        connect(project, &ProjectManager::callerThirtyChanged, this, &TimingSettingsTab::refreshCaller);
        connect(project, &ProjectManager::callerLeadSecondsChanged, this, &TimingSettingsTab::refreshCaller);
    }
    // These three calls give the page its first contents and must stay after the widgets above
    // have been created.
    refreshCaller();
    rebuildShowTimes();
    rebuildIntervals();
}

// Copies the caller settings from the project into the widgets; it is both the first fill and the
// answer to the project's change signals. Without a project it returns at once, leaving the boxes
// unchecked and the lead field on its placeholder.
void TimingSettingsTab::refreshCaller()
{
    if (!m_managers.project)
        return;
    const ProjectManager& project = *m_managers.project;
    m_caller->setChecked(project.callerEnabled());
    m_thirty->setChecked(project.callerThirty());
    // A field being typed in keeps its text.
    if (!m_lead->hasFocus())
        m_lead->setText(leadText(project.callerLeadSeconds(), QLocale::system()));
    // With the caller off, the lead and the 30 second box are greyed out but keep showing their
    // stored values.
    m_leadRow->setEnabled(project.callerEnabled());
}

// Two additions within the same hour give two rows with equal times; the fresh id is what tells
// them apart when one is edited or removed. The current moment comes from m_now instead of being
// read from the system clock here.
void TimingSettingsTab::addShowTime()
{
    m_draft.showTimes.append(ProjectSettingsDraft::ShowTimeRow{QUuid::createUuid(), newShowTime(m_now())});
    rebuildShowTimes();
}

// Matches by id, not position, so an id that is no longer in the draft removes nothing.
void TimingSettingsTab::removeShowTime(const QUuid& id)
{
    m_draft.showTimes.removeIf([&id](const ProjectSettingsDraft::ShowTimeRow& row) { return row.id == id; });
    rebuildShowTimes();
}

// Throws away the row widgets and makes new ones from the draft, so the draft must be changed
// before the call. Titles follow position: after removing "Curtain 1" of three, the other two
// become 1 and 2.
void TimingSettingsTab::rebuildShowTimes()
{
    auto* column = static_cast<QVBoxLayout*>(m_showTimesBox->layout());
    clearLayout(column);
    if (m_draft.showTimes.isEmpty()) {
        auto* none = caption(QStringLiteral("No show times set."), m_showTimesBox);
        none->setFont(Typography::font(Typography::TextStyle::Callout));
        column->addWidget(none);
        return;
    }
    for (int i = 0; i < m_draft.showTimes.size(); ++i) {
        // Copied so the handlers below can hold it by value; a reference into the list could
        // dangle once a row is added or removed.
        const QUuid id = m_draft.showTimes[i].id;
        QHBoxLayout* row = labelledRow(column, QStringLiteral("Curtain %1").arg(i + 1), m_showTimesBox);
        auto* picker = new QTimeEdit(m_draft.showTimes[i].date.time(), m_showTimesBox);
        picker->setObjectName(QStringLiteral("showTime"));
        picker->setDisplayFormat(QStringLiteral("HH:mm"));
        picker->setFixedWidth(90);
        // Connected after the picker has its time, so building a row writes nothing. The handler
        // changes the draft without a rebuild, which would replace the picker while it is in use.
        connect(picker, &QTimeEdit::timeChanged, this, [this, id](const QTime& time) {
            for (ProjectSettingsDraft::ShowTimeRow& row : m_draft.showTimes) {
                if (row.id == id) {
                    // The row keeps its date and only the time of day changes; building the time
                    // from hour and minute sets the seconds to zero.
                    row.date.setTime(QTime(time.hour(), time.minute()));
                    return;
                }
            }
        });
        row->addWidget(picker);
        QToolButton* remove = symbolButton(QStringLiteral("minus.circle"), QString(), m_showTimesBox);
        remove->setObjectName(QStringLiteral("removeShowTime"));
        remove->setToolTip(QStringLiteral("Remove this show time"));
        connect(remove, &QToolButton::clicked, this, [this, id] { removeShowTime(id); });
        row->addWidget(remove);
        finishRow(row);
    }
}

// Keeps the switch, the draft's rows and the visible box in step. Switching on with an empty list
// adds one blank interval to fill in; switching off discards the rows, so cue texts typed before
// do not return when it is switched on again.
void TimingSettingsTab::setHasIntervals(bool on)
{
    if (m_draft.hasIntervals == on)
        return;
    m_draft.hasIntervals = on;
    if (on && m_draft.intervalRows.isEmpty())
        m_draft.intervalRows.append(ProjectSettingsDraft::IntervalCueRow{});
    if (!on)
        m_draft.intervalRows.clear();
    // Needed when the call did not come from the box itself. setChecked emits toggled and
    // re-enters this method, which returns at the first check because the draft was updated
    // beforehand; moving that assignment below this line would break that.
    if (m_hasIntervals->isChecked() != on)
        m_hasIntervals->setChecked(on);
    rebuildIntervals();
}

void TimingSettingsTab::addInterval()
{
    m_draft.intervalRows.append(ProjectSettingsDraft::IntervalCueRow{});
    rebuildIntervals();
}

// Positions count from 0, so "Interval 1" is position 0, and one outside the list is ignored. The
// switch is left alone even if the last row goes; the rows offer removal only while there are two
// or more.
void TimingSettingsTab::removeInterval(int position)
{
    if (position < 0 || position >= m_draft.intervalRows.size())
        return;
    m_draft.intervalRows.removeAt(position);
    rebuildIntervals();
}

// Called after each change to the interval list or its switch. With intervals off, the box is
// emptied and hidden, and no Add button is made.
void TimingSettingsTab::rebuildIntervals()
{
    auto* column = static_cast<QVBoxLayout*>(m_intervalsBox->layout());
    clearLayout(column);
    m_intervalsBox->setVisible(m_draft.hasIntervals);
    if (!m_draft.hasIntervals)
        return;
    // Fields address their row by id, so a row removed meanwhile is never
    // read or written.
    const auto textOf = [this](const QUuid& id, QString ProjectSettingsDraft::IntervalCueRow::*field) {
        // One maker serves all three fields of a row: the member pointer picks the start, end or
        // duration text. Id and pointer are captured by value because this handler outlives the
        // call that made it. Typing in the second row's end field, for instance, finds that row by
        // its id and sets its endText.
        return [this, id, field](const QString& typed) {
            for (ProjectSettingsDraft::IntervalCueRow& row : m_draft.intervalRows)
                if (row.id == id)
                    row.*field = typed;
        };
    };
    const int count = int(m_draft.intervalRows.size());
    for (int i = 0; i < count; ++i) {
        // This reference is good only while the list stays unchanged, so the connections below are
        // given a copy of the id and never the reference itself.
        const ProjectSettingsDraft::IntervalCueRow& data = m_draft.intervalRows[i];
        auto* row = new QHBoxLayout;
        row->setSpacing(rowSpacing);
        auto* label = new PlainLabel(QStringLiteral("Interval %1").arg(i + 1), m_intervalsBox);
        label->setFont(Typography::font(Typography::TextStyle::Callout));
        label->setFixedWidth(rowLabelWidth);
        row->addWidget(label, 0, Qt::AlignTop);
        auto* fields = new QVBoxLayout;
        fields->setSpacing(8);
        auto* cues = new QHBoxLayout;
        cues->setSpacing(6);
        auto* start = new QLineEdit(data.startText, m_intervalsBox);
        start->setObjectName(QStringLiteral("intervalStart"));
        start->setPlaceholderText(QStringLiteral("Start cue"));
        start->setFixedWidth(90);
        connect(start, &QLineEdit::textEdited, this, textOf(data.id, &ProjectSettingsDraft::IntervalCueRow::startText));
        auto* end = new QLineEdit(data.endText, m_intervalsBox);
        end->setObjectName(QStringLiteral("intervalEnd"));
        end->setPlaceholderText(QStringLiteral("End cue"));
        end->setFixedWidth(90);
        connect(end, &QLineEdit::textEdited, this, textOf(data.id, &ProjectSettingsDraft::IntervalCueRow::endText));
        cues->addWidget(start);
        cues->addWidget(caption(QStringLiteral("\u2192"), m_intervalsBox));
        cues->addWidget(end);
        cues->addStretch(1);
        auto* length = new QHBoxLayout;
        length->setSpacing(6);
        length->addWidget(caption(QStringLiteral("Duration (min)"), m_intervalsBox));
        auto* duration = new QLineEdit(data.durationText, m_intervalsBox);
        duration->setObjectName(QStringLiteral("intervalDuration"));
        duration->setPlaceholderText(QStringLiteral("e.g. 20"));
        duration->setFixedWidth(70);
        connect(duration, &QLineEdit::textEdited, this,
                textOf(data.id, &ProjectSettingsDraft::IntervalCueRow::durationText));
        length->addWidget(duration);
        length->addStretch(1);
        fields->addLayout(cues);
        fields->addLayout(length);
        row->addLayout(fields);
        // A single interval has no remove button; going back to none is done with the "Show has
        // intervals" box, which also clears the switch in the draft.
        if (count >= 2) {
            QToolButton* remove = symbolButton(QStringLiteral("minus.circle"), QString(), m_intervalsBox);
            remove->setObjectName(QStringLiteral("removeInterval"));
            remove->setToolTip(QStringLiteral("Remove this interval"));
            // Capturing the position works because adding and removing both rebuild the rows.
            // After position 1 of three is removed, the former position 2 gets a new button
            // holding 1. A change to the list without a rebuild would leave buttons pointing at
            // the wrong row.
            connect(remove, &QToolButton::clicked, this, [this, i] { removeInterval(i); });
            row->addWidget(remove, 0, Qt::AlignTop);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    // Unlike the button for show times, this one lives inside the cleared box, so it is made anew
    // on each rebuild and stays below the last row.
    QToolButton* add = symbolButton(QStringLiteral("plus"), QStringLiteral("Add Interval"), m_intervalsBox);
    add->setObjectName(QStringLiteral("addInterval"));
    connect(add, &QToolButton::clicked, this, &TimingSettingsTab::addInterval);
    column->addWidget(add, 0, Qt::AlignLeft);
}

}  // namespace corvallet
