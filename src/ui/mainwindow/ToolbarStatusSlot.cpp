/*
 * Holds two chips in one row without margins and shows at most one of them, as the choice passed
 * to apply() says. The chips are switched directly, while the coming and going of the whole slot
 * is left to its transition.
 */
#include "ToolbarStatusSlot.h"

#include "ToolbarNotRecordingChip.h"
#include "ToolbarItemTransition.h"
#include "ToolbarSilentAudioChip.h"
#include "ui/kit/Palette.h"

#include <QHBoxLayout>

namespace corvallet {

ToolbarStatusSlot::ToolbarStatusSlot(Scheduler& scheduler, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("toolbarStatusSlot"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_silent = new ToolbarSilentAudioChip(0, scheduler, this);
    m_notRecording = new ToolbarNotRecordingChip(QStringLiteral("NOT RECORDING"), Palette::red(), scheduler, this);
    // The casts give the braced list a single element type. Both chips start hidden until apply()
    // picks one.
    for (QWidget* chip : {static_cast<QWidget*>(m_silent), static_cast<QWidget*>(m_notRecording)}) {
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        chip->hide();
        row->addWidget(chip);
    }
    m_transition = new ToolbarItemTransition(this, scheduler);
    m_transition->setPresent(false);
}

void ToolbarStatusSlot::apply(const LiveStatusChipChoice& choice)
{
    // Changes at once, so kind() can already be none while the old chip is still fading.
    m_kind = choice.kind;
    // Only the chip about to be shown is updated; the not-recording chip is touched only when its
    // label or tint differs.
    if (choice.kind == LiveStatusChipChoice::Kind::silentAudio)
        m_silent->setSeconds(choice.silentSeconds);
    else if (choice.kind == LiveStatusChipChoice::Kind::notRecording
             && (m_notRecording->label() != choice.label || m_notRecording->tint() != choice.tint))
        m_notRecording->setLabel(choice.label, choice.tint);
    // Leaving, the slot keeps the chip it had while it fades.
    if (choice.kind != LiveStatusChipChoice::Kind::none) {
        m_silent->setVisible(choice.kind == LiveStatusChipChoice::Kind::silentAudio);
        m_notRecording->setVisible(choice.kind == LiveStatusChipChoice::Kind::notRecording);
    }
    m_transition->setPresent(choice.kind != LiveStatusChipChoice::Kind::none);
}

}  // namespace corvallet
