/*
 * Builds the settings window and runs it from loading the staged draft to saving or dropping it.
 * The constructor loads m_draft before it makes the pages, then files each tab's button, page and
 * stack entry under the same index, which selectTab uses to switch. Requests for a certain tab
 * arrive through the project manager and are taken by applyTabRequest. save, cancel and closeEvent
 * all set m_closed; from then on a tab request, a further save or a newly applied project no
 * longer acts on this sheet. Of these three ways out, only save writes the draft back.
 */
#include "ui/projectsettings/ProjectSettingsSheet.h"

#include "appstate/AppState.h"
#include "project/ProjectManager.h"
#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/projectsettings/CloudSettingsTab.h"
#include "ui/projectsettings/ConsolesSettingsTab.h"
#include "ui/projectsettings/MembersSettingsTab.h"
#include "ui/projectsettings/NotesSettingsTab.h"
#include "ui/projectsettings/SessionsSettingsTab.h"
#include "ui/projectsettings/ShowSettingsTab.h"
#include "ui/projectsettings/TimingSettingsTab.h"
#include "ui/projectstats/ProjectStatisticsView.h"

#include <algorithm>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

int indexOf(ProjectSettingsSheet::SettingsTab tab) { return static_cast<int>(tab); }

QFrame* line(QFrame::Shape shape, QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(shape);
    divider->setFrameShadow(QFrame::Plain);
    return divider;
}

}  // namespace

// tabFromRawValue matches against these words and the sidebar buttons carry them in their object
// names, so they are identifiers, not display text: general, for example, is shown as "Show". The
// switch has no default, which lets a compiler warn about a new tab that is not handled; the empty
// result is for a value outside the enum.
QString ProjectSettingsSheet::rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general: return QStringLiteral("general");
    case SettingsTab::sessions: return QStringLiteral("sessions");
    case SettingsTab::consoles: return QStringLiteral("consoles");
    case SettingsTab::timing: return QStringLiteral("timing");
    case SettingsTab::notes: return QStringLiteral("notes");
    case SettingsTab::statistics: return QStringLiteral("statistics");
    case SettingsTab::cloud: return QStringLiteral("cloud");
    case SettingsTab::members: return QStringLiteral("members");
    }
    return {};
}

QString ProjectSettingsSheet::title(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general: return QStringLiteral("Show");
    case SettingsTab::sessions: return QStringLiteral("Sessions");
    case SettingsTab::consoles: return QStringLiteral("Consoles");
    case SettingsTab::timing: return QStringLiteral("Timing");
    case SettingsTab::notes: return QStringLiteral("Notes");
    case SettingsTab::statistics: return QStringLiteral("Statistics");
    case SettingsTab::cloud: return QStringLiteral("Cloud");
    case SettingsTab::members: return QStringLiteral("Members");
    }
    return {};
}

QString ProjectSettingsSheet::symbol(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general: return QStringLiteral("doc.text");
    case SettingsTab::sessions: return QStringLiteral("list.number");
    case SettingsTab::consoles: return QStringLiteral("slider.horizontal.3");
    case SettingsTab::timing: return QStringLiteral("clock");
    case SettingsTab::notes: return QStringLiteral("tag");
    case SettingsTab::statistics: return QStringLiteral("chart.bar");
    case SettingsTab::cloud: return QStringLiteral("icloud");
    case SettingsTab::members: return QStringLiteral("person.2.badge.key");
    }
    return {};
}

// The comparison is exact and case-sensitive: "notes" gives the Notes tab, while "Notes" or the
// title "Show" gives none. Empty text matches nothing, because no tab has an empty raw value.
std::optional<ProjectSettingsSheet::SettingsTab> ProjectSettingsSheet::tabFromRawValue(const QString& raw)
{
    for (SettingsTab tab : allTabs)
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}

