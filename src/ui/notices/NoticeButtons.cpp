/*
 * Builds one notice's buttons in the constructor and ties them to the centre by the notice's id. A
 * press runs the button's own action first and then dismisses the notice; the widget does not
 * redraw itself, so its holder takes it away when the centre signals a change.
 */
#include "NoticeButtons.h"

#include "log/AlertCenter.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include "ui/kit/FlowLayout.h"

#include <QPushButton>

namespace corvallet {

NoticeButtons::NoticeButtons(const AppNotice& notice, AlertCenter& center, bool compact, QWidget* parent)
    : QWidget(parent), m_center(&center)
{
    // The buttons wrap onto further rows 8 points apart; one wider than the
    // width sits alone on its row.
    auto* row = new FlowLayout(this, 8, 8);
    row->setContentsMargins(0, 0, 0, 0);
    // Copied because a click comes long after the constructor has returned, when the caller's
    // notice may be gone.
    const QUuid id = notice.id;
    const auto addButton = [&](const QString& title, bool prominent, std::function<void()> run) {
        auto* button = new QPushButton(title, this);
        button->setObjectName(title);
        button->setFont(Typography::systemFont(compact ? 11 : 13));
        if (prominent) {
            QPalette palette = button->palette();
            palette.setColor(QPalette::Button, Palette::accent());
            palette.setColor(QPalette::ButtonText, Palette::white());
            button->setPalette(palette);
        }
        button->setAutoDefault(false);
        const QPointer<AlertCenter> weakCenter = m_center;
        connect(button, &QPushButton::clicked, this, [weakCenter, id, run = std::move(run)] {
            if (run)
                run();
            // Tested after the action has run, since the action may have destroyed the centre; the
            // pointer is then null and nothing is dismissed.
            if (weakCenter)
                weakCenter->dismiss(id);
        });
        row->addWidget(button);
        return button;
    };
    if (notice.actions.isEmpty()) {
        // The empty function makes the press go straight to the dismissal.
        QPushButton* ok = addButton(QStringLiteral("OK"), false, {});
        // Return answers a card; a banner never takes the key.
        ok->setDefault(!compact);
        return;
    }
    for (const AppNotice::Action& action : notice.actions)
        addButton(action.title, action.role == AppNotice::Action::Role::prominent, action.run);
}

}  // namespace corvallet
