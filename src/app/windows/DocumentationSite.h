#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

// The product documentation's pages, opened in the default browser.
class DocumentationSite {
public:
    // The site's root address, without a trailing slash.
    static QString baseAddress();

    // The root address and `path` joined as plain text (no encoding, no added
    // separator); none when that text is no valid web address.
    static std::optional<QUrl> pageURL(const QString& base, const QString& path);

    // Hands the page to `open` (default: the desktop's browser); nothing when
    // the address is not valid.
    static void openPage(const QString& path, const std::function<void(const QUrl&)>& open = {});
    // The site's root address itself.
    static void openRoot(const std::function<void(const QUrl&)>& open = {});
};

}  // namespace corvallet
