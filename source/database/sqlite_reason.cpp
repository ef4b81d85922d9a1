/*
 * Maps the primary part of an SQLite result code to a fixed reason, adding the converted message
 * only where it tells which damage or constraint was met.
 */
#include "database/sqlite_reason.h"

#include <sqlite3.h>

#include "common/text.h"
#include "database/schema.h"
#include "database/temp_files.h"

std::wstring sqlite_reason(int code, const std::string& sqlite_message, const std::filesystem::path& archive) {
    const std::wstring detail = from_utf8(sqlite_message);
    // The low byte is the primary code, so extended codes share its case: SQLITE_IOERR_READ, 266,
    // gives 10, SQLITE_IOERR.
    switch (code & 0xFF) {
        // The only case that needs the archive's path.
        case SQLITE_FULL: return temp_files::no_room_reason(archive);
        case SQLITE_READONLY: return L"запись в файл или его папку запрещена";
        case SQLITE_PERM: return L"нет доступа к файлу";
        case SQLITE_IOERR: return L"ошибка чтения или записи файла";
        case SQLITE_CANTOPEN: return L"не удалось открыть вспомогательный файл рядом с файлом БД или во временной папке";
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return busy_reason;
        case SQLITE_NOMEM: return L"не хватает памяти";
        case SQLITE_CORRUPT: return L"файл повреждён (" + detail + L")";
        case SQLITE_CONSTRAINT: return L"строка файла нарушает формат (" + detail + L")";
        default: return detail;
    }
}
