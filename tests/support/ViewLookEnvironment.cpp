// Linked into every view test program: each test runs with the application's
// look installed and with animations off unless a test turns them on for
// itself.
#include "ui/kit/Motion.h"
#include "ui/kit/Theme.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

class ViewLookEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        corvallet::Theme::apply(*qApp);
        corvallet::Motion::setEnabled(false);
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ViewLookEnvironment);

}  // namespace
