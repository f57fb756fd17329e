#pragma once

// The browser tests' scripts (tests/browser, run by node with playwright-core
// driving headless Chromium) as a child of the test: each "want-..." line
// the script prints is handed to the test, which does what it asks (the
// operator's part), and `tick` runs between reads with the real time since
// the start, so a test can keep a manual clock in step or feed media.

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace corvallet::test {

class BrowserScript {
public:
    explicit BrowserScript(QString folder)
        : m_folder(std::move(folder)),
          m_chromium(qEnvironmentVariable("CORVALLET_CHROMIUM", QStringLiteral("/usr/bin/chromium"))),
          m_node(QStandardPaths::findExecutable(QStringLiteral("node")))
    {
    }

    QString folder() const { return m_folder; }
    QString chromium() const { return m_chromium; }
    // Node, Chromium and the npm module are all there.
    bool ready(const char* module = "playwright-core") const
    {
        return !m_node.isEmpty() && QFileInfo::exists(m_chromium)
               && QFileInfo::exists(m_folder + QStringLiteral("/node_modules/") + QLatin1String(module)
                                    + QStringLiteral("/package.json"));
    }
    bool hasModule(const char* module) const
    {
        return !m_node.isEmpty()
               && QFileInfo::exists(m_folder + QStringLiteral("/node_modules/") + QLatin1String(module)
                                    + QStringLiteral("/package.json"));
    }
    QString skipReason() const
    {
        return QStringLiteral("needs Chromium (") + m_chromium
               + QStringLiteral("), node and tests/browser/node_modules (scripts/install-deps installs them); "
                                "run ctest -LE browser to leave this out");
    }

    // Runs `args` (the script first) to its end, at most 600 s; expects it to
    // end with status 0 and gives everything it printed.
    QString run(const QStringList& args, const std::function<void(const QString& want)>& act,
                const std::function<void(qint64 elapsedMs)>& tick = {}) const
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVALLET_CHROMIUM"), m_chromium);
        script.setProcessEnvironment(env);
        script.setWorkingDirectory(m_folder);
        script.start(m_node, args);
        QString output;
        qsizetype scanned = 0;
        QElapsedTimer real;
        real.start();
        const bool ended = waitUntil(
            [&] {
                output += QString::fromUtf8(script.readAll());
                qsizetype end = 0;
                while ((end = output.indexOf(QLatin1Char('\n'), scanned)) >= 0) {
                    const QString line = output.mid(scanned, end - scanned).trimmed();
                    scanned = end + 1;
                    if (line.startsWith(QLatin1String("want-")))
                        act(line.mid(5));
                }
                if (tick)
                    tick(real.elapsed());
                return script.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(600));
        if (!ended)
            script.kill();
        script.waitForFinished(5000);
        output += QString::fromUtf8(script.readAll());
        EXPECT_TRUE(ended) << output.toStdString();
        EXPECT_EQ(script.exitCode(), 0) << output.toStdString();
        return output;
    }

private:
    QString m_folder;
    QString m_chromium;
    QString m_node;
};

}  // namespace corvallet::test
