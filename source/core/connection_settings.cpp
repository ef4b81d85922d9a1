/*
 * Turns stored connection settings into a working protocol object. For a bus connection the link
 * is built first and handed over to the protocol, which then owns it; a dump file needs no link.
 * Both functions return an empty pointer for types they do not serve, so callers must test the
 * result.
 */
#include "core/connection_settings.h"

#include "core/datfile.h"
#include "core/orvbus.h"
#include "core/serial_link.h"
#include "core/tcp_link.h"

namespace {

constexpr std::uint32_t bus_baud = 38400;
constexpr int no_parity = 0;
constexpr int one_stop_bit = 0;

}  // namespace

std::unique_ptr<comm::link> make_link(const connection_settings& settings, process_hook* hook,
                                      protocol::err_hook_t* err_hook) {
    if (settings.type != protocol::bus) return nullptr;
    if (settings.use_tcp) return std::make_unique<comm::tcp_link>(settings.tcp_host, orvbus_tcp_port, hook, err_hook);
    return std::make_unique<comm::serial_link>(settings.serial_port, bus_baud, no_parity, one_stop_bit,
                                               settings.serial_timeout);
}

std::unique_ptr<protocol> make_protocol(const connection_settings& settings, process_hook* hook,
                                        protocol::err_hook_t* err_hook) {
    std::unique_ptr<protocol> made;
    switch (settings.type) {
    case protocol::bus:
        made = std::make_unique<comm::orvbus>(make_link(settings, hook, err_hook), settings.address, hook, err_hook);
        break;
    case protocol::dat_file:
        made = std::make_unique<comm::datfile>(settings.dat_file, hook, err_hook);
        break;
    default:
        return nullptr;
    }
    // Set only once construction is over, so whatever the constructor itself reads happens before
    // the settings' dump flag applies.
    made->dump = settings.dump;
    return made;
}
