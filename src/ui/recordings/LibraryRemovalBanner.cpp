/*
 * Shows a strip for the removal centre's pending take and offers to bring it back. All state flows
 * through the centre: its change signal runs sync, which shows, renames or hides the strip, while
 * the timer, the destructor and the button end by dismissing the removal there. m_shown links the
 * two sides, holding the id on display, or null while hidden.
 */
#include "ui/recordings/LibraryRemovalBanner.h"
#include "ui/kit/PlainLabel.h"

#include "project/LibraryRemovalCenter.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/kit/UndoManager.h"
#include "ui/recordings/LibraryRemovals.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <chrono>

namespace corvallet {

LibraryRemovalBanner::LibraryRemovalBanner(LibraryRemovals& removals, UndoManager* undo, Scheduler& scheduler,
                                           QWidget* parent)
    : QWidget(parent), m_removals(&removals), m_undo(undo), m_scheduler(scheduler)
{
    setObjectName(QStringLiteral("libraryRemovalBanner"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#libraryRemovalBanner { background: rgba(255,255,255,20); border-radius: 9px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto* trash = new PlainLabel;
    trash->setPixmap(SymbolIcon::pixmap(QStringLiteral("trash"), 12, Palette::secondary(), devicePixelRatioF()));
    row->addWidget(trash);
    m_text = new PlainLabel;
    m_text->setFont(Typography::systemFont(12, Typography::Weight::Medium));
    row->addWidget(m_text);
    row->addStretch(1);
    m_undoButton = new QPushButton(QStringLiteral("Undo"));
    m_undoButton->setFlat(true);
    m_undoButton->setFont(Typography::systemFont(12, Typography::Weight::Semibold));
    m_undoButton->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(Palette::accentBlue().name()));
    connect(m_undoButton, &QPushButton::clicked, this, &LibraryRemovalBanner::undo);
    row->addWidget(m_undoButton);
    connect(&LibraryRemovalCenter::shared(), &LibraryRemovalCenter::pendingChanged, this, &LibraryRemovalBanner::sync);
    // The signal reports later changes only; this call shows a removal already pending, or hides
    // the new banner.
    sync();
}

LibraryRemovalBanner::~LibraryRemovalBanner()
{
    m_timer.cancel();
    // Leaving the list ends the banner's removal: it does not come back.
    if (!m_shown.isNull())
        LibraryRemovalCenter::shared().dismiss(m_shown);
}

void LibraryRemovalBanner::sync()
{
    const std::optional<RecordingRemoval>& pending = LibraryRemovalCenter::shared().pending();
    if (!pending) {
        m_timer.cancel();
        m_shown = {};
        hide();
        return;
    }
    // A repeated signal for the same removal must not restart its countdown.
    if (pending->id == m_shown)
        return;
    m_shown = pending->id;
    QString name = pending->recording.filename;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Cuts only the last extension: "take.01.mov" becomes "take.01". A name whose only dot comes
    // first, such as ".mov", stays whole.
    if (dot > 0)
        name.truncate(dot);
    m_text->setText(QStringLiteral("Removed ") + name + QLatin1Char('.'));
    show();
    m_timer.cancel();
    // Captured by value, so the callback names the removal it was started for even if m_shown has
    // changed.
    const QUuid id = m_shown;
    QPointer<LibraryRemovalBanner> self(this);
    m_timer = m_scheduler.schedule(std::chrono::seconds(10), [self, id] {
        if (self)
            LibraryRemovalCenter::shared().dismiss(id);
    });
}

void LibraryRemovalBanner::undo()
{
    // A copy, unlike the reference in sync, because undoing may clear the centre's pending removal
    // while its id is still needed below.
    const std::optional<RecordingRemoval> pending = LibraryRemovalCenter::shared().pending();
    if (!pending)
        return;
    // The text must equal the action name LibraryRemovals::removeRecording sets. With another step
    // on top, undo() would revert that step instead, so the take is restored directly.
    if (m_undo && m_undo->canUndo() && m_undo->undoActionName() == QLatin1String("Remove Recording")) {
        m_undo->undo();
    } else if (m_removals) {
        m_removals->restore(*pending);
    }
    // The restore clears the pending removal; one that restored nothing goes too.
    LibraryRemovalCenter::shared().dismiss(pending->id);
}

}  // namespace corvallet
