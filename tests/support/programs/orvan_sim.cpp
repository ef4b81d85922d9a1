// A controller on the bus, for trying the programs without hardware: serves a
// sample image on a pseudo-terminal or on TCP 127.0.0.1 until killed.
//
//   orvan_sim --pty [--baud 38400]      prints "pty <path>"
//   orvan_sim --tcp [PORT]              prints "tcp 127.0.0.1:<port>"
// Options: --address N (default 1), --ident LETTERS (default "V"),
//          --memory BYTES (default 131072), --page-size N (default 1056),
//          --pages N (default 64), --seed N (default 1).

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "support/sim_server.h"

namespace {

int usage() {
    std::cerr << "usage: orvan_sim (--pty [--baud B] | --tcp [PORT]) [--address N] [--ident LETTERS]\n"
                 "                 [--memory BYTES] [--page-size N] [--pages N] [--seed N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool tcp = false, pty = false;
    unsigned long port = 0, baud = 0, address = 1, memory = 131072, page_size = 1056, pages = 64, seed = 1;
    std::string ident = "V";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto number = [&](unsigned long& v) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            v = std::strtoul(argv[++i], &end, 0);
            return *end == '\0';
        };
        if (a == "--pty") {
            pty = true;
        } else if (a == "--tcp") {
            tcp = true;
            if (i + 1 < argc && argv[i + 1][0] != '-' && !number(port)) return usage();
        } else if (a == "--ident" && i + 1 < argc) {
            ident = argv[++i];
        } else if (!((a == "--baud" && number(baud)) || (a == "--address" && number(address)) ||
                     (a == "--memory" && number(memory)) || (a == "--page-size" && number(page_size)) ||
                     (a == "--pages" && number(pages)) || (a == "--seed" && number(seed)))) {
            return usage();
        }
    }
    if (tcp == pty || port > 0xFFFF || address > 0xFF || ident.empty()) return usage();

    try {
        support::controller_sim controller(
            support::sample_image(support::bytes(ident.begin(), ident.end()), static_cast<std::uint32_t>(memory),
                                  static_cast<std::uint32_t>(page_size), static_cast<std::uint32_t>(pages),
                                  static_cast<std::uint32_t>(seed)),
            static_cast<std::uint8_t>(address), tcp ? comm::framing::tcp : comm::framing::serial);
        support::sim_server server(controller, static_cast<unsigned>(baud), static_cast<std::uint16_t>(port));
        if (pty)
            std::cout << "pty " << server.pty_path() << std::endl;
        else
            std::cout << "tcp 127.0.0.1:" << server.port() << std::endl;
        server.run();
    } catch (const std::exception& e) {
        std::cerr << "orvan_sim: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
