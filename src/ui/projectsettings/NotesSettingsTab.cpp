/*
 * Builds the whole tab once in the constructor, filling each control from the staged
 * ProjectSettingsDraft and connecting its change signal to write back into it. After that, data
 * flows from control to draft; a change made to the draft elsewhere does not reach the controls.
 * The draft is held by reference, so it has to outlive the tab.
 */
#include "ui/projectsettings/NotesSettingsTab.h"

#include "model/NoteCategory.h"
#include "project/ProjectSettingsDraft.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SettingsTabLook.h"
#include "ui/kit/Typography.h"
#include "ui/notes/ProjectDepartmentRows.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

using namespace SettingsTabLook;

NotesSettingsTab::NotesSettingsTab(ProjectSettingsDraft& draft, QWidget* parent)
    : QWidget(parent)
    , m_draft(draft)
{
    setObjectName(QStringLiteral("notesSettingsTab"));
    QVBoxLayout* column = tabColumn(this);

    // Departments: the rows edit their own staged tables, copied here on
    // every change.
    m_departments = new ProjectDepartmentRows(this);
    // The rows get their tables before the connection below exists, so filling them cannot trigger
    // a copy back into the draft.
    ProjectDepartmentRows::Edits edits;
    edits.colors = m_draft.deptColors;
    edits.labels = m_draft.deptLabelsEdit;
    edits.icons = m_draft.deptIconsEdit;
    m_departments->setEdits(edits);
    connect(m_departments, &ProjectDepartmentRows::editsChanged, this, [this] {
        const ProjectDepartmentRows::Edits& now = m_departments->edits();
        m_draft.deptColors = now.colors;
        m_draft.deptLabelsEdit = now.labels;
        m_draft.deptIconsEdit = now.icons;
    });
    column->addWidget(m_departments);
    column->addWidget(divider(this));

    QVBoxLayout* quick = section(column);
    quick->addWidget(sectionHeader(QStringLiteral("Quick notes"), this));
    quick->addWidget(caption(QStringLiteral("One-tap note presets per department, shown as buttons in Live Notes (phone, "
                                            "tablet, and cloud) and fireable from a console via OSC. Comma-separated; "
                                            "leave blank to use the built-in defaults. Travels with the show."),
                             this));
    // The category's raw value is the key throughout: for the draft's text, for the field's object
    // name and for the lookup behind quickNotesField().
    for (NoteCategory category : allNoteCategories()) {
        const QString id = rawValue(category);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* name = new PlainLabel(displayName(category), this);
        name->setFont(Typography::font(Typography::TextStyle::Callout));
        name->setFixedWidth(130);
        row->addWidget(name);
        auto* field = new QLineEdit(m_draft.quickNotesEdit.value(id), this);
        field->setObjectName(QStringLiteral("quickNotes_") + id);
        field->setFont(Typography::font(Typography::TextStyle::Callout));
        field->setPlaceholderText(defaultQuickNotes(category).join(QStringLiteral(", ")));
        // textEdited fires for typing but not for setText() or clear(), and the reset below relies
        // on that. Emptying a field by hand keeps its key in the draft with an empty text.
        connect(field, &QLineEdit::textEdited, this, [this, id](const QString& text) { m_draft.quickNotesEdit.insert(id, text); });
        row->addWidget(field, 1);
        quick->addLayout(row);
        m_quickNotes.insert(id, field);
    }
    auto* resetQuick = new QPushButton(QStringLiteral("Reset all to defaults"), this);
    resetQuick->setObjectName(QStringLiteral("resetQuickNotes"));
    connect(resetQuick, &QPushButton::clicked, this, [this] {
        // Empties the map rather than storing blanks. Clearing the fields does not emit
        // textEdited, so no empty entries are put back, and each field shows its default presets
        // as placeholder text again.
        m_draft.quickNotesEdit.clear();
        for (QLineEdit* field : std::as_const(m_quickNotes))
            field->clear();
    });
    quick->addWidget(resetQuick, 0, Qt::AlignLeft);
    column->addWidget(divider(this));

    QVBoxLayout* team = section(column);
    team->addWidget(sectionHeader(QStringLiteral("Show team"), this));
    team->addWidget(caption(QStringLiteral("Email addresses that receive the session-report PDF when auto-email is on "
                                           "(Settings \u2192 Session Reports). People who open the cloud Live Notes "
                                           "page can opt in here too. One per line or comma-separated. Travels with "
                                           "the show."),
                            this));
    m_recipients = new QPlainTextEdit(this);
    m_recipients->setObjectName(QStringLiteral("showTeamRecipients"));
    m_recipients->setFont(Typography::monospacedFont(12));
    m_recipients->setMinimumHeight(80);
    m_recipients->setPlainText(m_draft.recipientsText);
    // QPlainTextEdit has no textEdited signal, and textChanged also fires for text set by code, so
    // the connection comes after setPlainText(). The text is staged exactly as typed, without
    // splitting it into addresses.
    connect(m_recipients, &QPlainTextEdit::textChanged, this,
            [this] { m_draft.recipientsText = m_recipients->toPlainText(); });
    team->addWidget(m_recipients);
}

}  // namespace corvallet