ProjectSettingsSheet::ProjectSettingsSheet(Managers managers, QWidget* parent)
    : QWidget(parent)
    , m_managers(std::move(managers))
{
    setObjectName(QStringLiteral("projectSettings"));
    setWindowTitle(QStringLiteral("Project Settings"));
    // 860 × 660 where the screen has room; on a smaller free area (a scaled
    // full HD screen, a laptop's) the window is as large as it leaves, the
    // pages scrolling inside it, and what still does not fit (a laptop at
    // 200 %) scrolling both ways inside the window.
    setMaximumSize(860, 660);
    resize(860, 660);
    FrameOnScreen::keep(*this);
    // places() dereferences both managers, so both must be there; without them the draft keeps its
    // initial values. The load has to come before the loop that calls makePage, since pages copy
    // draft values into their fields as they are built.
    if (m_managers.appState && m_managers.project)
        m_draft.load(places());

    QWidget& content = FrameOnScreen::scrollingBody(*this);
    content.setMinimumSize(860, 360);
    auto* column = new QVBoxLayout(&content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new PlainLabel(QStringLiteral("Project Settings"), this);
    title->setFont(Typography::font(Typography::TextStyle::Title2, Typography::Weight::Bold));
    auto* subtitle = new PlainLabel(QStringLiteral("Show-specific settings saved in the project file."), this);
    subtitle->setFont(Typography::font(Typography::TextStyle::Caption));
    QPalette secondary = subtitle->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondary());
    subtitle->setPalette(secondary);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    auto* badge = new PlainLabel(this);
    QColor tint = Palette::accentBlue();
    tint.setAlphaF(0.7);
    badge->setPixmap(SymbolIcon::icon(QStringLiteral("doc.badge.gearshape"), tint).pixmap(30, 30));
    header->addWidget(badge);
    column->addLayout(header);
    column->addWidget(line(QFrame::HLine, this));

    // Body: sidebar, divider, tab area.
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // The tabs keep their whole height in a window shorter than their column
    // (a laptop at 200 %): the column scrolls instead.
    auto* sidebarScroll = new QScrollArea(this);
    sidebarScroll->setObjectName(QStringLiteral("projectSettingsSidebar"));
    sidebarScroll->setFrameShape(QFrame::NoFrame);
    sidebarScroll->setWidgetResizable(true);
    sidebarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebarScroll->setFixedWidth(150);
    auto* sidebar = new QWidget(sidebarScroll);
    auto* rows = new QVBoxLayout(sidebar);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(2);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    m_stack = new QStackedWidget(this);
    for (SettingsTab tab : allTabs) {
        auto* button = new QToolButton(sidebar);
        button->setObjectName(QStringLiteral("projectSettingsTab_") + rawValue(tab));
        button->setText(ProjectSettingsSheet::title(tab));
        button->setAccessibleName(ProjectSettingsSheet::title(tab));
        button->setIcon(SymbolIcon::icon(symbol(tab), Palette::primary()));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFont(Typography::systemFont(12));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setStyleSheet(QStringLiteral(
            "QToolButton { padding: 7px 10px; border-radius: 6px; text-align: left; }"
            "QToolButton:checked { background: rgba(59,110,246,36); font-weight: 600; }"));
        // The enum value serves as button id, array index and stack index at once. This works
        // because allTabs lists the tabs in enum order and each pass adds one stack entry: notes
        // has the value 4 and becomes entry 4. Adding or moving a tab means changing the enum,
        // allTabs and the two array sizes together.
        group->addButton(button, indexOf(tab));
        rows->addWidget(button);
        m_buttons[std::size_t(indexOf(tab))] = button;
        QWidget* page = makePage(tab);
        m_pages[std::size_t(indexOf(tab))] = page;
        // The statistics page goes into the stack as it is, while the others are wrapped in a
        // scroll area. m_pages holds the page itself in both cases, so tabPage never returns the
        // scroll area around it.
        if (tab == SettingsTab::statistics) {
            m_stack->addWidget(page);
        } else {
            auto* scroll = new QScrollArea(m_stack);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            scroll->setWidget(page);
            m_stack->addWidget(scroll);
        }
    }
    rows->addStretch(1);
    // idClicked comes from clicks, not from setChecked, so selectTab can check the button without
    // being called again through this connection.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { selectTab(static_cast<SettingsTab>(id)); });
    sidebarScroll->setWidget(sidebar);
    body->addWidget(sidebarScroll);
    body->addWidget(line(QFrame::VLine, this));
    body->addWidget(m_stack, 1);
    column->addLayout(body, 1);

    // Footer: Cancel and Save stay in view below the body as it scrolls.
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("projectSettingsCancel"));
    auto* saveButton = new QPushButton(QStringLiteral("Save"), this);
    saveButton->setObjectName(QStringLiteral("projectSettingsSave"));
    const QWidget& foot = FrameOnScreen::keepButtonsBelowBody(*this, {cancelButton}, {}, *saveButton);
    // The footer takes its height out of the 360 set earlier: with a footer hint of 50, the body's
    // minimum becomes 310 and the two together still need 360. The lower bound of 0 keeps a very
    // tall footer from giving a negative minimum.
    content.setMinimumHeight(std::max(0, 360 - foot.sizeHint().height()));
    connect(cancelButton, &QPushButton::clicked, this, &ProjectSettingsSheet::cancel);
    connect(saveButton, &QPushButton::clicked, this, &ProjectSettingsSheet::save);

    // General is the fallback, and a waiting request may replace it straight away. Both calls need
    // the buttons and stack entries made above. The connection below serves requests made while
    // the sheet is already open.
    selectTab(SettingsTab::general);
    applyTabRequest();
    if (m_managers.project) {
        connect(m_managers.project, &ProjectManager::projectSettingsInitialTabChanged, this,
                &ProjectSettingsSheet::applyTabRequest);
        // Another show came in: this copy belongs to the one before, so the
        // sheet closes without saving it.
        connect(m_managers.project, &ProjectManager::projectApplied, this, [this] {
            if (!m_closed)
                cancel();
        });
    }
}

