/*
 * Decides whether a test whose need is missing is skipped or fails: a skip only when
 * CORVALLET_TEST_LACKS names something in the stated reason.
 */
#include "TestSupport.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

namespace corvallet::test {

bool runToldTheMachineLacks(const std::string& reason)
{
    const QString lacks = qEnvironmentVariable("CORVALLET_TEST_LACKS");
    const QString text = QString::fromStdString(reason);
    // Empty parts must go, since an empty word is contained in every reason and would skip every
    // test; unset, the variable gives no words.
    for (const QString& word : lacks.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        // A substring match: "JACK,unshare" covers the reason "unshare or ip is not installed".
        if (text.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Records the result only; leaving the test body is up to the caller.
void MissingNeed::operator=(const ::testing::Message& reason) const
{
    const std::string text = reason.GetString();
    if (runToldTheMachineLacks(text)) {
        ::testing::internal::AssertHelper(::testing::TestPartResult::kSkip, m_file, m_line, "")
            = ::testing::Message() << text;
        return;
    }
    ::testing::internal::AssertHelper(::testing::TestPartResult::kFatalFailure, m_file, m_line, "")
        = ::testing::Message() << "this test cannot make its proof: " << text
                               << " (on a machine that lacks it, run the tests with CORVALLET_TEST_LACKS naming it;"
                                  " see scripts/test)";
}

}  // namespace corvallet::test
