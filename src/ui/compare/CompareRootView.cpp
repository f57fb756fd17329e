/*
 * Runs the sheet in which two recordings are picked and then shown compared. The model owns the
 * candidates, picks, loading state and error; widgets pass user actions to it and never update
 * each other. Its changed() signal leads to refresh(), which rewrites the form from the model and
 * swaps the workspace into or out of the stack. Slow work runs in coroutines that hold the model
 * through a QPointer, since the sheet may be destroyed while they are suspended.
 */
#include "ui/compare/CompareRootView.h"

#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/StyledLabel.h"

#include "ui/compare/CompareFormat.h"
#include "ui/compare/CompareWorkspace.h"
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

QString CompareRootView::candidateLabel(const LibraryRecording& recording)
{
    // The file name stands in only when there is no show name at all; a show name that is present
    // but empty is used as it is.
    const QString name = recording.showName ? *recording.showName : recording.filename;
    return name + QStringLiteral(" \u00B7 ") + CompareFormat::takeName(recording) + QStringLiteral(" \u00B7 ")
           + CompareFormat::dateText(recording.recordingDate);
}

// The order of construction matters: refresh() touches nearly every widget, so the form is
// complete before the first call, and the opening coroutine starts last. An empty workspace
// factory is replaced by one that makes a CompareWorkspace, so m_makeWorkspace can be called
// without a test.
CompareRootView::CompareRootView(CompareRootModel::Environment env, std::optional<std::pair<QUrl, QUrl>> request,
                                 WorkspaceFactory workspace, QWidget* parent)
    : QDialog(parent), m_makeWorkspace(workspace ? std::move(workspace)
                                                 : WorkspaceFactory([](const RehearsalComparison& comparison,
                                                                       std::function<void()> pickAgain,
                                                                       std::function<void()> close, QWidget* parent) {
                                                       return new CompareWorkspace(comparison, pickAgain, close, parent);
                                                   }))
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
    heading->addWidget(styledLabel(QStringLiteral("Compare two rehearsals"), Typography::TextStyle::Title2,
                                    Palette::primary(), m_form, Typography::Weight::Bold));
    auto* explain = styledLabel(QStringLiteral("Pick two recordings of the same show to see what changed between them, "
                                                "timing, cues, notes and incidents."),
                                 Typography::TextStyle::Callout, Palette::secondary(), m_form);
    explain->setWordWrap(true);
    heading->addWidget(explain);
    form->addLayout(heading);

    m_pickers = new QWidget(m_form);
    auto* pickers = new QHBoxLayout(m_pickers);
    pickers->setContentsMargins(0, 0, 0, 0);
    pickers->setSpacing(14);
    // The picker parameter is a reference to a member pointer: the calls below fill m_pickA and
    // m_pickB, which must be set before pickChanged() connects them.
    const auto column = [this](const QString& letter, const QColor& color, QComboBox*& picker) {
        auto* box = new QVBoxLayout;
        box->setSpacing(6);
        box->addWidget(styledLabel(letter, Typography::TextStyle::Caption, color, m_pickers, Typography::Weight::Bold));
        picker = new QComboBox(m_pickers);
        // Takes the width hint from a minimum content length and not from the longest entry, so
        // long recording names cannot push the two columns past the form's fixed width.
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->addWidget(picker);
        return box;
    };
    pickers->addLayout(column(QStringLiteral("A"), CompareFormat::sideAColor(), m_pickA), 1);
    auto* arrow = new PlainLabel(m_pickers);
    arrow->setPixmap(SymbolIcon::pixmap(QStringLiteral("arrow.left.arrow.right"), 16, Palette::secondary(), devicePixelRatioF()));
    pickers->addWidget(arrow);
    pickers->addLayout(column(QStringLiteral("B"), CompareFormat::sideBColor(), m_pickB), 1);
    form->addWidget(m_pickers);
    m_tooFew = styledLabel(QStringLiteral("You need at least two recordings with cue data to compare."),
                            Typography::TextStyle::Callout, Palette::secondary(), m_form);
    form->addWidget(m_tooFew);
    m_error = styledLabel(QString(), Typography::TextStyle::Callout, CompareFormat::red(), m_form);
    m_error->setWordWrap(true);
    form->addWidget(m_error);
    auto* line = new QFrame(m_form);
    line->setFrameShape(QFrame::HLine);
    form->addWidget(line);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_form);
    // Push buttons in a dialog are auto-default; without this, Return would trigger Cancel while
    // it has the focus.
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
        // The same condition that enables the button in refresh(), tested again at the moment of
        // the click.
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
            // Refilling a box emits currentIndexChanged too. Without this guard, refresh() would
            // overwrite the user's picks with the passing values of a half-filled list.
            if (m_filling)
                return;
            // The "Choose…" row carries no item data, so its QVariant is invalid and the pick
            // becomes nullopt.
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
        // A request brings its own pair of recordings, so it takes the place of the plain
        // candidate search.
        if (request) {
            QCoro::Task<void> applying = model->applyCompareRequest(*request);
            co_await std::move(applying);
        } else {
            QCoro::Task<void> refreshing = model->refreshCandidates();
            co_await std::move(refreshing);
        }
        // The model is tested again because it may have gone during the await. Default picks are
        // applied only when no comparison exists, so they also fill the form after a request that
        // produced none.
        if (model && !model->comparison())
            model->applyDefaultPicks();
    });
}

