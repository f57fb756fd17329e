#include "ui/live/LiveNoteSheet.h"

#include "model/NoteCategory.h"
#include "ui/kit/KeysBeforeFocus.h"
#include "ui/kit/Spinner.h"
#include "ui/live/LiveNotes.h"
#include "ui/notes/NoteCaptureSheet.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <utility>

namespace corvallet {

LiveNoteSheet::LiveNoteSheet(LiveNotes& notes, QWidget* parent) : QDialog(parent), m_notes(notes)
{
    setWindowTitle(QStringLiteral("Add Note"));
    // A person types as Note is pressed: keys typed before the window
    // manager gives the sheet the keyboard come to it all the same.
    KeysBeforeFocus::keep(*this);
    m_pages = new QStackedLayout(this);
    m_pages->setSizeConstraint(QLayout::SetFixedSize);

    // Until the draft exists: only the progress indicator, 40 on every side.
    auto* progressPage = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->setContentsMargins(40, 40, 40, 40);
    m_progress = new Spinner(Spinner::Size::Regular, progressPage);
    progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);
    // The page holds the keyboard while it shows, so that what is typed
    // reaches this sheet (and is kept) rather than nothing.
    progressPage->setFocusPolicy(Qt::StrongFocus);
    m_pages->addWidget(progressPage);
    setFocusProxy(progressPage);

    connect(&m_notes, &LiveNotes::pendingNoteDraftChanged, this, &LiveNoteSheet::refreshDraft);
    refreshDraft();
}

void LiveNoteSheet::refreshDraft()
{
    const std::optional<PendingNoteDraft>& draft = m_notes.pendingNoteDraft();
    if (m_capture) {
        m_pages->removeWidget(m_capture);
        m_capture->deleteLater();
        m_capture = nullptr;
    }
    if (!draft) {
        m_pages->setCurrentIndex(0);
        setFocusProxy(m_pages->widget(0));
        if (isVisible())
            m_pages->widget(0)->setFocus(Qt::OtherFocusReason);
        return;
    }
    LiveNotes* notes = &m_notes;
    NoteCaptureSheet::Inputs inputs;
    inputs.noteText = Binding<QString>::property(notes, &LiveNotes::noteText, &LiveNotes::setNoteText,
                                                 &LiveNotes::noteTextChanged);
    inputs.category = Binding<NoteCategory>::property(notes, &LiveNotes::noteCategory, &LiveNotes::setNoteCategory,
                                                      &LiveNotes::noteCategoryChanged);
    inputs.lockedTime = draft->lockedTime;
    inputs.lockedTimestamp = draft->videoTimestamp;
    inputs.lastCueLabel = draft->lastCueLabel;
    inputs.titleText = QStringLiteral("Add Note");
    inputs.iconName = QStringLiteral("note.text.badge.plus");
    inputs.actionLabel = QStringLiteral("Add Note");
    inputs.allowEmpty = false;
    inputs.showsDepartments = true;
    QPointer<LiveNotes> weakNotes(notes);
    inputs.onRequestFrame = [weakNotes](NoteCaptureSheet::FrameCompletion completion) {
        if (weakNotes)
            weakNotes->requestNoteFrame(std::move(completion));
    };
    QPointer<LiveNoteSheet> self(this);
    inputs.onCommit = [weakNotes, self](const QString& text, NoteCategory category,
                                        const std::optional<QList<AnnotationShape>>& shapes) {
        if (self)
            self->m_committed = true;
        if (weakNotes)
            weakNotes->commitNote(text, category, shapes);
    };
    m_capture = new NoteCaptureSheet(std::move(inputs), m_notes.defaults(), this);
    // Committing closes the sheet as added, cancelling as dismissed.
    connect(m_capture, &NoteCaptureSheet::dismissRequested, this,
            [this] { done(std::exchange(m_committed, false) ? QDialog::Accepted : QDialog::Rejected); });
    m_pages->addWidget(m_capture);
    m_pages->setCurrentWidget(m_capture);
    setFocusProxy(m_capture->noteField());
    m_capture->noteField()->setFocus(Qt::OtherFocusReason);
    // What was typed before the form existed goes into its field as typed
    // (a Return typed ahead adds the note as it would have then).
    const QPointer<QLineEdit> field(m_capture->noteField());
    for (std::unique_ptr<QKeyEvent>& key : std::exchange(m_typedAhead, {})) {
        if (!field)
            break;
        QCoreApplication::sendEvent(field, key.get());
    }
}

void LiveNoteSheet::keyPressEvent(QKeyEvent* event)
{
    // Keys come here unused only while the progress shows; Escape still
    // closes the sheet.
    if (!m_capture && event->key() != Qt::Key_Escape) {
        m_typedAhead.push_back(std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent*>(event->clone())));
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LiveNoteSheet::reject()
{
    // Escape or closing the window cancels as the sheet's own Cancel does:
    // the typed text is dropped.
    if (m_capture) {
        m_capture->cancel();
        return;
    }
    m_typedAhead.clear();
    QDialog::reject();
}

bool LiveNoteSheet::showsProgress() const
{
    return m_pages->currentIndex() == 0;
}

}  // namespace corvallet
