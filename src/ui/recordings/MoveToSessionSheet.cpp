/*
 * Builds a dialog that lists the sessions a take can move to and offers a field for a new one. The
 * constructor looks the take up by id and fills the options once; later changes to the project
 * don't refresh them. Picking a session or naming a new one calls the project manager and then
 * accepts the dialog, while Cancel rejects it with nothing moved. If the id matches no recording,
 * m_found stays false and neither path moves anything.
 */
#include "ui/recordings/MoveToSessionSheet.h"
#include "ui/kit/PlainLabel.h"

#include "library/LibraryOrdering.h"
#include "model/SessionFilename.h"
#include "project/LibrarySessions.h"
#include "project/ProjectManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

// Tries the sources in order and takes the first that answers: the stored title, a fixed text for
// "new-session-" keys, the title parsed from the key as a filename, and last the key with
// underscores as spaces, so "Stage_left" gives "Stage left".
QString MoveToSessionSheet::sessionTitle(const ProjectManager& project, const QString& key)
{
    const auto stored = project.sessionDetails().constFind(key);
    if (stored != project.sessionDetails().constEnd() && stored->title)
        return *stored->title;
    // Tested before the filename parser and the fallback, so that a generated key is never shown
    // as a title.
    if (key.startsWith(QLatin1String("new-session-")))
        return QStringLiteral("New session");
    if (const auto title = recordingTitleFromFilename(key))
        return title->label;
    return QString(key).replace(QLatin1Char('_'), QLatin1Char(' '));
}

QList<MoveToSessionSheet::Option> MoveToSessionSheet::otherSessions(const ProjectManager& project,
                                                                    const QUuid& recordingID)
{
    const ProjectRecording* recording = nullptr;
    for (const ProjectRecording& r : project.recordings()) {
        if (r.id == recordingID) {
            recording = &r;
            break;
        }
    }
    // An unknown id gives an empty list, the same result as a library whose only session is the
    // take's own.
    if (!recording)
        return {};
    const QString own = LibrarySessions::sessionKey(*recording);
    QList<Option> options;
    for (const LibraryOrdering::Group& group :
         LibraryOrdering::order(LibrarySessions::items(project.recordings()), LibrarySort::oldestFirst, std::nullopt)) {
        // Leaves out the take's current session, as moving there would change nothing.
        if (group.key == own)
            continue;
        options.append({group.key, sessionTitle(project, group.key), int(group.ids.size())});
    }
    return options;
}

MoveToSessionSheet::MoveToSessionSheet(ProjectManager& project, const QUuid& recordingID, QWidget* parent)
    : QDialog(parent), m_project(project), m_recordingID(recordingID)
{
    setObjectName(QStringLiteral("moveToSessionSheet"));
    setWindowTitle(QStringLiteral("Move to Session"));
    setFixedWidth(380);
    QString filename;
    for (const ProjectRecording& r : project.recordings()) {
        if (r.id == recordingID) {
            m_found = true;
            filename = r.filename;
        }
    }
    // For an id that wasn't found this is empty as well, so the sheet shows the "No other
    // sessions" text, keeps New Session disabled and can only be cancelled.
    m_options = otherSessions(project, recordingID);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* heading = new PlainLabel(QStringLiteral("Move to Session"));
    heading->setFont(Typography::font(Typography::TextStyle::Headline, Typography::Weight::Semibold));
    column->addWidget(heading);
    const QString secondary = QStringLiteral("color: %1").arg(Palette::secondary().name(QColor::HexArgb));
    if (m_found) {
        // Cuts the last extension only: "take.01.mov" shows "take.01". A name without a dot (-1)
        // or with its only dot in front (0), such as ".mov", is shown whole.
        const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
        auto* name = new PlainLabel(dot > 0 ? filename.left(dot) : filename);
        name->setFont(Typography::font(Typography::TextStyle::Caption));
        name->setStyleSheet(secondary);
        column->addWidget(name);
    }
    if (m_options.isEmpty()) {
        auto* none = new PlainLabel(QStringLiteral("No other sessions yet."));
        none->setObjectName(QStringLiteral("noOtherSessions"));
        none->setFont(Typography::font(Typography::TextStyle::Callout));
        none->setStyleSheet(secondary);
        column->addWidget(none);
    } else {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(240);
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        for (const Option& option : m_options) {
            auto* button = new QPushButton;
            button->setObjectName(QStringLiteral("session|") + option.key);
            button->setFlat(true);
            // Push buttons in a QDialog are auto-default unless told otherwise, and Return in the
            // name field would then press one. A button added to this sheet needs the same call.
            button->setAutoDefault(false);
            auto* line = new QHBoxLayout(button);
            line->setContentsMargins(4, 4, 4, 4);
            line->addWidget(new PlainLabel(option.title));
            line->addStretch(1);
            auto* count = new PlainLabel(QString::number(option.count) +
                                     (option.count == 1 ? QStringLiteral(" take") : QStringLiteral(" takes")));
            count->setStyleSheet(secondary);
            line->addWidget(count);
            // A push button takes its size hint from its own text and icon, not from labels laid
            // out inside it, so the height is set by hand.
            button->setMinimumHeight(28);
            // The click handler keeps its own copy of the key, since `option` is only a reference
            // used by this loop.
            const QString key = option.key;
            connect(button, &QPushButton::clicked, this, [this, key] { chooseSession(key); });
            rows->addWidget(button);
        }
        // Takes up the spare height, so that a few sessions stay at the top instead of spreading
        // out.
        rows->addStretch(1);
        scroll->setWidget(list);
        column->addWidget(scroll);
    }
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto* newRow = new QHBoxLayout;
    m_name = new QLineEdit;
    m_name->setPlaceholderText(QStringLiteral("New session name"));
    newRow->addWidget(m_name, 1);
    m_newSession = new QPushButton(QStringLiteral("New Session"));
    m_newSession->setAutoDefault(false);
    connect(m_newSession, &QPushButton::clicked, this, &MoveToSessionSheet::makeNewSession);
    newRow->addWidget(m_newSession);
    column->addLayout(newRow);
    const auto syncEnabled = [this] { m_newSession->setEnabled(m_found && !m_name->text().trimmed().isEmpty()); };
    connect(m_name, &QLineEdit::textChanged, this, syncEnabled);
    // textChanged doesn't fire for the initial empty field, so the first state is set by hand;
    // without this the button would start enabled.
    syncEnabled();
    auto* cancelRow = new QHBoxLayout;
    cancelRow->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    cancelRow->addWidget(cancel);
    column->addLayout(cancelRow);
}

void MoveToSessionSheet::chooseSession(const QString& key)
{
    // With no matching recording the project is left alone, yet the dialog still closes as
    // accepted.
    if (m_found)
        m_project.moveRecordingToSession(m_recordingID, key);
    accept();
}

void MoveToSessionSheet::makeNewSession()
{
    // Repeats the button's condition because the method is public and can be called without a
    // click. A name of spaces alone is refused and the sheet stays open.
    if (!m_found || m_name->text().trimmed().isEmpty())
        return;
    // Trimming serves only the check above; the name is passed on as typed, outer spaces included.
    m_project.moveRecordingToNewSession(m_recordingID, m_name->text());
    accept();
}

}  // namespace corvallet
