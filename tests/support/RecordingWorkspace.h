#pragma once

// A desktop workspace that only notes the addresses it was asked to open in
// the browser (install with Workspace::setShared).
#include "platform/desktop/Workspace.h"

#include <QList>
#include <QUrl>

namespace corvallet::test {

class RecordingWorkspace final : public Workspace {
public:
    void revealFile(const QString&) override {}
    void revealFiles(const QStringList&) override {}
    void openURL(const QUrl& url) override { opened.append(url); }
    QList<QUrl> opened;
};

}  // namespace corvallet::test
