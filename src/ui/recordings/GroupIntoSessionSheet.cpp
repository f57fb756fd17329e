/*
 * Builds a small modal form around one name field and passes the entered name with the given takes
 * to the project. The button's enabled state follows the field's text, and both the button and
 * Return lead to the same grouping step. That step closes the dialog only when the project reports
 * success, so a refusal leaves the typed name in place for another try.
 */
#include "ui/recordings/GroupIntoSessionSheet.h"
#include "ui/kit/PlainLabel.h"

#include "project/ProjectManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

GroupIntoSessionSheet::GroupIntoSessionSheet(ProjectManager& project, QList<ProjectRecording> recordings,
                                             std::function<void()> onDone, QWidget* parent)
    : QDialog(parent), m_project(project), m_recordings(std::move(recordings)), m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("groupIntoSessionSheet"));
    setWindowTitle(QStringLiteral("Group into New Session"));
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* heading = new PlainLabel(QStringLiteral("Group into New Session"));
    heading->setFont(Typography::font(Typography::TextStyle::Headline, Typography::Weight::Semibold));
    column->addWidget(heading);
    auto* caption = new PlainLabel(QString::number(m_recordings.size()) +
                               QStringLiteral(" takes move into one session. Files on disk are not renamed or moved."));
    caption->setWordWrap(true);
    caption->setFont(Typography::font(Typography::TextStyle::Caption));
    caption->setStyleSheet(QStringLiteral("color: %1").arg(Palette::secondary().name(QColor::HexArgb)));
    column->addWidget(caption);
    m_name = new QLineEdit;
    m_name->setPlaceholderText(QStringLiteral("Session name"));
    column->addWidget(m_name);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    // With auto-default off on both buttons the dialog has no default button, so Return in the
    // field does not also click one and run a second action.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_group = new QPushButton(QStringLiteral("Group"));
    m_group->setAutoDefault(false);
    connect(m_group, &QPushButton::clicked, this, &GroupIntoSessionSheet::group);
    buttons->addWidget(m_group);
    column->addLayout(buttons);
    // Return in the field groups whatever the button's state; the dialog's
    // own default-button handling would skip a disabled button.
    connect(m_name, &QLineEdit::returnPressed, this, &GroupIntoSessionSheet::group);
    // The trimmed text decides, so a name of three spaces keeps the button disabled, just as an
    // empty one does.
    const auto syncEnabled = [this] { m_group->setEnabled(!m_name->text().trimmed().isEmpty()); };
    connect(m_name, &QLineEdit::textChanged, this, syncEnabled);
    // Run once by hand because textChanged has not fired yet, and the button would otherwise start
    // enabled over an empty field.
    syncEnabled();
}

// The project is held by reference and must outlive the sheet. The name goes to it as typed,
// without the trimming used for the button.
void GroupIntoSessionSheet::group()
{
    if (!m_project.groupRecordingsIntoNewSession(m_recordings, m_name->text()))
        return;
    // The callback is optional and runs before accept(), so the caller's follow-up work is done by
    // the time the dialog reports its result.
    if (m_onDone)
        m_onDone();
    accept();
}

}  // namespace corvallet
