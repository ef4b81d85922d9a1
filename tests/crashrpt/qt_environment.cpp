// One application object for the whole test program: the dialogs need it.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "crashrpt/report_dlg.h"

namespace {

class qt_environment : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tamri_tests_crashrpt";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        crashrpt::install_translator();
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new qt_environment);

}  // namespace
