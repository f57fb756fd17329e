/*
 * Asks which of the guessed gaps in a take were real intervals and passes one answer to the host.
 * The constructor puts the id of each candidate in the chosen set and builds a card with a
 * checkbox for it. A toggled checkbox runs through setChosen, which keeps the set, the checkboxes
 * and the Save button in step. Saving and declining share the m_answered latch, so the host hears
 * at most one answer from a sheet. The static text helpers turn cue numbers and take times into
 * the wording of the rows.
 */
#include "ui/wizard/IntervalSuggestSheet.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

QLabel* intervalSheetLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(font);
    // Only the text role changes, on a copy of the label's own palette, so its other colours stay
    // as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

IntervalSuggestSheet::IntervalSuggestSheet(QList<IntervalCandidate> candidates, SaveAction onSave,
                                           DismissAction onDismiss, QWidget* parent)
    : QDialog(parent)
    , m_candidates(std::move(candidates))
    , m_onSave(std::move(onSave))
    , m_onDismiss(std::move(onDismiss))
{
    setWindowTitle(QStringLiteral("Was there an interval?"));
    setFixedWidth(sheetWidth);
    // The set starts full to match the ticked checkboxes built below. With no candidates it stays
    // empty, and the Save button starts disabled.
    for (const IntervalCandidate& candidate : m_candidates)
        m_chosen.insert(candidate.id);

    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    auto* title = intervalSheetLabel(QStringLiteral("Was there an interval?"),
                                     Typography::font(Typography::TextStyle::Title2, Typography::Weight::Semibold),
                                     Palette::primary(), this);
    column->addWidget(title);
    auto* explanation = intervalSheetLabel(
        QStringLiteral("This project has no intervals set, so acts can't be worked out for the trainer or the "
                       "run-time report. These gaps in the cues may be breaks. Tick the ones that were. They are "
                       "only guesses."),
        Typography::font(Typography::TextStyle::Callout), Palette::secondary(), this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    const QFont semibold = Typography::font(Typography::TextStyle::Body, Typography::Weight::Semibold);
    const QFont small = Typography::font(Typography::TextStyle::Subheadline);
    for (const IntervalCandidate& candidate : m_candidates) {
        // Each row on its own card with a faint fill.
        auto* card = new QFrame(this);
        // The style below selects by this name, so the fill and the rounded corners stay on the
        // card and don't spread to the labels inside it.
        card->setObjectName(QStringLiteral("intervalCard"));
        card->setStyleSheet(QStringLiteral("QFrame#intervalCard { background: %1; border-radius: 6px; }")
                                .arg(Palette::withOpacity(Palette::primary(), 0.05).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(card);
        auto* toggle = new QCheckBox(card);
        // Ticked before toggled is connected. Otherwise building a row would run setChosen, which
        // ends in refreshSaveButton while m_save is still null.
        toggle->setChecked(true);
        // The visible texts are separate labels, so the checkbox needs a name of its own for
        // screen readers.
        toggle->setAccessibleName(cueRangeText(candidate));
        row->addWidget(toggle, 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout();
        auto* first = new QHBoxLayout();
        // %g drops trailing zeros: cue 45.0 reads "LX 45" and 46.5 reads "LX 46.5".
        first->addWidget(intervalSheetLabel(QStringLiteral("LX ") + QString::asprintf("%g", candidate.startCue),
                                            semibold, Palette::primary(), card));
        first->addWidget(intervalSheetLabel(QStringLiteral("\u2192"), semibold, Palette::secondary(), card));
        first->addWidget(intervalSheetLabel(QStringLiteral("LX ") + QString::asprintf("%g", candidate.endCue),
                                            semibold, Palette::primary(), card));
        first->addStretch(1);
        first->addWidget(intervalSheetLabel(timeRangeText(candidate),
                                            Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Subheadline)),
                                            Palette::secondary(), card));
        lines->addLayout(first);
        lines->addWidget(intervalSheetLabel(candidate.reason, small, Palette::secondary(), card));
        row->addLayout(lines, 1);
        column->addWidget(card);
        // Appended in the order of m_candidates, so one index means the same row in both lists.
        // setChosen depends on that.
        m_toggles.append(toggle);
        const QUuid id = candidate.id;
        connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) { setChosen(id, on); });
    }

    auto* note = intervalSheetLabel(
        QStringLiteral("Saved intervals go to Project Settings, where you can adjust the cue numbers later."),
        Typography::font(Typography::TextStyle::Caption2), Palette::tertiary(), this);
    note->setWordWrap(true);
    column->addWidget(note);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_notNow = new QPushButton(QStringLiteral("Not now"), this);
    // Buttons in a dialog are auto-default, so without this Return would decline whenever "Not
    // now" has the focus.
    m_notNow->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save to Project"), this);
    // The default action: Return presses it while it is enabled.
    m_save->setDefault(true);
    buttons->addWidget(m_notNow);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(m_notNow, &QPushButton::clicked, this, &IntervalSuggestSheet::notNow);
    connect(m_save, &QPushButton::clicked, this, &IntervalSuggestSheet::save);
    refreshSaveButton();
}

