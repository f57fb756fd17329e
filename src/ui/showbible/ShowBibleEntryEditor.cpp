/*
 * Builds the form for one show bible entry and writes each edit straight to the project. The
 * constructor lays out the fields, fills them from the entry and only then connects them, after
 * which a change in one field runs save. The project is held by reference and must outlive the
 * editor.
 */
#include "ui/showbible/ShowBibleEntryEditor.h"
#include "ui/kit/PlainLabel.h"

#include "project/ProjectManager.h"
#include "showbible/ShowBibleEntryEdit.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

ShowBibleEntryEditor::ShowBibleEntryEditor(ProjectManager& project, const ShowBibleEntry& entry, QWidget* parent)
    : QWidget(parent), m_project(project), m_entry(entry)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* form = new QFormLayout;
    m_title = new QLineEdit(this);
    m_title->setAccessibleName(QStringLiteral("Title"));
    form->addRow(QStringLiteral("Title"), m_title);
    m_cue = new QLineEdit(this);
    m_cue->setAccessibleName(QStringLiteral("Cue number (optional)"));
    m_cue->setMaximumWidth(200);
    form->addRow(QStringLiteral("Cue number (optional)"), m_cue);
    layout->addLayout(form);
    auto* noteHeader = new PlainLabel(QStringLiteral("Note"), this);
    noteHeader->setFont(Typography::font(Typography::TextStyle::Headline));
    layout->addWidget(noteHeader);
    m_body = new QPlainTextEdit(this);
    m_body->setMinimumHeight(200);
    m_body->setFont(Typography::font(Typography::TextStyle::Body));
    // The stretch gives the note text the spare height when the pane grows.
    layout->addWidget(m_body, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_delete = new QPushButton(SymbolIcon::icon(QStringLiteral("trash"), Palette::red()), QStringLiteral("Delete"), this);
    QPalette red = m_delete->palette();
    red.setColor(QPalette::ButtonText, Palette::red());
    m_delete->setPalette(red);
    row->addWidget(m_delete);
    layout->addLayout(row);

    m_filling = true;
    // Filling comes before the connections below, so these calls reach no slot and opening an
    // entry writes nothing back.
    m_title->setText(entry.title);
    m_body->setPlainText(entry.body);
    m_cue->setText(ShowBibleEntryEdit::cueText(entry));
    m_filling = false;

    connect(m_title, &QLineEdit::textChanged, this, &ShowBibleEntryEditor::save);
    connect(m_cue, &QLineEdit::textChanged, this, &ShowBibleEntryEditor::save);
    connect(m_body, &QPlainTextEdit::textChanged, this, &ShowBibleEntryEditor::save);
    // This removes the entry by its id and does nothing to the editor itself; closing or replacing
    // it is up to the host.
    connect(m_delete, &QPushButton::clicked, this, [this] { m_project.removeShowBibleEntry(m_entry.id); });
}

void ShowBibleEntryEditor::save()
{
    if (m_filling)
        return;
    // m_entry stays as it was when the editor opened, so each save starts from that state and
    // passes the current text of all three fields, not just the one that changed.
    m_project.updateShowBibleEntry(
        ShowBibleEntryEdit::edited(m_entry, m_title->text(), m_body->toPlainText(), m_cue->text()));
}

}  // namespace corvallet
