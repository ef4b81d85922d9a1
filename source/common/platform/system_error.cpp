/*
 * Turns error numbers into text for the user and, where Qt kept only the text, finds the number
 * again by comparing messages. A nonzero result of refusal_of is a code folder_refusal_text has a
 * sentence for; unconfirmed_write_text tries that function first, then wider texts. No state is
 * kept between calls.
 */
#include "common/platform/system_error.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/exception.h"
#include "common/text.h"

namespace platform {

std::optional<std::string> system_error_text(std::uint32_t code) {
    // A larger value would not fit the int that the C library takes.
    if (code > static_cast<std::uint32_t>(INT_MAX)) return std::nullopt;
    const int value = static_cast<int>(code);
    // glibc answers every number with some text; only a known name means a real error.
    if (!strerrorname_np(value)) return std::nullopt;
    char buffer[256];
    // The GNU strerror_r may leave buffer unused, so only the returned pointer is read.
    const char* text = strerror_r(value, buffer, sizeof buffer);
    if (!text) return std::nullopt;
    return std::string(text);
}

namespace {
// Each code here needs a case in folder_refusal_text too.
constexpr int refusals[] = {EACCES, EPERM, ENOSPC, EDQUOT, EROFS};
}  // namespace

std::optional<std::string> folder_refusal_text(int code, const std::string& folder) {
    switch (code) {
        case EACCES:
        case EPERM: return "нет доступа на запись к папке " + folder;
        case ENOSPC: return "в папке " + folder + " нет места";
        case EDQUOT: return "в папке " + folder + " исчерпана дисковая квота пользователя";
        case EROFS: return "папка " + folder + " на файловой системе только для чтения";
        default: return std::nullopt;
    }
}

std::string unconfirmed_write_text(const std::string& target, int code) {
    const QString file = QString::fromStdString(target);
    // A relative target is resolved against the current directory: "a.xml" in /home/u gives
    // /home/u.
    const std::string folder = QDir::toNativeSeparators(QFileInfo(file).absolutePath()).toStdString();
    auto reason = folder_refusal_text(code, folder);
    // The disk's own failure, the one a sync meets most.
    if (!reason && code == EIO) reason = "ошибка записи на диск в папке " + folder;
    return "Файл " + QDir::toNativeSeparators(file).toStdString() + " записан, но его запись на диск не подтверждена: " +
           (reason ? *reason : to_utf8(win32_error_text(static_cast<std::uint32_t>(code))));
}

int refusal_of(const QFileDevice& file) {
    // Qt keeps no errno, only the text it made of it.
    if (file.error() == QFileDevice::NoError) return 0;
    // The whole text must match, so a message Qt worded itself gives 0.
    for (const int code : refusals)
        if (file.errorString() == qt_error_string(code)) return code;
    return 0;
}

}  // namespace platform
