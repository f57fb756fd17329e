#include "ui/settings/BatchSectionExportSheet.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/settings/EscapeCancels.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

QLabel* caption(const QString& text)
{
    return PreferenceWidgets::label(text, Typography::monospacedFont(9, Typography::Weight::Semibold),
                                    Palette::tertiary());
}

QDoubleSpinBox* handleField(double value)
{
    auto* field = new QDoubleSpinBox;
    field->setRange(0, 600);
    field->setDecimals(1);
    field->setSingleStep(1);
    field->setSuffix(QStringLiteral(" s"));
    field->setValue(value);
    field->setFont(Typography::monospacedFont(12));
    field->setFixedWidth(90);
    return field;
}

}  // namespace

BatchSectionExportSheet::BatchSectionExportSheet(const QList<LTCSection>& sections, const QStringList& sourceTrackNames,
                                                 SectionName sectionName, Export onExport,
                                                 std::function<void()> onCancel, const Choice& initial, QWidget* parent)
    : QDialog(parent), m_onExport(std::move(onExport)), m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("BatchSectionExportSheet"));
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* glyph = new QLabel;
    glyph->setPixmap(SymbolIcon::pixmap(QStringLiteral("square.and.arrow.up.on.square"),
                                        SymbolIcon::boxSizeForPointSize(15), Palette::accent(), devicePixelRatioF()));
    header->addWidget(glyph);
    header->addWidget(PreferenceWidgets::label(tr("Export Sections as Clips"),
                                               Typography::systemFont(15, Typography::Weight::Semibold),
                                               Palette::primary()));
    header->addStretch(1);
    column->addLayout(header);

    column->addWidget(caption(QStringLiteral("TIMECODE BLOCKS")));
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(4);
    for (int i = 0; i < sections.size(); ++i) {
        const LTCSection& section = sections[i];
        QString text = QStringLiteral("TC") + QString::number(i + 1) + QStringLiteral("   ") + section.startLTC
                       + QStringLiteral(" → ") + section.endLTC;
        if (sectionName) {
            if (const auto name = sectionName(section); name && !name->isEmpty())
                text += QStringLiteral("   ") + *name;
        }
        auto* box = new QCheckBox(text);
        box->setFont(Typography::monospacedFont(11));
        box->setChecked(initial.selected.contains(i));
        connect(box, &QCheckBox::toggled, this, &BatchSectionExportSheet::updateExportEnabled);
        m_sectionBoxes.append(box);
        listLayout->addWidget(box);
    }
    listLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(220);
    column->addWidget(scroll);

    auto* handles = new QHBoxLayout;
    handles->setSpacing(16);
    m_before = handleField(initial.before);
    m_after = handleField(initial.after);
    for (auto [label, field] : {std::pair{QStringLiteral("BEFORE"), m_before}, std::pair{QStringLiteral("AFTER"), m_after}}) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(caption(label));
        box->addWidget(field);
        handles->addLayout(box);
    }
    handles->addStretch(1);
    column->addLayout(handles);

    if (!sourceTrackNames.isEmpty()) {
        auto* tracks = new QVBoxLayout;
        tracks->setSpacing(4);
        tracks->addWidget(caption(QStringLiteral("AUDIO TRACKS")));
        for (int i = 0; i < sourceTrackNames.size(); ++i) {
            auto* box = new QCheckBox(sourceTrackNames[i]);
            box->setChecked(i < initial.trackSlots.size() && initial.trackSlots[i].has_value());
            m_trackBoxes.append(box);
            tracks->addWidget(box);
        }
        column->addLayout(tracks);
        column->addWidget(PreferenceWidgets::note(tr("No track ticked: the clip's usual audio."),
                                                  Typography::pixelSize(Typography::TextStyle::Caption),
                                                  Palette::secondary()));
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    m_export = new QPushButton(tr("Choose Folder…"));
    m_export->setDefault(true);
    QPalette prominent = m_export->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        prominent.setColor(group, QPalette::Button, Palette::accent());
        prominent.setColor(group, QPalette::ButtonText, Palette::white());
    }
    m_export->setPalette(prominent);
    connect(m_export, &QPushButton::clicked, this, [this] {
        if (!m_onExport)
            return;
        const Choice c = choice();
        QList<int> indices(c.selected.cbegin(), c.selected.cend());
        std::sort(indices.begin(), indices.end());
        QList<int> trackSlots;
        for (const auto& slot : c.trackSlots) {
            if (slot)
                trackSlots.append(*slot);
        }
        m_onExport(indices, c.before, c.after, trackSlots);
    });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_export);
    column->addLayout(buttons);
    updateExportEnabled();
}

BatchSectionExportSheet::Choice BatchSectionExportSheet::choice() const
{
    Choice c;
    for (int i = 0; i < m_sectionBoxes.size(); ++i) {
        if (m_sectionBoxes[i]->isChecked())
            c.selected.insert(i);
    }
    c.before = m_before->value();
    c.after = m_after->value();
    for (int i = 0; i < m_trackBoxes.size(); ++i)
        c.trackSlots.append(m_trackBoxes[i]->isChecked() ? std::optional<int>(i) : std::nullopt);
    return c;
}

void BatchSectionExportSheet::updateExportEnabled()
{
    m_export->setEnabled(std::any_of(m_sectionBoxes.cbegin(), m_sectionBoxes.cend(),
                                     [](const QCheckBox* box) { return box->isChecked(); }));
}

void BatchSectionExportSheet::keyPressEvent(QKeyEvent* event)
{
    if (!clickCancelOnEscape(event, m_cancel))
        QDialog::keyPressEvent(event);
}

}  // namespace corvallet
