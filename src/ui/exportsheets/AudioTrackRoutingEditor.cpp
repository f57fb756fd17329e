/*
 * Draws one row of controls per entry of m_slots and writes the user's choices back into that
 * list. m_slots is the single state: rebuildRows() derives the rows from it, while the picker,
 * remove and add handlers change it first and then call edited() to emit the new list. Handlers
 * capture their row's index, so the rows must be rebuilt whenever the number of outputs changes.
 * defaultSlots() is static and only proposes a starting list; the constructor takes whatever list
 * it is given.
 */
#include "ui/exportsheets/AudioTrackRoutingEditor.h"

#include "ui/exportsheets/ExportSheetStyle.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

AudioTrackRoutingEditor::AudioTrackRoutingEditor(const QStringList& sourceTrackNames, const Slots& outputs, QWidget* parent)
    : QWidget(parent), m_names(sourceTrackNames), m_slots(outputs)
{
    setObjectName(QStringLiteral("AudioTrackRoutingEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(ExportSheetStyle::tertiaryHeading(QStringLiteral("AUDIO TRACKS IN THE EXPORTED CLIP")));
    // A layout of its own for the rows lets rebuildRows() replace them without disturbing the
    // heading, the add button or the caption around them.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(6);
    column->addLayout(m_rows);

    m_add = new QPushButton(SymbolIcon::icon(QStringLiteral("plus.circle"), Palette::accent()), tr("Add Output Track"));
    m_add->setFlat(true);
    m_add->setFont(Typography::font(Typography::TextStyle::Caption));
    QPalette accent = m_add->palette();
    accent.setColor(QPalette::ButtonText, Palette::accent());
    m_add->setPalette(accent);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // rebuildRows() disables the button at the limit; this check keeps the list within it
        // however the click arrives.
        if (m_slots.size() >= outputLimit())
            return;
        m_slots.append(std::nullopt);
        rebuildRows();
        edited();
    });
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(m_add);
    addRow->addStretch(1);
    column->addLayout(addRow);
    column->addWidget(ExportSheetStyle::caption(
        tr("Left and Right are written as one stereo track, that's what timecode readers chase (\"LTC is right\"). One "
           "track alone stays mono; three or more are written as separate tracks."),
        Palette::secondary()));
    // Has to come after m_rows and m_add are created, because rebuildRows() uses both.
    rebuildRows();
}

AudioTrackRoutingEditor::Slots AudioTrackRoutingEditor::defaultSlots(const QStringList& names)
{
    const qsizetype n = names.size();
    if (n == 0)
        return {std::nullopt};
    if (n == 1)
        return {0};
    // The last track stands in when no name holds "ltc": four such tracks give {0, 3}.
    qsizetype ltc = n - 1;
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (names[i].toLower().contains(QStringLiteral("ltc"))) {
            ltc = i;
            break;
        }
    }
    // Left takes track 0 unless that is the LTC track. "Music, Voice, LTC" gives {0, 2}; "LTC,
    // Mix" gives {1, 0}.
    const int program = ltc == 0 ? 1 : 0;
    return {program, int(ltc)};
}

QString AudioTrackRoutingEditor::outputLabel(int position)
{
    if (position == 0)
        return QStringLiteral("Left");
    if (position == 1)
        return QStringLiteral("Right");
    return QStringLiteral("Track ") + QString::number(position + 1);
}

// At least two outputs are allowed even with a single source track, so Left and Right can both be
// filled from it; five source tracks allow five outputs.
int AudioTrackRoutingEditor::outputLimit() const
{
    return std::max(2, int(m_names.size()));
}

// Doesn't emit slotsEdited, so the owner can push a list in without hearing its own change back.
void AudioTrackRoutingEditor::setOutputSlots(const Slots& outputs)
{
    m_slots = outputs;
    rebuildRows();
}

void AudioTrackRoutingEditor::edited()
{
    emit slotsEdited(m_slots);
}

void AudioTrackRoutingEditor::rebuildRows()
{
    // Deleting a row widget also deletes the label, picker and buttons inside it, so the three
    // pointer lists are emptied together before new rows are added.
    qDeleteAll(m_rowWidgets);
    m_rowWidgets.clear();
    m_pickers.clear();
    m_removes.clear();
    for (int k = 0; k < m_slots.size(); ++k) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        QLabel* label = ExportSheetStyle::text(outputLabel(k), Typography::monospacedFont(11, Typography::Weight::Semibold),
                                               Palette::secondary());
        label->setFixedWidth(62);
        layout->addWidget(label);
        auto* picker = new QComboBox;
        picker->addItem(tr("None"), -1);
        for (int i = 0; i < m_names.size(); ++i)
            picker->addItem(QString::number(i + 1) + QStringLiteral(", ") + m_names[i], i);
        // findData() gives -1 for a tag the picker lacks; max() turns that into index 0, the
        // "None" entry.
        picker->setCurrentIndex(std::max(0, picker->findData(tagOf(m_slots[k]))));
        // activated fires for the user's choice only, so the setCurrentIndex() above reports
        // nothing. The row already shows the new choice, hence no rebuild.
        connect(picker, &QComboBox::activated, this, [this, k, picker](int) {
            if (k < m_slots.size()) {
                m_slots[k] = slotOfTag(picker->currentData().toInt());
                edited();
            }
        });
        layout->addWidget(picker, 1);
        m_pickers.append(picker);
        // A single remaining row gets no remove button, so the list can't be emptied from here.
        if (m_slots.size() >= 2) {
            auto* remove = new QPushButton(SymbolIcon::icon(QStringLiteral("minus.circle"), Palette::secondary()), QString());
            remove->setFlat(true);
            remove->setToolTip(tr("Drop this output from the track"));
            connect(remove, &QPushButton::clicked, this, [this, k] {
                // Between a removal and the queued rebuild the old rows still exist with their old
                // indexes, so k may lie past the end.
                if (m_slots.size() < 2 || k >= m_slots.size())
                    return;
                m_slots.removeAt(k);
                // The rows are rebuilt after this click has returned.
                QMetaObject::invokeMethod(this, [this] { rebuildRows(); }, Qt::QueuedConnection);
                edited();
            });
            layout->addWidget(remove);
            m_removes.append(remove);
        }
        m_rows->addWidget(row);
        m_rowWidgets.append(row);
    }
    m_add->setEnabled(m_slots.size() < outputLimit());
}

}  // namespace corvallet