void IntervalSuggestSheet::setChosen(const QUuid& id, bool ticked)
{
    if (ticked)
        m_chosen.insert(id);
    else
        m_chosen.remove(id);
    // A change that came from the checkbox finds it already in the new state. A change made from
    // code calls setChecked, whose toggled signal enters setChosen a second time; that call finds
    // the states equal and goes no further.
    for (qsizetype i = 0; i < m_candidates.size(); ++i) {
        if (m_candidates.at(i).id == id && m_toggles.at(i)->isChecked() != ticked)
            m_toggles.at(i)->setChecked(ticked);
    }
    refreshSaveButton();
}

QList<IntervalCandidate> IntervalSuggestSheet::chosenCandidates() const
{
    // The chosen set is unordered, so the candidates are walked instead to keep the order of the
    // rows.
    QList<IntervalCandidate> kept;
    for (const IntervalCandidate& candidate : m_candidates) {
        if (m_chosen.contains(candidate.id))
            kept.append(candidate);
    }
    return kept;
}

void IntervalSuggestSheet::save()
{
    if (!canSave() || m_answered)
        return;
    // Set before the callback: a host that closes the sheet from there runs reject, which would
    // otherwise report a decline as well. The sheet doesn't close itself after saving.
    m_answered = true;
    if (m_onSave)
        m_onSave(chosenCandidates());
}

void IntervalSuggestSheet::notNow()
{
    if (m_answered)
        return;
    m_answered = true;
    // The callback may delete the sheet. The guarded pointer turns null then, and no member is
    // touched afterwards.
    const QPointer<IntervalSuggestSheet> self(this);
    if (m_onDismiss)
        m_onDismiss();
    // A host that closed the sheet from the callback has already rejected it.
    if (self && isVisible())
        QDialog::reject();
}

void IntervalSuggestSheet::reject()
{
    // Without an answer yet, notNow tells the host and closes the sheet through the base class, so
    // it doesn't come back here. After an answer only the closing is left to do.
    if (!m_answered) {
        notNow();
        return;
    }
    QDialog::reject();
}

void IntervalSuggestSheet::refreshSaveButton()
{
    m_save->setEnabled(canSave());
}

QString IntervalSuggestSheet::clockText(double seconds)
{
    // Halves round away from zero; a time before the take's start reads 0:00.
    const qint64 total = std::isfinite(seconds) ? std::max<qint64>(0, std::llround(seconds)) : 0;
    // For 3725.4 seconds the total is 3725: 1 hour, 125 / 60 = 2 minutes and 5 seconds, which
    // reads "1:02:05". NaN and infinity count as 0.
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 secs = total % 60;
    // The test uses the rounded total, so 3599.5 becomes 3600 and reads "1:00:00", not "60:00".
    if (total < 3600)
        return QString::asprintf("%lld:%02lld", static_cast<long long>(total / 60), static_cast<long long>(secs));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(hours), static_cast<long long>(minutes),
                             static_cast<long long>(secs));
}

QString IntervalSuggestSheet::cueRangeText(const IntervalCandidate& candidate)
{
    return QStringLiteral("LX ") + QString::asprintf("%g", candidate.startCue) + QStringLiteral(" \u2192 LX ")
        + QString::asprintf("%g", candidate.endCue);
}

QString IntervalSuggestSheet::timeRangeText(const IntervalCandidate& candidate)
{
    return clockText(candidate.startTime) + QStringLiteral(" \u2013 ") + clockText(candidate.endTime);
}

}  // namespace corvallet
