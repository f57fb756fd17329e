/*
 * Builds a small dialog with three text fields, the two times filled from the given group, and
 * turns them into a new project section on Save. Save runs confirm() and then closes the dialog
 * whatever it returned; Cancel closes it without touching the project. confirm() reads the fields
 * at that moment, so text set through the accessors counts as if typed.
 */
#include "ui/recordings/TimecodeSectionNameSheet.h"
#include "ui/kit/PlainLabel.h"

#include "model/TimecodeSection.h"
#include "project/ProjectManager.h"
#include "ui/kit/Typography.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

TimecodeSectionNameSheet::TimecodeSectionNameSheet(ProjectManager& project, const TimecodeGroup& group,
                                                   QWidget* parent)
    : QDialog(parent), m_project(project)
{
    setObjectName(QStringLiteral("timecodeSectionNameSheet"));
    setWindowTitle(QStringLiteral("Name Section"));
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* heading = new PlainLabel(QStringLiteral("Name Section"));
    heading->setFont(Typography::font(Typography::TextStyle::Headline, Typography::Weight::Semibold));
    column->addWidget(heading);
    auto* form = new QFormLayout;
    m_name = new QLineEdit;
    m_name->setPlaceholderText(QStringLiteral("Section name"));
    form->addRow(QStringLiteral("Name"), m_name);
    m_start = new QLineEdit(formatSecondsHMS(group.startSeconds));
    form->addRow(QStringLiteral("Start"), m_start);
    m_end = new QLineEdit(formatSecondsHMS(group.endSeconds));
    form->addRow(QStringLiteral("End"), m_end);
    column->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then
    // trigger Cancel. With this, Enter in a field goes to Save.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, [this] {
        confirm();
        accept();
    });
    buttons->addWidget(save);
    column->addLayout(buttons);
}

bool TimecodeSectionNameSheet::confirm()
{
    const QString name = m_name->text().trimmed();
    const std::optional<double> start = parseTimecodeComponents(m_start->text().trimmed());
    const std::optional<double> end = parseTimecodeComponents(m_end->text().trimmed());
    // The negated less-than refuses equal times as well as reversed ones: 60 to 60 adds nothing,
    // 60 to 61 is accepted.
    if (name.isEmpty() || !start || !end || !(*start < *end))
        return false;
    // The project takes a whole list back, so the new section is appended to a local list and set
    // in one step. Overlaps and repeated names are not checked here.
    QList<TimecodeSection> sections = m_project.timecodeSections();
    sections.append(TimecodeSection{QUuid::createUuid(), name, *start, *end, QString()});
    m_project.setTimecodeSections(sections);
    m_project.setIsDirty(true);
    return true;
}

}  // namespace corvallet
