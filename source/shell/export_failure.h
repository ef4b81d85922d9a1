#pragma once
// An export file that could not be written, with the file and the reason:
// what the run's log says of a failed export.

#include <string>

#include <QString>

#include "common/exception.h"

class export_failure : public exception {
public:
    // reason: the system's text for the error, or what the writer reported.
    export_failure(const QString& path, const std::wstring& reason)
        : export_failure(L"Не удалось записать файл %s: %s", path, reason) {}
    // The system's text for an errno value.
    export_failure(const QString& path, int error) : export_failure(path, system_text(error)) { this->error = error; }

    // The export folder could not be made.
    static export_failure folder(const QString& path, int error) {
        return export_failure(L"Не удалось создать папку %s: %s", path, system_text(error));
    }

    QString path;
    // The system's errno when the system refused; 0 when the writer said why.
    int error = 0;

private:
    export_failure(const wchar_t* format, const QString& p, const std::wstring& reason)
        : exception(format, p.toStdWString(), reason), path(p) {}
    static std::wstring system_text(int error) { return win32_error_text(static_cast<std::uint32_t>(error)); }
};
