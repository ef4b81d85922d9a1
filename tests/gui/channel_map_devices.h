#pragma once
// Devices for the channel map tests: real families picked by their mod
// bytes, with channels built here.

#include <QFile>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "core/device.h"
#include "core/model.h"

namespace map_test {

using channel = configuration::channel;

// orvan18 ("ОРВАН-18..."), orvan_velt variant 2 of the current firmware
// (four inputs, three outputs) and variant 0 of the old one (five inputs),
// and an orvan300 panel (model code 0x0611, "О300.611").
const byte_vector orvan18_mod{'V', 1, 1, 'B', 0, 0, 0};
const byte_vector velt2_mod{'T', 0, 4, 'A', 0, 0x02};
const byte_vector velt0_old_mod{'T', 0, 3, 'A', 0, 0x00};
const byte_vector orvan300_mod{'q', 0x06, 1, 'A', 0, 0x11};

// In a build without the orvan300 family's parts its panels get a plain
// configuration part, so that their devices can carry channels.
class plain_configuration : public configuration {
public:
    using configuration::configuration;
    void read_channels(protocol&) override {}
    std::int32_t units_address() const override { return 0; }
};

inline std::unique_ptr<device> make_device(const byte_vector& mod) {
    if (mod[0] == 'q' && !family_parts_creator(model_family::orvan300_panel))
        register_family_parts(model_family::orvan300_panel, [](device& owner, device_parts& parts) {
            parts.config = std::make_shared<plain_configuration>(&owner);
        });
    auto d = std::make_unique<device>(1);
    d->set_mod(mod, true);
    return d;
}

inline channel make_channel(std::int32_t num, channel::ch_type type, std::wstring descr, std::wstring name) {
    channel ch;
    ch.num = num;
    ch.type = type;
    ch.descr = std::move(descr);
    ch.name = std::move(name);
    ch.active = true;
    ch.eu = L"°C";
    ch.high = 100;
    return ch;
}

// Channels of every type, with texts that need escaping, texts outside
// ASCII (one beyond 16 bits) and an empty name.
inline std::deque<channel> sample_channels() {
    return {
        make_channel(0, channel::input, L"Вход 1", L"Температура подачи"),
        make_channel(1, channel::input, L"Вход 2", L""),
        make_channel(650, channel::output, L"Выход \"A\" <1> & 2", L"Насос 'Б'"),
        make_channel(960, channel::calculated, L"Расчётный", L"Σ 😀"),
        make_channel(1360, channel::external, L"Внешний", L"Plain ASCII"),
    };
}

inline std::string path_of(const QString& name) { return QFile::encodeName(name).toStdString(); }

inline void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// The error text of a read or write that must fail; empty when it did not.
template <class F>
QString failure_of(F&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Writes the file, or removes it for the content "-".
inline void replace_file(const QString& path, const QByteArray& content) {
    QFile::remove(path);
    if (content != "-") write_file(path, content);
}

}  // namespace map_test
