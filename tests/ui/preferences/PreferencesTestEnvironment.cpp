// Every preferences test runs with the application's look installed and with
// animations off.
#include "ui/kit/Motion.h"
#include "ui/kit/Theme.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

class PreferencesEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        corvallet::Theme::apply(*qApp);
        corvallet::Motion::setEnabled(false);
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PreferencesEnvironment);

}  // namespace