CompareRootView::~CompareRootView()
{
    // Covers a sheet destroyed without passing through done(). After a normal close this is a
    // second call, so the model's close() has to tolerate being repeated. The model is a child
    // object and is still alive here.
    m_model->close();
}

QCoro::Task<void> CompareRootView::opened()
{
    co_await m_opening.finished();
}

void CompareRootView::listsChanged()
{
    // Unlike the opening work, this applies no default picks afterwards, and m_opening is left
    // alone, so opened() does not wait for it.
    spawnOnMain([model = QPointer<CompareRootModel>(m_model)]() -> QCoro::Task<void> {
        if (model) {
            QCoro::Task<void> refreshing = model->refreshCandidates();
            co_await std::move(refreshing);
        }
    });
}

void CompareRootView::done(int result)
{
    // accept(), reject() and the window's close button all arrive here, as do Cancel and the
    // workspace's close callback through reject(). The model is stopped before the base class
    // hides the sheet and reports the result.
    m_model->close();
    QDialog::done(result);
}

void CompareRootView::refresh()
{
    const auto& candidates = m_model->candidates();
    m_filling = true;
    // Both boxes are rebuilt from scratch and the pick is found again by id, since its row may
    // have moved. With candidates X, Y, Z and Y picked, Y is the third item added, so current is
    // 2. A pick that is no longer among the candidates shows as "Choose…".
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
    // The form's width is fixed: its least height is what its wrapped
    // lines need at that width, so the sheet made small cuts none of them.
    m_form->setMinimumHeight(m_form->layout()->totalHeightForWidth(m_form->width()));

    // changed() can arrive many times while a comparison stands; the m_workspace test keeps the
    // existing workspace instead of building another each time.
    if (m_model->comparison() && !m_workspace) {
        QPointer<CompareRootModel> model(m_model);
        m_workspace = m_makeWorkspace(
            *m_model->comparison(),
            [model] {
                // Only the model is told. The workspace goes when a later refresh() finds no
                // comparison, in the branch below.
                if (model)
                    model->pickAgain();
            },
            [this] { reject(); }, m_stack);
        // The workspace's least size is its own, so that the sheet's
        // layout takes it while it shows and the form's again once it goes
        // (a least size set on the sheet would outlast the workspace and let
        // the sheet be made smaller than the form); never more than the
        // screen's free area holds (its tabs scroll in what is left).
        m_workspace->setMinimumSize(QSize(760, 580).boundedTo(FrameOnScreen::room(*this)));
        // The stack can only make current a widget it already holds, so adding comes first.
        m_stack->addWidget(m_workspace);
        m_stack->setCurrentWidget(m_workspace);
    } else if (!m_model->comparison() && m_workspace) {
        m_stack->setCurrentWidget(m_form);
        m_stack->removeWidget(m_workspace);
        m_workspace->hide();
        // This branch may run inside a signal handler of the workspace itself, when its pick-again
        // action changes the model. Deleting at once would destroy the sender during its own call,
        // so deletion waits for the event loop.
        m_workspace->deleteLater();
        // Cleared at once, so that the next comparison builds a new workspace and workspace()
        // never returns the one awaiting deletion.
        m_workspace = nullptr;
    }
}

}  // namespace corvallet
