#pragma once

#include "foundation/DialogTracker.h"

#include <QDialog>
#include <QStringList>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvallet {

// The application's alert: a message, informative text, up to three buttons and an
// optional text field, answering with the platform's codes (first button 1000,
// second 1001, third 1002). The first button is the default (Return); a button
// titled "Cancel" also answers Escape. Buttons sit right to left in their
// order, as on the Mac.
class AlertDialog : public QDialog {
    Q_OBJECT

public:
    using Style = DialogTracker::ModalAlert::Style;

    static constexpr int firstButton = DialogTracker::firstButtonResponse;
    static constexpr int secondButton = DialogTracker::secondButtonResponse;
    static constexpr int thirdButton = DialogTracker::thirdButtonResponse;
    static constexpr int abortResponse = DialogTracker::abortResponse;

    struct Spec {
        Style style = Style::warning;
        QString messageText;
        QString informativeText;
        QStringList buttons;  // at most three; none means one "OK"
        // A text field under the texts (the alert's accessory view).
        bool hasTextField = false;
        bool secureTextField = false;
        QString textFieldPlaceholder;
        QString textFieldText;
        // Index of a destructive button (drawn red), if any.
        std::optional<int> destructiveButton;

        static Spec fromModalAlert(const DialogTracker::ModalAlert& alert);
        DialogTracker::ModalAlert toModalAlert() const;
    };

    struct Result {
        int response = abortResponse;
        QString text;  // the text field's content
        // 0, 1, 2 for the buttons; -1 otherwise.
        int buttonIndex() const { return response >= firstButton && response <= thirdButton ? response - firstButton : -1; }
    };

    explicit AlertDialog(const Spec& spec, QWidget* parent = nullptr);

    const Spec& spec() const { return m_spec; }
    Result alertResult() const;
    QPushButton* button(int index) const;
    QLineEdit* textField() const { return m_field; }

    // Answers as if button `index` was clicked.
    void answer(int index);

signals:
    void answered(const corvallet::AlertDialog::Result& result);

public slots:
    void reject() override;
    void done(int response) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The alert's size: its texts shown whole, however long.
    void fitToText();

    Spec m_spec;
    QList<QPushButton*> m_buttons;
    QLineEdit* m_field = nullptr;
    int m_cancelIndex = -1;
};

}  // namespace corvallet
