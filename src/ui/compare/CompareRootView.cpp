#include "ui/compare/CompareRootView.h"

#include "ui/compare/CompareFormat.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

namespace {

QLabel* compareLabel(const QString& text, Typography::TextStyle style, const QColor& color, QWidget* parent,
                     Typography::Weight weight = Typography::Weight::Regular)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Typography::font(style, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace

QString CompareRootView::candidateLabel(const LibraryRecording& recording)
{
    const QString name = recording.showName ? *recording.showName : recording.filename;
    return name + QStringLiteral(" \u00B7 ") + recording.runLabel() + QStringLiteral(" \u00B7 ")
           + CompareFormat::dateText(recording.recordingDate);
}

CompareRootView::CompareRootView(CompareRootModel::Environment env, std::optional<std::pair<QUrl, QUrl>> request,
                                 WorkspaceFactory workspace, QWidget* parent)
    : QDialog(parent), m_makeWorkspace(workspace ? std::move(workspace) : WorkspaceFactory(&summaryWorkspace))
{
    setWindowTitle(QStringLiteral("Compare"));
    m_model = new CompareRootModel(std::move(env), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    m_form = new QWidget(m_stack);
    m_form->setFixedWidth(620);
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(24, 24, 24, 24);
    form->setSpacing(20);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(compareLabel(QStringLiteral("Compare two rehearsals"), Typography::TextStyle::Title2,
                                    Palette::primary(), m_form, Typography::Weight::Bold));
    auto* explain = compareLabel(QStringLiteral("Pick two recordings of the same show to see what changed between them, "
                                                "timing, cues, notes and incidents."),
                                 Typography::TextStyle::Callout, Palette::secondary(), m_form);
    explain->setWordWrap(true);
    heading->addWidget(explain);
    form->addLayout(heading);

    m_pickers = new QWidget(m_form);
    auto* pickers = new QHBoxLayout(m_pickers);
    pickers->setContentsMargins(0, 0, 0, 0);
    pickers->setSpacing(14);
    const auto column = [this](const QString& letter, const QColor& color, QComboBox*& picker) {
        auto* box = new QVBoxLayout;
        box->setSpacing(6);
        box->addWidget(compareLabel(letter, Typography::TextStyle::Caption, color, m_pickers, Typography::Weight::Bold));
        picker = new QComboBox(m_pickers);
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->addWidget(picker);
        return box;
    };
    pickers->addLayout(column(QStringLiteral("A"), CompareFormat::sideAColor(), m_pickA), 1);
    auto* arrow = new QLabel(m_pickers);
    arrow->setPixmap(SymbolIcon::pixmap(QStringLiteral("arrow.left.arrow.right"), 16, Palette::secondary(), devicePixelRatioF()));
    pickers->addWidget(arrow);
    pickers->addLayout(column(QStringLiteral("B"), CompareFormat::sideBColor(), m_pickB), 1);
    form->addWidget(m_pickers);
    m_tooFew = compareLabel(QStringLiteral("You need at least two recordings with cue data to compare."),
                            Typography::TextStyle::Callout, Palette::secondary(), m_form);
    form->addWidget(m_tooFew);
    m_error = compareLabel(QString(), Typography::TextStyle::Callout, CompareFormat::red(), m_form);
    m_error->setWordWrap(true);
    form->addWidget(m_error);
    auto* line = new QFrame(m_form);
    line->setFrameShape(QFrame::HLine);
    form->addWidget(line);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_form);
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    m_compare = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.left.arrow.right.square"), Palette::white()),
                                QStringLiteral("Compare"), m_form);
    m_compare->setDefault(true);
    buttons->addWidget(m_compare);
    form->addLayout(buttons);
    m_stack->addWidget(m_form);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_compare, &QPushButton::clicked, this, [this] {
        if (m_model->canCompare() && !m_model->loading())
            spawnOnMain([model = QPointer<CompareRootModel>(m_model)]() -> QCoro::Task<void> {
                if (model) {
                    QCoro::Task<void> building = model->startComparison();
                    co_await std::move(building);
                }
            });
    });
    const auto pickChanged = [this](QComboBox* box, bool sideA) {
        connect(box, &QComboBox::currentIndexChanged, this, [this, box, sideA](int index) {
            if (m_filling)
                return;
            const QVariant id = box->itemData(index);
            const std::optional<QUuid> pick = id.isValid() ? std::optional<QUuid>(id.toUuid()) : std::nullopt;
            sideA ? m_model->setSelA(pick) : m_model->setSelB(pick);
        });
    };
    pickChanged(m_pickA, true);
    pickChanged(m_pickB, false);
    connect(m_model, &CompareRootModel::changed, this, &CompareRootView::refresh);
    refresh();

