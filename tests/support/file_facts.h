#pragma once
// What a test reads back of a file a run left: its bytes, their digest, its
// permission bits.

#include <sys/stat.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string md5(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

inline mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}
