/*
 * Builds the fixed channel lists of orvan45c and orvan45uk in the constructors, as nothing is read
 * from the controller. The channel numbers set here are the keys by which the event logs look up
 * the user's names, so the two must change together.
 */
#include "models/orvan45/orvan45.h"

namespace {

::configuration::channel fixed_channel(std::int32_t num, ::configuration::channel::ch_type type, std::string descr) {
    ::configuration::channel ch;
    ch.num = num;
    ch.type = type;
    ch.descr = from_utf8(descr);
    return ch;
}

}  // namespace

namespace orvan45c {

configuration::configuration(device* owner) : fixed_configuration(owner) {
    for (std::int32_t n = 0; n < 24; ++n)
        channels.push_back(fixed_channel(n, channel::input, sformat("Вход %d", n + 1)));
    // The number runs on from the inputs while the label restarts at one: n = 24 gives "Лампа01",
    // n = 47 gives "Лампа24".
    for (std::int32_t n = 24; n < 48; ++n)
        channels.push_back(fixed_channel(n, channel::output, sformat("Лампа%02u", static_cast<unsigned>(n - 23))));
    channels.push_back(fixed_channel(48, channel::output, "Звук"));
}

}  // namespace orvan45c

namespace orvan45uk {

configuration::configuration(device* owner) : fixed_configuration(owner) {
    for (std::int32_t n = 0; n < 6; ++n) channels.push_back(fixed_channel(n, channel::output, sformat("Выход %d", n + 1)));
}

}  // namespace orvan45uk