    QPointer<CompareRootModel> model(m_model);
    m_opening = spawnOnMain([model, request]() -> QCoro::Task<void> {
        if (!model)
            co_return;
        if (request) {
            QCoro::Task<void> applying = model->applyCompareRequest(*request);
            co_await std::move(applying);
        } else {
            QCoro::Task<void> refreshing = model->refreshCandidates();
            co_await std::move(refreshing);
        }
        if (model && !model->comparison())
            model->applyDefaultPicks();
    });
}

CompareRootView::~CompareRootView()
{
    m_model->close();
}

QCoro::Task<void> CompareRootView::opened()
{
    co_await m_opening.finished();
}

void CompareRootView::done(int result)
{
    m_model->close();
    QDialog::done(result);
}

void CompareRootView::refresh()
{
    const auto& candidates = m_model->candidates();
    m_filling = true;
    for (auto [box, sel] : {std::pair{m_pickA, m_model->selA()}, std::pair{m_pickB, m_model->selB()}}) {
        box->clear();
        box->addItem(QStringLiteral("Choose\u2026"));
        int current = 0;
        for (const auto& c : candidates) {
            box->addItem(candidateLabel(c.recording), c.recording.id);
            if (sel && c.recording.id == *sel)
                current = box->count() - 1;
        }
        box->setCurrentIndex(current);
    }
    m_filling = false;
    m_pickers->setVisible(candidates.size() > 1);
    m_tooFew->setVisible(candidates.size() <= 1);
    m_error->setText(m_model->errorText().value_or(QString()));
    m_error->setVisible(m_model->errorText().has_value());
    m_compare->setEnabled(m_model->canCompare() && !m_model->loading());

    if (m_model->comparison() && !m_workspace) {
        QPointer<CompareRootModel> model(m_model);
        m_workspace = m_makeWorkspace(
            *m_model->comparison(),
            [model] {
                if (model)
                    model->pickAgain();
            },
            [this] { reject(); }, m_stack);
        m_stack->addWidget(m_workspace);
        m_stack->setCurrentWidget(m_workspace);
        setMinimumSize(760, 580);
    } else if (!m_model->comparison() && m_workspace) {
        m_stack->setCurrentWidget(m_form);
        m_workspace->deleteLater();
        m_workspace = nullptr;
        setMinimumSize(0, 0);
    }
}

QWidget* CompareRootView::summaryWorkspace(const RehearsalComparison& comparison, std::function<void()> pickAgain,
                                           std::function<void()> close, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    const auto side = [](const RehearsalSide& s) {
        return candidateLabel(s.recording);
    };
    layout->addWidget(compareLabel(QStringLiteral("A  ") + side(comparison.a), Typography::TextStyle::Headline,
                                   CompareFormat::sideAColor(), page));
    layout->addWidget(compareLabel(QStringLiteral("B  ") + side(comparison.b), Typography::TextStyle::Headline,
                                   CompareFormat::sideBColor(), page));
    const auto running = [](const std::optional<double>& s) {
        return s ? CompareFormat::durationText(*s) : QStringLiteral("\u2014");
    };
    const QStringList lines{
        QStringLiteral("Running time: %1 against %2").arg(running(comparison.timing.runningA), running(comparison.timing.runningB)),
        QStringLiteral("Cues changed: %1 of %2").arg(comparison.changedCueCount()).arg(comparison.cues.size()),
        QStringLiteral("Notes: %1 recurring, %2 resolved, %3 new")
            .arg(comparison.notes.recurring.size())
            .arg(comparison.notes.resolved.size())
            .arg(comparison.notes.fresh.size()),
        QStringLiteral("Incidents: %1 in A, %2 in B").arg(comparison.incidents.countA).arg(comparison.incidents.countB),
    };
    for (const QString& text : lines) {
        auto* label = compareLabel(text, Typography::TextStyle::Body, Palette::primary(), page);
        label->setObjectName(QStringLiteral("summaryLine"));
        layout->addWidget(label);
    }
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    auto* again = new QPushButton(QStringLiteral("Pick Again"), page);
    again->setAutoDefault(false);
    QObject::connect(again, &QPushButton::clicked, page, [pickAgain] { pickAgain(); });
    buttons->addWidget(again);
    buttons->addStretch(1);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), page);
    closeButton->setAutoDefault(false);
    QObject::connect(closeButton, &QPushButton::clicked, page, [close] { close(); });
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    return page;
}

}  // namespace corvallet
