/*
 * Checks that an exception built from wide text gives the same message as UTF-8 and as wide text,
 * that system error numbers turn into messages, and that the running program can name its own file
 * and version.
 */
#include "common/exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/module.h"

namespace {

TEST(exception, message_is_utf8) {
    const exception plain(L"Ошибка чтения данных");
    EXPECT_STREQ(plain.what(), "Ошибка чтения данных");
    EXPECT_EQ(plain.wide_what(), L"Ошибка чтения данных");
    // Here %s takes a wide string, as on Windows; the standard wide printf would want %ls for it.
    const exception formatted(L"%s: %d", L"Канал", 5);
    EXPECT_STREQ(formatted.what(), "Канал: 5");
    const exception copy = formatted;
    EXPECT_STREQ(copy.what(), "Канал: 5");
    EXPECT_STREQ(exception(exception::utf8_tag{}, "ё").what(), "ё");
}

TEST(exception, system_error_texts) {
    EXPECT_EQ(win32_error_text(EACCES), from_utf8(std::strerror(EACCES)));
    EXPECT_EQ(win32_error_text(0x7fffffff), L"Неизвестная ошибка: 0x7fffffff");
    // Above INT_MAX, so the number has to stay unsigned to print as 0xdeadbeef.
    EXPECT_EQ(win32_error_text(0xDEADBEEF), L"Неизвестная ошибка: 0xdeadbeef");
    const win32_exception e(ENOENT);
    EXPECT_EQ(e.code(), static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(e.wide_what(), win32_error_text(ENOENT));
    const win32_exception copy = e;
    EXPECT_EQ(copy.code(), e.code());
    EXPECT_STREQ(copy.what(), e.what());
    try {
        throw win32_exception(EACCES);
    } catch (const exception& caught) {
        EXPECT_FALSE(std::string(caught.what()).empty());
    }
}

TEST(module, path_and_version) {
    const auto path = module_path();
    EXPECT_TRUE(path.is_absolute());
    // canonical follows the /proc link, so the path must be the real file's.
    EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe"));
    EXPECT_EQ(module_path(reinterpret_cast<const void*>(&module_path)), path);  // linked in statically
    const file_version_info info;
    EXPECT_EQ(info.version_text(), "3.0.0.0");
    EXPECT_EQ(info.translation, 0x04E30000u);
}

}  // namespace
