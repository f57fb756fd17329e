#pragma once

#include "AlertPresenter.h"

#include <QList>

#include <deque>

namespace corvallet {

// An alert presenter for tests: records every alert and answers from a queue
// of scripted results (or the default answer, the first button). Sheets are
// answered on a later event-loop turn, as a real sheet would be.
class ScriptedAlertPresenter : public AlertPresenter {
public:
    struct Shown {
        AlertDialog::Spec spec;
        bool asSheet = false;
    };

    // Queues the answer for the next alert: a button index (0, 1, 2), with the
    // text field's content.
    void answerNext(int buttonIndex, const QString& text = QString());
    void answerNextWith(const AlertDialog::Result& result);
    void setDefaultButton(int buttonIndex) { m_defaultButton = buttonIndex; }

    const QList<Shown>& shown() const { return m_shown; }
    int count() const { return static_cast<int>(m_shown.size()); }
    const AlertDialog::Spec& last() const { return m_shown.last().spec; }
    void clear();

    AlertDialog::Result runModal(const AlertDialog::Spec& spec, QWidget* parent = nullptr) override;
    void beginSheet(const AlertDialog::Spec& spec, QWidget* window,
                    std::function<void(const AlertDialog::Result&)> done) override;

private:
    AlertDialog::Result nextAnswer(const AlertDialog::Spec& spec);

    QList<Shown> m_shown;
    std::deque<AlertDialog::Result> m_answers;
    int m_defaultButton = 0;
};

}  // namespace corvallet
