/*
 * Draws the show's name as a clickable label and swaps in a line edit to change it. A left press
 * opens a menu whose Rename item leads to startRename; Return then goes through commitRename,
 * which ends in cancelRename, while Escape gets there straight from the event filter. m_renaming
 * decides what painting, sizing and presses do, so whatever changes it also calls updateGeometry
 * and update. The name and the dirty state are read afresh when needed; their signals just prompt
 * a new layout and repaint.
 */
#include "ProjectBadge.h"

#include "appstate/AppState.h"
#include "project/ProjectManager.h"
#include "project/ShowRename.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace corvallet {

namespace {
constexpr int kBadgeSymbol = 12;  // a 10-point symbol with its padding
constexpr int kBadgeGap = 5;
constexpr int kBadgeDot = 5;
constexpr int kBadgeMaxName = 220;
}  // namespace

ProjectBadge::ProjectBadge(AppState& appState, ProjectManager& project, Commands commands, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_project(project), m_commands(std::move(commands))
{
    setObjectName(QStringLiteral("projectBadge"));
    setToolTip(QStringLiteral("Project. New / Open / Save / Rename"));
    setCursor(Qt::PointingHandCursor);
    setFont(Typography::monospacedFont(10, Typography::Weight::Semibold));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("projectBadgeRename"));
    m_field->setPlaceholderText(QStringLiteral("Show name"));
    m_field->setFont(Typography::monospacedFont(13, Typography::Weight::Semibold));
    m_field->setFrame(false);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; }"));
    m_field->setMinimumWidth(100);
    m_field->setMaximumWidth(kBadgeMaxName);
    m_field->hide();
    // Return has a signal of its own on QLineEdit but Escape has none, so eventFilter catches that
    // key.
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, &ProjectBadge::commitRename);
    // The hint's width follows the name's length and the dot, so a repaint alone would leave the
    // layout with the old width.
    connect(&appState, &AppState::showNameChanged, this, [this] {
        updateGeometry();
        update();
    });
    connect(&project, &ProjectManager::isDirtyChanged, this, [this] {
        updateGeometry();
        update();
    });
}

// Moves start and end inwards over the blanks: " \tHamlet " has 9 characters, start stops at 2 and
// end at 8, and mid(2, 6) gives "Hamlet". A draft of blanks alone brings start up to end and gives
// none.
std::optional<QString> ProjectBadge::committedName(const QString& draft)
{
    // Spaces and tabs only: a line break is not trimmed away.
    qsizetype start = 0;
    qsizetype end = draft.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(draft.at(start)))
        ++start;
    while (end > start && blank(draft.at(end - 1)))
        --end;
    if (start == end)
        return std::nullopt;
    return draft.mid(start, end - start);
}

QString ProjectBadge::labelText() const
{
    return m_appState.showName().toUpper();
}

bool ProjectBadge::showsDirtyDot() const
{
    return m_project.isDirty();
}

QMenu* ProjectBadge::buildMenu()
{
    auto* menu = new QMenu(this);
    // Each press builds a new menu, so a closed one has to delete itself or it would stay a child
    // until the badge dies.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Wraps a copy of the command, so an item with an empty std::function does nothing instead of
    // throwing std::bad_function_call.
    const auto run = [](const std::function<void()>& command) {
        return [command] {
            if (command)
                command();
        };
    };
    menu->addAction(QStringLiteral("New Project"), this, run(m_commands.newProject));
    menu->addAction(QStringLiteral("Open Project\u2026"), this, run(m_commands.openProject));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Rename\u2026"), this, [this] { startRename(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Save"), this, run(m_commands.save));
    menu->addAction(QStringLiteral("Save As\u2026"), this, run(m_commands.saveAs));
    return menu;
}

void ProjectBadge::startRename()
{
    m_field->setText(m_appState.showName());
    m_renaming = true;
    m_field->setGeometry(rect());
    m_field->show();
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->end(false);
    updateGeometry();
    update();
}

void ProjectBadge::commitRename()
{
    if (!m_renaming)
        return;
    if (const std::optional<QString> name = committedName(m_field->text())) {
        // The application state keeps the name in its settings as it is set.
        renameShow(m_project, m_appState, *name);
    }
    // Closes the field on both paths: a blank draft ends the rename with the name as it was.
    cancelRename();
}

void ProjectBadge::cancelRename()
{
    m_renaming = false;
    m_field->hide();
    m_field->clear();
    updateGeometry();
    update();
}

QSize ProjectBadge::sizeHint() const
{
    if (m_renaming)
        return {kBadgeMaxName, std::max(m_field->sizeHint().height(), 18)};
    const QFontMetrics metrics(font());
    // A name 80 wide gives 12 + 5 + 80 = 97, or 107 with the dot; a longer name counts for at most
    // 220 and paintEvent elides the rest.
    int width = kBadgeSymbol + kBadgeGap + std::min(metrics.horizontalAdvance(labelText()), kBadgeMaxName);
    if (showsDirtyDot())
        width += kBadgeGap + kBadgeDot;
    return {width, std::max(metrics.height(), kBadgeSymbol) + 2};
}

QSize ProjectBadge::minimumSizeHint() const
{
    // Independent of the name, so a long one does not keep a layout from narrowing the badge: 12 +
    // 5 + 40 = 57 wide.
    return {kBadgeSymbol + kBadgeGap + 40, sizeHint().height()};
}

void ProjectBadge::paintEvent(QPaintEvent*)
{
    if (m_renaming)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF symbol(0, (height() - kBadgeSymbol) / 2.0, kBadgeSymbol, kBadgeSymbol);
    SymbolIcon::paint(painter, symbol, QStringLiteral("doc.fill"), Palette::withOpacity(Palette::accent(), 0.8));
    const QFontMetrics metrics(font());
    const int dotRoom = showsDirtyDot() ? kBadgeGap + kBadgeDot : 0;
    const int textLeft = kBadgeSymbol + kBadgeGap;
    // The dot's room is taken off before eliding, so a long name cannot push it out: a width of
    // 107 leaves 107 - 17 - 10 = 80 for the text, and the dot then spans 102 to 107.
    const int textRoom = std::max(0, width() - textLeft - dotRoom);
    const QString text = metrics.elidedText(labelText(), Qt::ElideRight, textRoom);
    painter.setFont(font());
    painter.setPen(Palette::withOpacity(Palette::white(), 0.72));
    painter.drawText(QRectF(textLeft, 0, textRoom, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    if (showsDirtyDot()) {
        const qreal x = textLeft + metrics.horizontalAdvance(text) + kBadgeGap;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::accent());
        painter.drawEllipse(QRectF(x, (height() - kBadgeDot) / 2.0, kBadgeDot, kBadgeDot));
    }
}

void ProjectBadge::mousePressEvent(QMouseEvent* event)
{
    if (m_renaming || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    buildMenu()->popup(mapToGlobal(QPoint(0, height())));
}

void ProjectBadge::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The field is in no layout, so it has to be made to follow the badge's size here.
    m_field->setGeometry(rect());
}

bool ProjectBadge::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelRename();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvallet
