#pragma once
// An export file that could not be written, with the file and the reason:
// what the run's log says of a failed export.

#include <string>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include "common/exception.h"
#include "common/platform/system_error.h"

class export_failure : public exception {
public:
    // reason: the system's text for the error, or what the writer reported.
    export_failure(const QString& path, const std::wstring& reason)
        : export_failure(L"Не удалось записать файл %s: %s", path, reason) {}
    // The reason for an errno value: a refusal the user can mend in the
    // file's folder (no access, no room) in the program's words, naming
    // the folder; else the system's text.
    export_failure(const QString& path, int error) : export_failure(path, reason(path, error)) { this->error = error; }

    // The export folder could not be made.
    static export_failure folder(const QString& path, int error) {
        return export_failure(L"Не удалось создать папку %s: %s", path, reason(path, error));
    }

    // The reason export_failure gives for an errno met writing PATH (a file,
    // or a folder being made): the folder named is the nearest one that
    // exists, the one that refused.
    static std::wstring reason(const QString& path, int error) {
        QFileInfo folder(QFileInfo(path).absolutePath());
        while (!folder.exists() && !folder.isRoot()) folder.setFile(folder.absolutePath());
        const std::string where = QDir::toNativeSeparators(folder.absoluteFilePath()).toStdString();
        if (const auto text = platform::folder_refusal_text(error, where)) return from_utf8(*text);
        return win32_error_text(static_cast<std::uint32_t>(error));
    }

    QString path;
    // The system's errno when the system refused; 0 when the writer said why.
    int error = 0;

private:
    export_failure(const wchar_t* format, const QString& p, const std::wstring& why)
        : exception(format, p.toStdWString(), why), path(p) {}
};
