/*
 * Builds the strip shown over the live picture after a recording and keeps it in step with its
 * model. The constructor lays out the row once and connects the field, the buttons and Escape
 * straight to the model, which holds the state. Changes come back through the model's changed
 * signal to refresh, which reads the model afresh and sets texts and visibility. Both refresh and
 * resizeEvent end in updateMask, which fits the row and the clickable area to the current content
 * and width.
 */
#include "ui/sessions/SessionCompleteBar.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "foundation/MainThread.h"
#include "ui/environment/Environment.h"
#include "ui/kit/AnimatedVisibility.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Surface.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// The row's material with the accent line along its bottom edge. (Its
// shadow is left out: it would fall outside the only area that takes clicks.)
class SessionCompleteBarRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The surface goes first because it covers the whole rectangle and would hide the accent line.
    // In a row 44 pixels high the line fills pixel rows 42 and 43.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Surface::Style style;
        style.material = Surface::Material::Regular;
        style.cornerRadius = 0;
        Surface::paint(painter, QRectF(rect()), style);
        painter.fillRect(QRect(0, height() - 2, width(), 2), Palette::accent());
    }
};

// Changes only WindowText, the role QLabel draws its text in, on a copy of the label's palette, so
// the other roles stay as they were. The parent owns the returned label.
QLabel* sessionCompleteBarLabel(qreal pixelSize, Typography::Weight weight, const QColor& colour, QWidget* parent)
{
    auto* label = new PlainLabel(parent);
    label->setFont(Typography::interFont(pixelSize, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

// The file check and the route stay empty here, so the model falls back to QFileInfo::exists and
// the shared route. The pointers are borrowed: what they point to has to outlive the bar.
SessionCompleteBarModel::Neighbours SessionCompleteBar::neighboursFrom(const Environment& env)
{
    SessionCompleteBarModel::Neighbours neighbours;
    neighbours.appState = env.appState;
    neighbours.account = env.accountManager;
    neighbours.player = env.player;
    neighbours.cueManager = env.cueManager;
    neighbours.scheduler = &mainThreadScheduler();
    return neighbours;
}

SessionCompleteBar::SessionCompleteBar(SessionCompleteBarModel::Neighbours neighbours, QWidget* parent)
    : QWidget(parent), m_model(new SessionCompleteBarModel(std::move(neighbours), this))
{
    setObjectName(QStringLiteral("SessionCompleteBar"));
    m_row = new SessionCompleteBarRow(this);
    auto* rowLayout = new QHBoxLayout(m_row);
    // The bottom margin is 2 larger than the top one, which is the height of the accent line
    // painted there.
    rowLayout->setContentsMargins(20, 10, 20, 12);
    rowLayout->setSpacing(18);

    auto* icon = new PlainLabel(m_row);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 18, Palette::accent()));
    rowLayout->addWidget(icon);

    auto* column = new QVBoxLayout();
    column->setSpacing(1);
    m_title = sessionCompleteBarLabel(13, Typography::Weight::Semibold, Palette::primary(), m_row);
    m_showName = sessionCompleteBarLabel(11, Typography::Weight::Regular, Palette::secondary(), m_row);
    column->addWidget(m_title);
    column->addWidget(m_showName);
    rowLayout->addLayout(column);

    m_summary = sessionCompleteBarLabel(12, Typography::Weight::Regular, Palette::secondary(), m_row);
    rowLayout->addWidget(m_summary);
    rowLayout->addSpacing(12);
    rowLayout->addStretch(1);

    m_status = sessionCompleteBarLabel(12, Typography::Weight::Medium, Palette::secondary(), m_row);
    rowLayout->addWidget(m_status);

    // The take field and the action buttons share one container, so refresh can swap them for the
    // status text with a single call. The close button stands outside it and stays usable while a
    // delivery runs.
    m_controls = new QWidget(m_row);
    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    m_labelField = new QLineEdit(m_controls);
    m_labelField->setPlaceholderText(QStringLiteral("Label this take"));
    m_labelField->setFont(Typography::interFont(11));
    m_labelField->setFixedWidth(150);
    m_labelField->setToolTip(QStringLiteral("Take name, Return to save"));
    controls->addWidget(m_labelField);
    m_savedMark = new PlainLabel(m_controls);
    m_savedMark->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 14, Palette::green()));
    m_savedMark->setToolTip(QStringLiteral("Label saved."));
    controls->addWidget(m_savedMark);
    m_viewButton = new QPushButton(QStringLiteral("View recording"), m_controls);
    m_viewButton->setToolTip(QStringLiteral("Open this take in the player"));
    controls->addWidget(m_viewButton);
    m_draftButton = new QPushButton(QStringLiteral("Submit as draft"), m_controls);
    m_draftButton->setToolTip(QStringLiteral("Send to a stage manager to review and add notes before it goes out"));
    controls->addWidget(m_draftButton);
    m_emailButton = new QPushButton(QStringLiteral("Email report to team"), m_controls);
    QPalette prominent = m_emailButton->palette();
    prominent.setColor(QPalette::Button, Palette::accent());
    prominent.setColor(QPalette::ButtonText, Palette::white());
    m_emailButton->setPalette(prominent);
    m_emailButton->setDefault(false);
    controls->addWidget(m_emailButton);
    rowLayout->addWidget(m_controls);

    m_closeButton = new QToolButton(m_row);
    m_closeButton->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), Palette::secondary()));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setToolTip(QStringLiteral("Dismiss"));
    rowLayout->addWidget(m_closeButton);
    // On the row: Escape closes the bar only while a report is offered.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_row);
    escape->setContext(Qt::WindowShortcut);

    // The row moves in from the top edge.
    m_row->hide();
    m_rowVisibility = new AnimatedVisibility(m_row, AnimatedVisibility::move(AnimatedVisibility::Edge::Top),
                                             Motion::easeOut(0.25), this);
    m_rowVisibility->setRestingPos(QPoint(0, 0));

    SessionCompleteBarModel* model = m_model;
    // textEdited fires for typing only, not for setText, so the text refresh writes into the field
    // does not come back to the model as an edit.
    connect(m_labelField, &QLineEdit::textEdited, model, &SessionCompleteBarModel::setTakeLabel);
    connect(m_labelField, &QLineEdit::returnPressed, model, &SessionCompleteBarModel::saveTakeLabel);
    connect(m_viewButton, &QPushButton::clicked, model, &SessionCompleteBarModel::viewRecording);
    connect(m_draftButton, &QPushButton::clicked, model, &SessionCompleteBarModel::submitDraft);
    connect(m_emailButton, &QPushButton::clicked, model, &SessionCompleteBarModel::emailReport);
    connect(m_closeButton, &QToolButton::clicked, model, &SessionCompleteBarModel::close);
    connect(escape, &QShortcut::activated, model, &SessionCompleteBarModel::close);
    connect(model, &SessionCompleteBarModel::changed, this, &SessionCompleteBar::refresh);
    // A report may already be pending, and the model's constructor emits nothing, so the first
    // state has to be fetched by hand.
    refresh();
}

