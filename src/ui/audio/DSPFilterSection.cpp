/*
 * Keeps a card holding one DSPTrackRow per input track, matched to the track count alone. Each row
 * gets its position once and reads its track by that index, refreshing itself on tracksChanged, so
 * this code handles only rows and the dividers between them.
 */
#include "ui/audio/DSPFilterSection.h"

#include "audio/AudioSetupManager.h"
#include "ui/audio/AudioViewLabel.h"
#include "ui/audio/DSPTrackRow.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

DSPFilterSection::DSPFilterSection(AudioSetupManager& audioSetup, QWidget* parent)
    : QWidget(parent), m_audio(audioSetup)
{
    setObjectName(QStringLiteral("dspFiltersSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel* heading = audioViewLabel(QStringLiteral("DSP FILTERS"),
                                     Typography::font(Typography::TextStyle::Caption2, Typography::Weight::Bold),
                                     Palette::secondary(), this);
    heading->setContentsMargins(2, 0, 0, 0);
    layout->addWidget(heading);

    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("dspFiltersCard"));
    m_card->setStyleSheet(QStringLiteral("#dspFiltersCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
                              .arg(Palette::cssRgba(Palette::withOpacity(Palette::white(), 0.04)),
                                   Palette::cssRgba(Palette::withOpacity(Palette::white(), 0.10))));
    m_rowsLayout = new QVBoxLayout(m_card);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // Keeps a strip of the card visible when there are no tracks.
    m_card->setMinimumHeight(8);
    layout->addWidget(m_card);

    connect(&m_audio, &AudioSetupManager::tracksChanged, this, &DSPFilterSection::sync);
    sync();
}

// Adds or removes at the end until the counts match, so with an unchanged count it does nothing.
// Going from 3 tracks to 1 deletes two rows and two dividers. The last remaining row has no
// divider, hence the check for an empty list.
void DSPFilterSection::sync()
{
    const int count = int(m_audio.tracks().size());
    while (m_rows.size() > count) {
        delete m_rows.takeLast();
        if (!m_dividers.isEmpty())
            delete m_dividers.takeLast();
    }
    while (m_rows.size() < count) {
        // A divider goes in ahead of each row but the first, which keeps one divider fewer than
        // rows.
        if (!m_rows.isEmpty()) {
            auto* divider = new QFrame(m_card);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1;")
                                       .arg(Palette::cssRgba(Palette::withOpacity(Palette::separator(), 0.3))));
            m_rowsLayout->addWidget(divider);
            m_dividers.append(divider);
        }
        // The list's size before the append is the new row's track index.
        auto* row = new DSPTrackRow(m_audio, m_audio.meters(), int(m_rows.size()), m_card);
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
}

}  // namespace corvallet
