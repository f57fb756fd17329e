/*
 * Builds a window-modal dialog that lists calling attempts, one row each. ranking() turns stored
 * JSON objects into the filtered, sorted list for one recording; the constructor takes a list,
 * keeps it and lays out its rows through attemptRow(). The constructor sorts nothing, so the place
 * numbers simply follow the order it is handed. The rows are built once and are not refreshed
 * afterwards.
 */
#include "ui/trainer/CallHistorySheet.h"

#include "ui/kit/PlainLabel.h"
#include "ui/kit/Typography.h"
#include "ui/trainer/TrainerSheetParts.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

// Primary text passes an invalid QColor, as no colour is chosen for it here; only secondary text
// names one.
PlainLabel* historyLabel(const QString& text, const QFont& font, QWidget* parent, bool secondary = false)
{
    return TrainerSheetParts::label(text, font, parent, secondary ? TrainerSheetParts::secondaryColor() : QColor());
}

}  // namespace

QList<CallAttempt> CallHistorySheet::ranking(const QList<QJsonObject>& stored, const QString& recordingID)
{
    QList<CallAttempt> attempts;
    // Attempts of other recordings are dropped before the sort, so places count within this
    // recording alone. No match gives an empty list.
    for (const CallAttempt& attempt : readCallAttempts(stored)) {
        if (attempt.recordingID == recordingID)
            attempts.append(attempt);
    }
    // The comparison must stay strict: with >= two equal scores would each sort before the other,
    // which std::stable_sort does not allow. Totals of 80, 95 and 80 come out as 95, the first 80,
    // then the second 80.
    std::stable_sort(attempts.begin(), attempts.end(), [](const CallAttempt& a, const CallAttempt& b) {
        return a.scorecard.totalScore > b.scorecard.totalScore;
    });
    return attempts;
}

QString CallHistorySheet::modifiersText(const QStringList& modifiers)
{
    // The separator goes only between entries, so a single modifier is shown bare.
    return modifiers.join(QStringLiteral(" \u00b7 "));
}

CallHistorySheet::CallHistorySheet(QList<CallAttempt> attempts, QString recording, std::function<void()> onClose,
                                   QWidget* parent)
    : QDialog(parent), m_attempts(std::move(attempts)), m_onClose(std::move(onClose))
{
    setObjectName(objectNameForSheet());
    setWindowTitle(QStringLiteral("Calling History"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(historyLabel(QStringLiteral("Calling History"),
                                   Typography::font(Typography::TextStyle::Title2, Typography::Weight::Bold), this));
    auto* name = historyLabel(recording, Typography::font(Typography::TextStyle::Callout), this, true);
    name->setObjectName(QStringLiteral("recording"));
    column->addWidget(name);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("attempts"));
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(320);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    // Reads m_attempts because the attempts parameter was moved from in the initialiser list. With
    // no attempts the loop adds nothing and the scroll area stays blank.
    for (qsizetype i = 0; i < m_attempts.size(); ++i) {
        rows->addWidget(attemptRow(m_attempts.at(i), int(i), list));
        auto* line = new QFrame(list);
        line->setFrameShape(QFrame::HLine);
        // A graphics effect serves one widget at a time, so each line needs its own;
        // setGraphicsEffect() takes ownership of it.
        auto* faint = new QGraphicsOpacityEffect(line);
        faint->setOpacity(0.2);
        line->setGraphicsEffect(faint);
        rows->addWidget(line);
    }
    // The resizable scroll area stretches the list to the viewport; this takes up the spare height
    // so that a few rows stay together at the top.
    rows->addStretch(1);
    // The list must have its layout before setWidget(), or its content would not show. The scroll
    // area then owns the list.
    scroll->setWidget(list);
    column->addWidget(scroll);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(TrainerSheetParts::doneButton(this, m_onClose));
    column->addLayout(bottom);
}

QWidget* CallHistorySheet::attemptRow(const CallAttempt& attempt, int index, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("attempt"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(10);
    // index counts from 0, so the first row reads #1. Tied scores still get separate places: two
    // equal totals at the top read #1 and #2.
    auto* place = historyLabel(QStringLiteral("#%1").arg(index + 1),
                               Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Caption)), row, true);
    place->setObjectName(QStringLiteral("place"));
    place->setFixedWidth(28);
    auto* grade = historyLabel(attempt.scorecard.grade, Typography::font(Typography::TextStyle::Headline), row);
    grade->setObjectName(QStringLiteral("grade"));
    grade->setFixedWidth(26);
    grade->setAlignment(Qt::AlignCenter);
    auto* who = new QVBoxLayout;
    who->setSpacing(1);
    auto* caller = historyLabel(attempt.caller, Typography::font(Typography::TextStyle::Callout), row);
    caller->setObjectName(QStringLiteral("caller"));
    who->addWidget(caller);
    who->addWidget(historyLabel(QLocale().toString(attempt.date.toLocalTime(), QLocale::ShortFormat),
                                Typography::font(Typography::TextStyle::Caption2), row, true));
    layout->addWidget(place);
    layout->addWidget(grade);
    layout->addLayout(who);
    layout->addStretch(1);
    // Without modifiers no label is made at all; the stretch before it still holds the score at
    // the right edge.
    if (!attempt.modifiers.isEmpty()) {
        auto* modifiers = historyLabel(modifiersText(attempt.modifiers), Typography::font(Typography::TextStyle::Caption2),
                                       row, true);
        modifiers->setObjectName(QStringLiteral("modifiers"));
        layout->addWidget(modifiers);
    }
    auto* score = historyLabel(QString::number(attempt.scorecard.totalScore),
                               Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Body),
                                                          Typography::Weight::Bold),
                               row);
    score->setObjectName(QStringLiteral("score"));
    score->setFixedWidth(60);
    score->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(score);
    return row;
}

}  // namespace corvallet
