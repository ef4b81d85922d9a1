#include "gui/export_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include "common/exception.h"
#include "common/platform/output_file.h"
#include "common/platform/system_error.h"

QString write_export_file(const QString& name, const std::function<bool(QFile&)>& write) {
    // The system's errno when the system refused.
    int refused = 0;
    QString why;
    try {
        output_file file(name.toStdString(), output_file::temp_kind::anonymous);
        {
            QFile out(QString::fromStdString(file.temp_path()));
            try {
                // A flush the disk took only in part (it filled up) gives no
                // reason; the second one fails with the system's own.
                if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !write(out) ||
                    (!out.flush() && !out.flush()))
                    throw std::runtime_error(out.errorString().toStdString());
            } catch (const std::exception&) {
                refused = platform::refusal_of(out);
                throw;
            }
        }
        file.commit();
        return {};
    } catch (const win32_exception& e) {
        refused = static_cast<int>(e.code());
        why = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    }
    const std::string folder = QDir::toNativeSeparators(QFileInfo(name).absolutePath()).toStdString();
    if (const auto text = platform::folder_refusal_text(refused, folder)) return QString::fromStdString(*text);
    return why;
}