SessionCompleteBar::~SessionCompleteBar() = default;

void SessionCompleteBar::refresh()
{
    // The screen keeps this view shown over the whole picture: without a
    // report the row goes and every click passes through.
    const auto report = m_model->report();
    m_rowVisibility->setVisible(report != nullptr);
    // The attribute covers the row's child widgets too, so clicks pass through at once, even while
    // the row is still moving out.
    setAttribute(Qt::WA_TransparentForMouseEvents, report == nullptr);
    // Returning here leaves the old texts in place, so the row does not go blank on its way out.
    if (!report)
        return;
    m_title->setText(m_model->title());
    m_showName->setText(report->showName);
    const QString summary = SessionCompleteBarModel::summaryLine(*report);
    m_summary->setText(summary);
    m_summary->setVisible(!summary.isEmpty());
    const std::optional<QString> status = m_model->status();
    // The status and the controls exclude each other: while a report is being sent the buttons are
    // gone and cannot be pressed a second time.
    m_status->setText(status.value_or(QString()));
    m_status->setVisible(status.has_value());
    m_controls->setVisible(!status.has_value());
    const bool takeControls = m_model->offersTakeControls();
    // setText moves the cursor to the end and drops the undo history. Typing itself leads back
    // here through changed, so without the comparison a correction in the middle of the name would
    // throw the cursor to the end.
    if (m_labelField->text() != m_model->takeLabel())
        m_labelField->setText(m_model->takeLabel());
    m_labelField->setVisible(takeControls);
    m_savedMark->setVisible(takeControls && m_model->labelSaved());
    m_viewButton->setVisible(takeControls);
    m_draftButton->setVisible(m_model->offersDraft());
    m_emailButton->setToolTip(plainToolTip(m_model->emailHelpText()));
    // Has to come last: the texts and hidden widgets set above decide the row's size hint, from
    // which the mask takes its height.
    updateMask();
}

void SessionCompleteBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

// The row gets the bar's full width and its own preferred height: with a bar 800 wide and a hint
// of 44, row and mask both cover 800 by 44. The mask also clips painting, so nothing of the bar
// shows below that strip.
void SessionCompleteBar::updateMask()
{
    const QRect resting(0, 0, width(), m_row->sizeHint().height());
    m_row->resize(resting.size());
    // During the animation the position belongs to m_rowVisibility; moving the row here would make
    // it jump to its resting place.
    if (!m_rowVisibility->isAnimating())
        m_row->move(resting.topLeft());
    // Only the row takes clicks; the picture below it stays reachable.
    setMask(QRegion(resting));
}

}  // namespace corvallet
