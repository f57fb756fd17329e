// The first two steps of the new-show wizard: the show's name and its
// schedule (acts, intervals, curtain times).
#include "ui/wizard/NewShowPages.h"

#include "ui/kit/AnimatedVisibility.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/wizard/WizardControls.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace corvallet {

namespace {
using Console = NewShowState::Console;
using MediaServer = NewShowState::MediaServer;
using TC = NewShowState::TC;
}  // namespace

// The context is captured by value in the handlers below. The copy still refers to the wizard's
// own state, so they keep working after this function returns and the caller's context struct is
// gone.
QWidget* newShowDetailsPage(const NewShowPageContext& ctx)
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 16);
    auto* field = new QVBoxLayout;
    field->setSpacing(5);
    field->addWidget(fieldLabel(QStringLiteral("Show name"), true, page));
    auto* name = new QLineEdit(ctx.state.name, page);
    name->setObjectName(QStringLiteral("showNameField"));
    name->setPlaceholderText(QStringLiteral("e.g. Brindlewick"));
    // textEdited fires for the user's typing and not for setText. The text is stored as typed, so
    // an emptied field leaves an empty name in the state. The state is written first because
    // refreshChrome follows it.
    QObject::connect(name, &QLineEdit::textEdited, &ctx.wizard, [ctx](const QString& text) {
        ctx.state.name = text;
        ctx.refreshChrome();
    });
    field->addWidget(name);
    column->addLayout(field);
    // Focused with the proposed name selected, so typing replaces it.
    QTimer::singleShot(0, name, [name] {
        // The zero timer runs once control is back in the event loop, which gives the caller time
        // to place the page first. With the field as its context, the timer is dropped if the
        // field is destroyed before then.
        name->setFocus();
        name->selectAll();
    });
    return page;
}

