#include "ui/live/LiveNoteSheet.h"

#include "model/NoteCategory.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Typography.h"
#include "ui/live/LiveNotes.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvallet {

LiveNoteSheet::LiveNoteSheet(LiveNotes& notes, QWidget* parent) : QDialog(parent), m_notes(notes)
{
    setWindowTitle(QStringLiteral("Add Note"));
    m_pages = new QStackedLayout(this);

    // Until the draft exists: only the progress indicator, 40 on every side.
    auto* progressPage = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->setContentsMargins(40, 40, 40, 40);
    m_progress = new Spinner(Spinner::Size::Regular, progressPage);
    progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);
    m_pages->addWidget(progressPage);

    m_form = new QWidget(this);
    auto* form = new QVBoxLayout(m_form);
    auto* title = new QLabel(QStringLiteral("Add Note"), m_form);
    title->setFont(Typography::font(Typography::TextStyle::Headline));
    form->addWidget(title);
    m_lockedTime = new QLabel(m_form);
    m_lockedTime->setFont(Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Callout)));
    form->addWidget(m_lockedTime);
    m_lastCue = new QLabel(m_form);
    m_lastCue->setFont(Typography::font(Typography::TextStyle::Callout));
    form->addWidget(m_lastCue);

    m_department = new QComboBox(m_form);
    for (NoteCategory category : allNoteCategories())
        m_department->addItem(builtInName(category), rawValue(category));
    form->addWidget(m_department);

    // The programme picture at this moment, asked of the writer on request.
    m_snapshotView = new QLabel(m_form);
    m_snapshotView->setAlignment(Qt::AlignCenter);
    m_snapshotView->hide();
    form->addWidget(m_snapshotView);

    m_text = new QPlainTextEdit(m_form);
    m_text->setPlaceholderText(QStringLiteral("Note"));
    form->addWidget(m_text, 1);

    auto* buttons = new QHBoxLayout();
    m_snapshot = new QPushButton(QStringLiteral("Snapshot"), m_form);
    buttons->addWidget(m_snapshot);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_form);
    m_add = new QPushButton(QStringLiteral("Add Note"), m_form);
    m_add->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_add);
    form->addLayout(buttons);
    m_pages->addWidget(m_form);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &LiveNoteSheet::addNote);
    connect(m_snapshot, &QPushButton::clicked, this, &LiveNoteSheet::requestSnapshot);
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        m_notes.setNoteText(m_text->toPlainText());
        // A note of white space only cannot be added.
        m_add->setEnabled(!m_text->toPlainText().trimmed().isEmpty());
    });
    connect(&m_notes, &LiveNotes::noteTextChanged, this, [this] {
        if (m_text->toPlainText() != m_notes.noteText())
            m_text->setPlainText(m_notes.noteText());
    });
    connect(m_department, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < allNoteCategories().size())
            m_notes.setNoteCategory(allNoteCategories().at(index));
    });
    connect(&m_notes, &LiveNotes::noteCategoryChanged, this, [this] {
        m_department->setCurrentIndex(int(allNoteCategories().indexOf(m_notes.noteCategory())));
    });
    connect(&m_notes, &LiveNotes::pendingNoteDraftChanged, this, &LiveNoteSheet::refreshDraft);

    m_text->setPlainText(m_notes.noteText());
    m_department->setCurrentIndex(int(allNoteCategories().indexOf(m_notes.noteCategory())));
    m_add->setEnabled(!m_notes.noteText().trimmed().isEmpty());
    refreshDraft();
}

void LiveNoteSheet::refreshDraft()
{
    const std::optional<PendingNoteDraft>& draft = m_notes.pendingNoteDraft();
    if (!draft) {
        m_pages->setCurrentIndex(0);
        return;
    }
    m_lockedTime->setText(draft->lockedTime);
    m_lastCue->setText(draft->lastCueLabel.value_or(QString()));
    m_lastCue->setVisible(draft->lastCueLabel.has_value());
    m_pages->setCurrentIndex(1);
    m_text->setFocus();
}

bool LiveNoteSheet::showsProgress() const
{
    return m_pages->currentIndex() == 0;
}

QString LiveNoteSheet::lockedTimeText() const
{
    return m_lockedTime->text();
}

QString LiveNoteSheet::lastCueText() const
{
    return m_lastCue->isVisibleTo(this) ? m_lastCue->text() : QString();
}

void LiveNoteSheet::requestSnapshot()
{
    m_snapshot->setEnabled(false);
    QPointer<LiveNoteSheet> self(this);
    m_notes.requestNoteFrame([self](std::optional<QImage> image) {
        // The sheet may have closed before the frame came.
        if (!self)
            return;
        self->m_snapshot->setEnabled(true);
        if (!image) {
            self->m_snapshotView->hide();
            return;
        }
        self->m_snapshotView->setPixmap(QPixmap::fromImage(
            image->scaled(QSize(320, 180), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        self->m_snapshotView->show();
    });
}

bool LiveNoteSheet::hasSnapshot() const
{
    return m_snapshotView->isVisibleTo(this) && !m_snapshotView->pixmap().isNull();
}

void LiveNoteSheet::addNote()
{
    if (m_notes.noteText().trimmed().isEmpty())
        return;
    m_notes.commitNote(m_notes.noteText(), m_notes.noteCategory());
    // The note is in; nothing typed is left to keep its draft for.
    m_notes.setNoteText(QString());
    accept();
}

}  // namespace corvallet
