// An orvan18 controller with a few named channels, events, two trends with
// their recorded pages and two statistics channels, served on the bus's TCP
// port of this machine until killed, for trying tamri_shell without hardware.
//
//   demo_controller [--port N] [--address N]    prints "tcp 127.0.0.1:<port>"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/orvan18_image.h"
#include "support/sim_server.h"

namespace {

// The controller's clock: 6 May 2024 10:00, in the second of three 8-hour
// shifts of the day.
constexpr int year = 2024, month = 5, today = 6, now_hour = 10;

std::chrono::sys_seconds local(int y, int m, int d, int h, int mi) {
    using namespace std::chrono;
    return sys_days{std::chrono::year{y} / m / d} + hours{h} + minutes{mi};
}

// A trend recorded from `start` up to the controller's clock, one sample per
// `step`, into the data pages from `first_page` on (relative to the first
// data page) and the first table page of trend `index`.
struct recorded_trend {
    int index;
    orvan18_image::trend descriptor;
    std::chrono::minutes step;
    std::chrono::sys_seconds start;
    std::uint16_t first_page;
    double (*value)(double hours);  // at hours since the start
};

void record_trend(orvan18_image& img, const recorded_trend& t, std::uint32_t first_data_page) {
    constexpr std::uint32_t row_size = 6, rows_per_page = 176;
    const std::uint32_t per_page = 2 * (img.page_size / 3);
    const auto samples = static_cast<std::uint32_t>((local(year, month, today, now_hour, 0) - t.start) / t.step);
    const std::uint32_t pages = (samples + per_page - 1) / per_page;
    orvan18_image::bytes table(img.page_size, 0xFF);
    for (std::uint32_t k = 0; k < pages; ++k) {
        const std::uint16_t page = static_cast<std::uint16_t>(t.first_page + k);
        const auto time = orvan18_image::pack_time(t.start + k * per_page * t.step);
        std::copy(time.begin(), time.end(), table.begin() + k * row_size);
        table[k * row_size + 4] = static_cast<std::uint8_t>(page);
        table[k * row_size + 5] = static_cast<std::uint8_t>(page >> 8);

        const std::uint32_t n = std::min(per_page, samples - k * per_page);
        std::vector<unsigned> codes;
        for (std::uint32_t i = 0; i < n; ++i) {
            const double hours = static_cast<double>((k * per_page + i) * t.step.count()) / 60.0;
            const double share = (t.value(hours) - t.descriptor.low) / (t.descriptor.high - t.descriptor.low);
            codes.push_back(static_cast<unsigned>(std::clamp(std::lround(share * 4094.5), 0L, 4094L)));
        }
        const orvan18_image::bytes data = orvan18_image::pack_12bit_page(img.page_size, codes);
        img.pages[first_data_page + page] = data;
    }
    // A ring of two table pages that has not yet wrapped: the second is erased.
    img.pages[static_cast<std::uint32_t>(6 * t.index)] = table;
    img.pages[static_cast<std::uint32_t>(6 * t.index + 1)] = orvan18_image::bytes(img.page_size, 0xFF);
    img.put_trend(t.index, t.descriptor);
    img.put_trend_position(t.index, 0, static_cast<std::uint16_t>(pages - 1), 1, rows_per_page);
}

// Hours of the last four days, days of this month and the last one.
support::stat_channel_pages stat_pages(double (*hourly)(int hour), double day_total, double spread) {
    constexpr std::uint8_t full = 100;  // percent of the period recorded
    support::stat_channel_pages p;
    for (int d = 0; d < 4; ++d)
        for (int h = 0; h < (d == 0 ? now_hour : 24); ++h)
            p.hour(d, h, static_cast<float>(hourly(h) * (1 + 0.01 * d)), full);
    auto day = [&](bool previous, int i) {
        const double v = day_total * (1 + 0.03 * std::sin(i));
        p.day(previous, i, static_cast<float>(v), static_cast<float>(v - spread), static_cast<float>(v + spread),
              full);
    };
    for (int i = 0; i < 30; ++i) day(true, i);
    for (int i = 0; i < today - 1; ++i) day(false, i);
    return p;
}

orvan18_image demo_image() {
    orvan18_image img(0, orvan18_image::newer);
    img.put_input_a(0, {"Насос подачи", "м3/ч", true, 0.f, 250.f, 5.f, 10.f, 240.f, 245.f, 0, 4});
    img.put_input_a(1, {"Давление", "МПа", true, 0.f, 1.6f, 0.1f, 0.2f, 1.4f, 1.5f, 0, 1});
    img.put_input_a(2, {"Температура", "град", true, -50.f, 150.f, 0.f, 5.f, 90.f, 95.f});
    img.put_calculated(0, {"Расход за смену", "м3", true});
    img.put_output(0, "Насос 1");
    img.put_event(0, {0, 7, 0, orvan18_image::pack_time(2024, 5, 6, 7, 0, 0), 0});
    img.put_event(1, {0, 0, 2, orvan18_image::pack_time(2024, 5, 6, 7, 8, 9), 50});
    img.put_event(2, {8, 7, 0, orvan18_image::pack_time(2024, 5, 6, 9, 30, 0), 25, true});
    img.set_ring(0xFFFF, 3);

    // Trends of the pressure (each minute) and the flow (5-minute averages),
    // shown together in one group. Data pages follow the statistics pages.
    const std::uint32_t first_data_page =
        static_cast<std::uint32_t>(2 * (16 + img.calculated_count() + img.external_count()) + 48);
    const recorded_trend trends[] = {
        {0, {true, 0, false, 6, 0, 1, 0.f, 1.6f, "Давление"}, std::chrono::minutes(1),
         local(year, month, today - 1, 0, 0), 0,
         [](double h) { return 0.8 + 0.15 * std::sin(h * 0.26) + 0.02 * std::sin(h * 7.3); }},
        {1, {true, 3, false, 7, 1, 0, 0.f, 250.f, "Расход"}, std::chrono::minutes(5),
         local(year, month, today - 3, 0, 0), 3,
         [](double h) { return 120 + 60 * std::sin((h - 6) * 0.26) + 5 * std::sin(h * 3.1); }},
    };
    for (const recorded_trend& t : trends) record_trend(img, t, first_data_page);
    img.set_group_count(1);
    img.put_group(0, orvan18_image::cp1251("Насосная"), {1, 2, 0, 0}, {1, 2, 0, 0});

    // Statistics of the flow (hourly sums) and the pressure (averages).
    img.set_stat_position(support::stat_position_block(2, today, 1, month, 2, year, now_hour, 0, 8 * 3600), 72);
    img.put_stat_pages(0, stat_pages([](int h) { return 120 + 60 * std::sin((h - 6) * 0.26); }, 2880, 40));
    img.put_stat_pages(1, stat_pages([](int h) { return 0.8 + 0.15 * std::sin(h * 0.26); }, 0.8, 0.15));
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