// The act rows and the curtain chips are each rebuilt whole from the state when their list
// changes, while typing in a field only writes its text back to the state.
QWidget* newShowSchedulePage(const NewShowPageContext& ctx)
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 14);
    NewShowSchedule& schedule = ctx.state.schedule;

    auto* countRow = new QHBoxLayout;
    countRow->addWidget(pageText(QStringLiteral("Number of acts"), 13, Palette::primary(), page));
    auto* count = new QSpinBox(page);
    count->setObjectName(QStringLiteral("actCountStepper"));
    count->setRange(NewShowSchedule::minActs, NewShowSchedule::maxActs);
    // Set before valueChanged is connected below, so building the page does not run setActCount.
    // The range comes first because the spin box clamps a value to the range it has at that
    // moment.
    count->setValue(schedule.actCount);
    count->setFixedWidth(110);
    countRow->addWidget(count);
    countRow->addStretch(1);
    column->addLayout(countRow);

    auto* acts = new QWidget(page);
    auto* actsColumn = pageColumn(acts, 6);
    column->addWidget(acts);
    auto fillActs = [ctx, acts, actsColumn] {
        // takeAt returns null once the layout is empty. A layout item does not own its widget, so
        // both are deleted. Deleting at once works here because a refill starts from the spin box,
        // which lives outside these rows; the old fields' connections go with them.
        while (QLayoutItem* item = actsColumn->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        NewShowSchedule& schedule = ctx.state.schedule;
        // Three acts give five rows: Act 1, interval 0, Act 2, interval 1, Act 3.
        for (int i = 0; i < schedule.actCount; ++i) {
            auto* act = new QWidget(acts);
            auto* actRow = new QHBoxLayout(act);
            actRow->setContentsMargins(0, 0, 0, 0);
            actRow->setSpacing(8);
            QLabel* label = pageText(QStringLiteral("Act %1").arg(i + 1), 13, Palette::primary(), act,
                                     Typography::Weight::Semibold);
            label->setFixedWidth(54);
            actRow->addWidget(label);
            for (int side = 0; side < 2; ++side) {
                auto* cue = new QLineEdit(act);
                // Indexes in object names count from zero, unlike the label: actCue.0.1 is the
                // last cue of Act 1.
                cue->setObjectName(QStringLiteral("actCue.%1.%2").arg(i).arg(side));
                cue->setPlaceholderText(side == 0 ? QStringLiteral("first cue") : QStringLiteral("last cue"));
                cue->setFixedWidth(90);
                if (i < schedule.actCues.size())
                    cue->setText(side == 0 ? schedule.actCues.at(i).first : schedule.actCues.at(i).second);
                // The handler keeps the index and looks the entry up on each edit. A reference
                // into the list could dangle once the list is resized.
                QObject::connect(cue, &QLineEdit::textEdited, &ctx.wizard, [ctx, i, side](const QString& text) {
                    auto& cues = ctx.state.schedule.actCues;
                    if (i >= cues.size())
                        return;
                    (side == 0 ? cues[i].first : cues[i].second) = text;
                });
                actRow->addWidget(cue);
                if (side == 0)
                    actRow->addWidget(pageText(QStringLiteral("\u2192"), 13, Palette::secondary(), act));
            }
            actRow->addStretch(1);
            actsColumn->addWidget(act);
            // Intervals lie between acts, so the last act has none and a single act shows no
            // interval row.
            if (i < schedule.actCount - 1) {
                auto* interval = new QWidget(acts);
                auto* intervalRow = new QHBoxLayout(interval);
                intervalRow->setContentsMargins(8, 0, 0, 0);
                intervalRow->setSpacing(8);
                QLabel* intervalLabel = pageText(QStringLiteral("Interval"), 12, Palette::secondary(), interval);
                intervalLabel->setFixedWidth(54);
                intervalRow->addWidget(intervalLabel);
                auto* minutes = new QLineEdit(interval);
                minutes->setObjectName(QStringLiteral("intervalMins.%1").arg(i));
                minutes->setPlaceholderText(QStringLiteral("mins"));
                minutes->setFixedWidth(64);
                if (i < schedule.intervalMins.size())
                    minutes->setText(schedule.intervalMins.at(i));
                QObject::connect(minutes, &QLineEdit::textEdited, &ctx.wizard, [ctx, i](const QString& text) {
                    // Minutes stay text in the state, and nothing here parses them or checks that
                    // they are a number.
                    if (i < ctx.state.schedule.intervalMins.size())
                        ctx.state.schedule.intervalMins[i] = text;
                });
                intervalRow->addWidget(minutes);
                intervalRow->addWidget(pageText(QStringLiteral("minutes"), 11, Palette::secondary(), interval));
                intervalRow->addStretch(1);
                actsColumn->addWidget(interval);
            }
        }
    };
    fillActs();
    QObject::connect(count, &QSpinBox::valueChanged, &ctx.wizard, [ctx, fillActs](int value) {
        // The state must change before the refill, which reads the act count and the texts from
        // it.
        ctx.state.schedule.setActCount(value);
        fillActs();
    });

    auto* rule = new QFrame(page);
    rule->setFrameShape(QFrame::HLine);
    column->addWidget(rule);
    column->addWidget(sectionLabel(QStringLiteral("Show schedule (curtain times)"), page));

    auto* chips = new QWidget(page);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    column->addWidget(chips);
    // Held through a pointer because the remove buttons made by a refill must be able to start the
    // next refill, and a lambda cannot name itself in its own capture.
    auto fillChips = std::make_shared<std::function<void()>>();
    *fillChips = [ctx, chips, chipRow, fillChips] {
        while (QLayoutItem* item = chipRow->takeAt(0)) {
            // The trailing stretch is an item without a widget, hence the check.
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        for (const QString& time : ctx.state.schedule.curtainTimes) {
            auto* chip = new QWidget(chips);
            chip->setObjectName(QStringLiteral("curtainChip.") + time);
            auto* row = new QHBoxLayout(chip);
            row->setContentsMargins(8, 4, 8, 4);
            row->setSpacing(4);
            auto* text = new PlainLabel(time, chip);
            text->setFont(Typography::monospacedFont(12));
            row->addWidget(text);
            auto* remove = new QPushButton(chip);
            remove->setFlat(true);
            remove->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), Palette::secondary()));
            remove->setToolTip(plainToolTip(QStringLiteral("Drop this curtain time")));
            // The time is captured as a copy, so it stays valid after its list entry is removed.
            QObject::connect(remove, &QPushButton::clicked, &ctx.wizard, [ctx, time, fillChips] {
                ctx.state.schedule.removeCurtainTime(time);
                // Refilling waits for the event loop because it disposes of the chip whose button
                // is still delivering this click.
                QTimer::singleShot(0, &ctx.wizard, [fillChips] { (*fillChips)(); });
            });
            row->addWidget(remove);
            chipRow->addWidget(chip);
        }
        chipRow->addStretch(1);
    };
    (*fillChips)();

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    // The state also holds the unfinished entry, so a page built again later shows what was typed.
    auto* entry = new QLineEdit(schedule.newCurtain, page);
    entry->setObjectName(QStringLiteral("newCurtainField"));
    entry->setPlaceholderText(QStringLiteral("HH:mm"));
    entry->setFixedWidth(90);
    QObject::connect(entry, &QLineEdit::textEdited, &ctx.wizard, [ctx](const QString& text) { ctx.state.schedule.newCurtain = text; });
    auto* add = new QPushButton(QStringLiteral("Add time"), page);
    add->setObjectName(QStringLiteral("addCurtainButton"));
    // In a dialog, Return could otherwise click this button as well as fire returnPressed.
    add->setAutoDefault(false);
    auto addTime = [ctx, entry, fillChips] {
        // addCurtainTime takes no argument, so the text has to be in the state first. Afterwards
        // the field shows whatever the call left in newCurtain; setText does not fire textEdited,
        // so nothing loops back.
        ctx.state.schedule.newCurtain = entry->text();
        ctx.state.schedule.addCurtainTime();
        entry->setText(ctx.state.schedule.newCurtain);
        (*fillChips)();
    };
    QObject::connect(entry, &QLineEdit::returnPressed, &ctx.wizard, addTime);
    QObject::connect(add, &QPushButton::clicked, &ctx.wizard, addTime);
    addRow->addWidget(entry);
    addRow->addWidget(add);
    addRow->addWidget(pageText(QStringLiteral("e.g. 19:30, drives the pre-show countdown."), 11,
                               Palette::secondary(), page));
    addRow->addStretch(1);
    column->addLayout(addRow);
    return page;
}

}  // namespace corvallet