// Pages are made without a parent; the scroll area or the stack takes ownership when the page is
// added. Those given m_draft edit this sheet's own copy through a reference. Qt deletes child
// widgets in the QWidget base destructor, after m_draft is gone, so a page must not touch the
// draft in its destructor.
QWidget* ProjectSettingsSheet::makePage(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general: return new ShowSettingsTab(m_draft, m_managers);
    case SettingsTab::sessions: return new SessionsSettingsTab(m_draft);
    case SettingsTab::consoles: return new ConsolesSettingsTab(m_draft, m_managers);
    case SettingsTab::timing: return new TimingSettingsTab(m_draft, m_managers);
    case SettingsTab::notes: return new NotesSettingsTab(m_draft);
    case SettingsTab::statistics: return new ProjectStatisticsView(m_managers.project, m_managers.cloud);
    case SettingsTab::cloud: return new CloudSettingsTab(m_managers);
    case SettingsTab::members: return new MembersSettingsTab(m_managers);
    }
    return new QWidget;
}

void ProjectSettingsSheet::applyTabRequest()
{
    // A closed sheet returns before reading the request, so the request stays stored for the next
    // sheet.
    if (!m_managers.project || m_closed)
        return;
    const std::optional<QString> request = m_managers.project->projectSettingsInitialTab();
    if (!request)
        return;
    if (const auto tab = tabFromRawValue(*request))
        selectTab(*tab);
    // The request is used up even when its text names no tab, in which case the selection stays as
    // it was. Once it is cleared, a repeated call stops at the check for an empty request.
    m_managers.project->setProjectSettingsInitialTab(std::nullopt);
}

void ProjectSettingsSheet::selectTab(SettingsTab tab)
{
    m_selected = tab;
    // The button group is exclusive, so checking this button unchecks the one before.
    m_buttons[std::size_t(indexOf(tab))]->setChecked(true);
    m_stack->setCurrentIndex(indexOf(tab));
}

QWidget* ProjectSettingsSheet::tabPage(SettingsTab tab) const { return m_pages[std::size_t(indexOf(tab))]; }

QAbstractButton* ProjectSettingsSheet::sidebarButton(SettingsTab tab) const
{
    return m_buttons[std::size_t(indexOf(tab))];
}

// Callers must have checked that appState and project are both set, because they are dereferenced
// here without a test.
ProjectSettingsDraft::Places ProjectSettingsSheet::places() const
{
    ProjectSettingsDraft::Places where{*m_managers.appState, *m_managers.project};
    // The colour the note views show for a stored text: grey for one that
    // does not read.
    where.colorText = [](const QString& text) { return hexStringFromColor(colorFromHexString(text)); };
    return where;
}

void ProjectSettingsSheet::save()
{
    // A second Return or click after closing must not write the draft again. If either manager has
    // gone, the sheet still closes but nothing is written.
    if (m_closed)
        return;
    if (m_managers.appState && m_managers.project)
        m_draft.save(places());
    // Set before the callback, so that whatever closing sets off already finds the sheet closed.
    m_closed = true;
    if (m_managers.close)
        m_managers.close();
}

void ProjectSettingsSheet::cancel()
{
    m_closed = true;
    if (m_managers.close)
        m_managers.close();
}

// Closing the window by its frame ends like Cancel, with the staged edits unwritten. The close
// callback is not called from here, as the window is already closing.
void ProjectSettingsSheet::closeEvent(QCloseEvent* event)
{
    m_closed = true;
    QWidget::closeEvent(event);
}

void ProjectSettingsSheet::keyPressEvent(QKeyEvent* event)
{
    // Keys a focused control did not take: multi-line fields keep Return.
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // With no focused widget both casts give null, so Return saves then too.
        QWidget* focus = focusWidget();
        if (!qobject_cast<QPlainTextEdit*>(focus) && !qobject_cast<QTextEdit*>(focus)) {
            save();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

}  // namespace corvallet
