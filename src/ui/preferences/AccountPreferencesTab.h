#pragma once

#include <QPointer>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;

namespace corvallet {

class AccountAvatarLoader;
class AccountManager;
class Spinner;

// The "Account" tab of the preferences: the cloud account signed in (its
// picture from its avatar address (its symbol until the picture has come),
// name, else "Corvallet User", and e-mail address, with "Sign Out") or not
// ("Not signed in", what signing in serves, and "Sign In…", which starts the
// browser sign-in and stays disabled with a spinner and "Cancel" beside it
// while it runs); the last
// sign-in failure in red under the group. It keeps no state of its own and
// follows the account's published fields.
class AccountPreferencesTab : public QWidget {
    Q_OBJECT

public:
    static QString tabTitle() { return QStringLiteral("Account"); }
    static QString tabSymbol() { return QStringLiteral("person.crop.circle"); }

    explicit AccountPreferencesTab(AccountManager& account, QWidget* parent = nullptr);

    QWidget* signedInRow() const { return m_signedIn; }
    QWidget* signedOutRow() const { return m_signedOut; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* emailLabel() const { return m_email; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* signInButton() const { return m_signIn; }
    QPushButton* signOutButton() const { return m_signOut; }
    QPushButton* cancelSignInButton() const { return m_cancelSignIn; }
    QLabel* avatarLabel() const { return m_avatar; }
    AccountAvatarLoader* avatarLoader() const { return m_avatarLoader; }

private:
    void refresh();
    void refreshAvatar();

    QPointer<AccountManager> m_account;
    QWidget* m_signedIn = nullptr;
    QWidget* m_signedOut = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_email = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_signIn = nullptr;
    QPushButton* m_signOut = nullptr;
    QPushButton* m_cancelSignIn = nullptr;
    Spinner* m_spinner = nullptr;
    QLabel* m_avatar = nullptr;
    AccountAvatarLoader* m_avatarLoader = nullptr;
};

}  // namespace corvallet
