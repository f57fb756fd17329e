/*
 * Shows the icon in effect on a small button and lets the user change it in a popup that is built
 * once and then kept. Each change of selection goes through setSelection(), which updates the
 * button, refills the grid if there is one, and then emits the signal. An empty selection stands
 * for the default name, so iconInEffect() is what the button, the grid and the highlight go by.
 * The search text decides which names the grid holds.
 */
#include "ui/notes/DepartmentIconPicker.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "notesserver/DepartmentIcons.h"
#include "ui/notes/DeptIcon.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {
// Seven cells of 32, six gaps of 6 and two margins of 2 take 264 of the scroll area's 300, which
// leaves 36 for its frame and a vertical scroll bar.
constexpr int kPickerColumns = 7;
}

DepartmentIconPicker::DepartmentIconPicker(const QString& defaultName, const QColor& tint, QWidget* parent)
    : QToolButton(parent), m_defaultName(defaultName), m_tint(tint)
{
    setFixedSize(26, 24);
    setToolTip(tr("Choose an icon"));
    setAutoRaise(true);
    setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,15); border: 1px solid rgba(255,255,255,31);"
                                 " border-radius: 5px; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 4, 5, 4);
    m_icon = new DeptIcon(iconInEffect(), this);
    m_icon->setColor(tint);
    m_icon->setFixedSize(15, 15);
    // Mouse events go straight to the button instead of first to the glyph widget lying on top of
    // it.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_icon, 0, Qt::AlignCenter);
    connect(this, &QToolButton::clicked, this, &DepartmentIconPicker::openPicker);
}

void DepartmentIconPicker::setSelection(const QString& selection)
{
    // Setting the same selection again emits nothing, so a listener that writes the value back
    // does not start a loop.
    if (m_selection == selection)
        return;
    m_selection = selection;
    m_icon->setName(iconInEffect());
    if (m_popup)
        fillGrid();
    emit selectionChanged(m_selection);
}

void DepartmentIconPicker::setTint(const QColor& tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    m_icon->setColor(tint);
    if (m_popup)
        fillGrid();
}

QString DepartmentIconPicker::highlightedName() const
{
    // Looks in the names of the last fill: an icon that the search has filtered out, or any icon
    // before the first opening, gives empty text.
    return m_shown.contains(iconInEffect()) ? iconInEffect() : QString();
}

bool DepartmentIconPicker::useDefaultEnabled() const
{
    // An empty selection already means the default, so there is nothing to reset.
    return !m_selection.isEmpty();
}

void DepartmentIconPicker::choose(const QString& name)
{
    // The default name goes along so that picking the default's own icon can be stored as empty
    // text.
    setSelection(DepartmentIcons::selectionFor(name, m_defaultName));
    if (m_popup)
        m_popup->hide();
}

void DepartmentIconPicker::useDefault()
{
    setSelection(QString());
    if (m_popup)
        m_popup->hide();
}

void DepartmentIconPicker::openPicker()
{
    if (!m_popup)
        buildPopup();
    // Refilling at each opening brings the highlight and colours up to date. The search text is
    // not cleared, so the last filter still applies.
    fillGrid();
    // The popup is a window of its own and needs global coordinates; (0, height()) is the button's
    // lower left corner.
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_search->setFocus();
}

void DepartmentIconPicker::buildPopup()
{
    // Qt::Popup closes the frame on a press outside it. That only hides it, and the picker still
    // owns it as its parent, so the next opening uses the same widgets.
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setFixedWidth(320);
    auto* column = new QVBoxLayout(m_popup);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    m_search = new QLineEdit(m_popup);
    m_search->setPlaceholderText(tr("Search icons"));
    column->addWidget(m_search);
    auto* scroll = new QScrollArea(m_popup);
    scroll->setFixedSize(300, 240);
    scroll->setWidgetResizable(true);
    m_grid = new QWidget(scroll);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setSpacing(6);
    m_gridLayout->setContentsMargins(2, 2, 2, 2);
    m_gridLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scroll->setWidget(m_grid);
    column->addWidget(scroll);
    auto* divider = new QFrame(m_popup);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto* bottom = new QHBoxLayout;
    auto* defaultIcon = new DeptIcon(m_defaultName, m_popup);
    defaultIcon->setFixedSize(12, 12);
    bottom->addWidget(defaultIcon);
    auto* label = new PlainLabel(tr("Default"), m_popup);
    bottom->addWidget(label);
    bottom->addStretch();
    m_useDefault = new QPushButton(tr("Use default"), m_popup);
    connect(m_useDefault, &QPushButton::clicked, this, &DepartmentIconPicker::useDefault);
    bottom->addWidget(m_useDefault);
    column->addLayout(bottom);
    connect(m_search, &QLineEdit::textChanged, this, [this] { fillGrid(); });
}

// Needs buildPopup() to have run, since the grid layout, the search field and the default button
// are null until then; setSelection() and setTint() therefore test m_popup first.
void DepartmentIconPicker::fillGrid()
{
    while (QLayoutItem* item = m_gridLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_shown = DepartmentIcons::filtered(m_search->text());
    const QString inEffect = iconInEffect();
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        const QString name = m_shown[i];
        auto* cell = new QToolButton(m_grid);
        cell->setFixedSize(32, 30);
        cell->setToolTip(plainToolTip(name));
        cell->setAutoRaise(true);
        const bool current = name == inEffect;
        cell->setStyleSheet(current ? QStringLiteral("QToolButton { background: %1; border-radius: 6px; }").arg(m_tint.name())
                                    : QStringLiteral("QToolButton { background: rgba(255,255,255,15); border-radius: 6px; }"));
        auto* glyph = new DeptIcon(name, cell);
        // The current cell is filled with the tint, so a glyph in the same tint would vanish into
        // it; black stands out.
        glyph->setColor(current ? QColor(Qt::black) : m_tint);
        // Centres a 16 x 16 glyph in the 32 x 30 cell: (32 - 16) / 2 is 8 and (30 - 16) / 2 is 7.
        glyph->setGeometry(8, 7, 16, 16);
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(cell, &QToolButton::clicked, this, [this, name] { choose(name); });
        // Fills row by row: index 9 goes to row 1, column 2.
        m_gridLayout->addWidget(cell, int(i / kPickerColumns), int(i % kPickerColumns));
    }
    m_useDefault->setEnabled(useDefaultEnabled());
}

}  // namespace corvallet
