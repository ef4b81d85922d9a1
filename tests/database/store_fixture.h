#pragma once
// A fresh archive file per test for the store tests, with the test family
// standing in for the controller models.

#include <gtest/gtest.h>

#include <string>

#include "core/device.h"
#include "database/database.h"
#include "db_fixture.h"
#include "support/test_family.h"
#include "support/program_archive.h"

namespace store_test {

// The mod bytes of the test family's devices (an orvan18 'V' model).
inline const byte_vector& test_mod() {
    static const byte_vector mod{'V', 1, 1, 'B', 0, 0, 0};
    return mod;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_family::install();
        file = dir / "archive.tdb";
        db().create(file, nullptr);
    }
    void TearDown() override { db().close(); }

    // A stored device with the test family's parts.
    device& add_test_device(const std::wstring& name = L"Boiler") {
        device* d = db().add_device(name);
        d->set_mod(test_mod(), true);
        db().write_device(*d);
        return *d;
    }
    void reopen() {
        db().close();
        db().open(file, nullptr);
    }
    std::string sql(const std::string& text) { return db_test::cli(file, text); }

    db_test::temp_folder dir;
    std::filesystem::path file;
};

}  // namespace store_test
