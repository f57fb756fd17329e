#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvallet {

class AccountManager;
class Spinner;

// The content of the "account" window: the signed-in user's name (or
// "Signed in" when it is present but empty) and e-mail address with
// "Sign Out", or "Not signed in" with "Sign In", which starts the browser
// sign-in and stays disabled with a spinner while it runs. It keeps no state
// of its own and follows the account's published fields.
class AccountView : public QWidget {
    Q_OBJECT

public:
    explicit AccountView(AccountManager& account, QWidget* parent = nullptr);

    QLabel* nameLabel() const { return m_name; }
    QLabel* detailLabel() const { return m_detail; }
    QPushButton* signInButton() const { return m_signIn; }
    QPushButton* signOutButton() const { return m_signOut; }
    Spinner* spinner() const { return m_spinner; }

    QSize sizeHint() const override { return {560, 720}; }

private:
    void refresh();

    QPointer<AccountManager> m_account;
    QLabel* m_name = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_signIn = nullptr;
    QPushButton* m_signOut = nullptr;
    Spinner* m_spinner = nullptr;
};

}  // namespace corvallet
