// An orvan18 controller with a few named channels and events, served on the
// bus's TCP port of this machine until killed, for trying tamri_shell
// without hardware.
//
//   demo_controller [--port N] [--address N]    prints "tcp 127.0.0.1:<port>"

#include <cstdlib>
#include <iostream>
#include <string>

#include "support/orvan18_image.h"
#include "support/sim_server.h"

namespace {

orvan18_image demo_image() {
    orvan18_image img(0, orvan18_image::newer);
    img.put_input_a(0, {"Насос подачи", "м3/ч", true, 0.f, 250.f, 5.f, 10.f, 240.f, 245.f});
    img.put_input_a(1, {"Давление", "МПа", true, 0.f, 1.6f, 0.1f, 0.2f, 1.4f, 1.5f});
    img.put_input_a(2, {"Температура", "град", true, -50.f, 150.f, 0.f, 5.f, 90.f, 95.f});
    img.put_calculated(0, {"Расход за смену", "м3", true});
    img.put_output(0, "Насос 1");
    img.put_event(0, {0, 7, 0, orvan18_image::pack_time(2024, 5, 6, 7, 0, 0), 0});
    img.put_event(1, {0, 0, 2, orvan18_image::pack_time(2024, 5, 6, 7, 8, 9), 50});
    img.put_event(2, {8, 7, 0, orvan18_image::pack_time(2024, 5, 6, 9, 30, 0), 25, true});
    img.set_ring(0xFFFF, 3);
    return img;
}

int usage() {
    std::cerr << "usage: demo_controller [--port N] [--address N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long port = 23847, address = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc || (a != "--port" && a != "--address")) return usage();
        char* end = nullptr;
        const unsigned long v = std::strtoul(argv[++i], &end, 10);
        if (*end != '\0') return usage();
        (a == "--port" ? port : address) = v;
    }
    if (port > 0xFFFF || address > 0xFF) return usage();
    try {
        support::controller_sim controller(demo_image().dump(), static_cast<std::uint8_t>(address),
                                           comm::framing::tcp);
        support::sim_server server(controller, 0, static_cast<std::uint16_t>(port));
        std::cout << "tcp 127.0.0.1:" << server.port() << std::endl;
        server.run();
    } catch (const std::exception& e) {
        std::cerr << "demo_controller: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
