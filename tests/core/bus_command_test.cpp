// The bus commands: identification, the page-size probe, chunked memory and
// page reads, and the requests they put on the wire.

#include <gtest/gtest.h>

#include "core/orvbus.h"
#include "support/sim_hooks.h"
#include "support/sim_link.h"

namespace {

using support::bytes;

// A protocol object wired to a simulated controller at address 5. Member order matters: image is
// copied before the parameter is moved into controller, and protocol, declared last, is destroyed
// before the controller its link talks to.
struct bus {
    explicit bus(support::dump_image img, comm::framing wire = comm::framing::serial,
                 std::optional<bytes> probe = std::nullopt, process_hook* hook = nullptr)
        : image(img), controller(std::move(img), 5, wire) {
        // The reply has to be in place before the next line, because the orvbus constructor
        // already sends the probe.
        controller.set_probe_reply(std::move(probe));
        protocol = std::make_unique<comm::orvbus>(std::make_unique<support::sim_link>(controller), 5, hook, nullptr);
    }
    // The requests after construction.
    std::vector<bytes> requests() const {
        // Construction sends two requests, identification and probe, and they are skipped here. A
        // finished constructor is therefore a precondition for begin() + 2.
        auto all = controller.requests();
        return {all.begin() + 2, all.end()};
    }
    support::dump_image image;
    support::controller_sim controller;
    std::unique_ptr<comm::orvbus> protocol;
};

support::dump_image image(bytes ident, std::uint32_t page_size = 1056) {
    return support::sample_image(std::move(ident), 0x11000, page_size, 3, 11);
}

// The recorded requests are bare command bytes, without address or checksum: 86 asks for the
// identification and 87 01 is the page-size probe.
TEST(BusCommands, ConstructionIdentifiesThenProbes) {
    bus b(image({'V', 1}));
    EXPECT_EQ(b.controller.requests(), (std::vector<bytes>{{0x86}, {0x87, 0x01}}));
    EXPECT_EQ(b.protocol->identify(), (bytes{'V', 1}));
}

TEST(BusCommands, IdentificationWithAddressAndCommandFirstIsStripped) {
    support::dump_image img = image({'V', 0x56});
    support::controller_sim c(img, 5, comm::framing::serial);
    // The reply repeats address 05 and command 86 before the data. Both must go, leaving 56 56,
    // which is V and 0x56; the chunk of 200 below is the one that model letter V gets.
    c.set_ident_header(true);  // answers 05 86 56 56
    comm::orvbus p(std::make_unique<support::sim_link>(c), 5, nullptr, nullptr);
    EXPECT_EQ(p.identify(), (bytes{'V', 0x56}));
    EXPECT_EQ(p.memory_chunk(), 200u);
}

TEST(BusCommands, SilentOrEmptyIdentificationFailsConstruction) {
    support::controller_sim silent(image({'V'}), 5, comm::framing::serial);
    // With no identification there is no model letter to choose chunk sizes by, so the constructor
    // throws and leaves no half-made object.
    silent.inject({support::fault_kind::silence});
    EXPECT_THROW(comm::orvbus(std::make_unique<support::sim_link>(silent), 5, nullptr, nullptr), protocol::receive_error);
    // An empty identification counts as a failed receive under both framings.
    for (auto wire : {comm::framing::serial, comm::framing::tcp}) {
        support::controller_sim empty(image({}), 5, wire);
        EXPECT_THROW(comm::orvbus(std::make_unique<support::sim_link>(empty), 5, nullptr, nullptr), protocol::receive_error);
    }
}

TEST(BusCommands, ChunkSizesFollowTheModelLetterAndProbe) {
    struct chunk_case {
        bytes ident;
        std::optional<bytes> probe;
        std::uint32_t memory_chunk, page_size, page_chunk;
    };
    // The first identification byte sets the memory chunk, and the third probe byte sets the page
    // size: 1 gives 1056, 2 and 3 give 4096, 4 gives 2048, 0 and 5 give 0. A reply that is not
    // exactly 87 01 and one more byte falls back to 1056. The page chunk can depend on both: q
    // takes 1024 with 2048-byte pages but 264 with 1056-byte ones.
    const chunk_case cases[] = {
        {{'G'}, bytes{0x87, 0x01, 0x01}, 80, 1056, 264},
        {{'H'}, bytes{0x87, 0x01, 0x00}, 80, 0, 264},
        {{'I'}, bytes{0x87, 0x01, 0x01}, 200, 1056, 528},
        {{0x86}, bytes{0x87, 0x01, 0x02}, 80, 4096, 264},
        {{'V'}, bytes{0x87, 0x01, 0x03}, 200, 4096, 264},
        {{'Q'}, bytes{0x87, 0x01, 0x04}, 200, 2048, 1024},
        {{'q'}, bytes{0x87, 0x01, 0x04}, 200, 2048, 1024},
        {{'q'}, bytes{0x87, 0x01, 0x01}, 200, 1056, 264},
        {{'V'}, bytes{0x87, 0x01, 0x05}, 200, 0, 264},
        {{'V'}, bytes{0x15}, 200, 1056, 264},                    // a controller that does not know the probe
        {{'V'}, bytes{0x87, 0x01, 0x04, 0x00}, 200, 1056, 264},  // not exactly three bytes
        {{'V'}, bytes{0x87, 0x02, 0x04}, 200, 1056, 264},
    };
    for (const auto& c : cases) {
        bus b(image(c.ident), comm::framing::serial, c.probe);
        // The probe is dereferenced unchecked, so a case added to the table must supply one.
        SCOPED_TRACE(testing::PrintToString(c.ident) + " probe " + testing::PrintToString(*c.probe));
        EXPECT_EQ(b.protocol->memory_chunk(), c.memory_chunk);
        EXPECT_EQ(b.protocol->page_size(), c.page_size);
        EXPECT_EQ(b.protocol->page_chunk(), c.page_chunk);
    }
}

TEST(BusCommands, MemoryReadsInChunksWithProgress) {
    support::counting_hook hook;
    bus b(image({'G'}), comm::framing::serial, std::nullopt, &hook);
    bytes out(200);
    b.protocol->read_memory(100, out.data(), 200, true);
    EXPECT_EQ(out, support::image_memory(b.image, 100, 200));
    // Model G reads 80 bytes at a time: 200 bytes from 100 become 80 at 100, 80 at 180 and 40 at
    // 260. The address goes high byte first, so 260 is 01 04.
    EXPECT_EQ(b.requests(), (std::vector<bytes>{{0xA1, 80, 0x00, 100}, {0xA1, 80, 0x00, 180}, {0xA1, 40, 0x01, 0x04}}));
    EXPECT_EQ(hook.advances, 3u);
    EXPECT_EQ(hook.advanced, 200u);

    // The last argument turns progress off, so the hook's count stays at three.
    b.protocol->read_memory(100, out.data(), 10, false);
    EXPECT_EQ(hook.advances, 3u);
}

TEST(BusCommands, ThirtyTwoBitReadFromTheFirstByteAboveFFFF) {
    struct read_case {
        std::uint32_t address, length;
        bytes first_request;
    };
    // Address plus length picks the command: 0xFFF0 + 16 = 0x10000 takes A8, while 0xFFEF + 16 =
    // 0xFFFF stays with A1. The choice is made for the whole read, not for each chunk: the last
    // case starts with A8 although its first 200 bytes end well below 0x10000. A8 sends address
    // and length low byte first, the reverse of the address in A1.
    const read_case cases[] = {
        {0xFFF0, 16, {0xA8, 0xF0, 0xFF, 0x00, 0x00, 0x10, 0x00}},
        {0xFFEF, 16, {0xA1, 16, 0xFF, 0xEF}},  // ends at FFFF: still 16-bit
        {0x10000, 4, {0xA8, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00}},
        {0xFF00, 0x200, {0xA8, 0x00, 0xFF, 0x00, 0x00, 200, 0x00}},
    };
    for (const auto& c : cases) {
        bus b(image({'V'}));
        bytes out(c.length);
        b.protocol->read_memory(c.address, out.data(), c.length, false);
        EXPECT_EQ(out, support::image_memory(b.image, c.address, c.length));
        ASSERT_FALSE(b.requests().empty());
        EXPECT_EQ(b.requests().front(), c.first_request);
    }
}

TEST(BusCommands, ReadsPastTheAddressSpaceAreRefused) {
    bus b(image({'V'}));
    bytes out(16);
    // The sum would wrap to 8 in 32 bits. The range is checked before anything is sent, so no
    // partial read reaches the controller.
    EXPECT_THROW(b.protocol->read_memory(0xFFFFFFF8, out.data(), 16, false), std::out_of_range);
    EXPECT_TRUE(b.requests().empty());
    b.protocol->read_memory(0x1234, out.data(), 0, false);
    EXPECT_TRUE(b.requests().empty());
}

TEST(BusCommands, PageReadsInChunks) {
    struct page_case {
        bytes ident;
        std::uint32_t page_size;
        std::uint32_t requests;
    };
    // The request count is the page size divided by the page chunk, rounded up: 4096 / 264 gives
    // 15 full chunks, 3960 bytes, and a sixteenth for the remaining 136. The surplus of that last
    // reply must not be written past the page.
    const page_case cases[] = {
        {{'Q'}, 2048, 2},  // two replies of 1027 bytes
        {{'V'}, 4096, 16}, // the last copies 136 of its 264 bytes
        {{'I'}, 1056, 2},
        {{'V'}, 1056, 4},
    };
    for (const auto& c : cases) {
        bus b(image(c.ident, c.page_size));
        byte_vector page(b.protocol->page_size());
        b.protocol->read_page(2, page);
        EXPECT_EQ(page, support::image_page(b.image, 2));
        const auto req = b.requests();
        ASSERT_EQ(req.size(), c.requests);
        // The last byte is the chunk's index, not a byte offset; the two before it are the page
        // number, high byte first.
        for (std::uint32_t i = 0; i < c.requests; ++i) EXPECT_EQ(req[i], (bytes{0xA4, 0x00, 0x02, static_cast<std::uint8_t>(i)}));
    }
}

TEST(BusCommands, PageNumbersAboveFFFFNeedTheExtendedRead) {
    support::dump_image img = image({'V'});
    img.flash_pages[0x12345] = bytes(1056, 0x5A);
    bus b(img);
    byte_vector page;
    // A try block instead of EXPECT_THROW lets the message be examined: it has to name the page in
    // decimal, and 0x12345 is 74565.
    try {
        b.protocol->read_page(0x12345, page);
        FAIL() << "no error";
    } catch (const protocol::error& e) {
        EXPECT_NE(std::string(e.what()).find("74565"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(b.requests().empty());

    // The extended command carries the page number in four bytes, high byte first, before the
    // chunk index. The vector was never sized by the test, so the protocol has to do that.
    b.protocol->read_page_ext(0x12345, page);
    EXPECT_EQ(page, bytes(1056, 0x5A));
    ASSERT_EQ(b.requests().size(), 4u);
    EXPECT_EQ(b.requests()[3], (bytes{0xA5, 0x00, 0x01, 0x23, 0x45, 3}));
}

TEST(BusCommands, PageSizeZeroReadsNothing) {
    // A probe value of 0 means page size 0, so a page read succeeds with no data and no traffic.
    bus b(image({'V'}), comm::framing::serial, bytes{0x87, 0x01, 0x00});
    byte_vector page;
    b.protocol->read_page(1, page);
    EXPECT_TRUE(page.empty());
    EXPECT_TRUE(b.requests().empty());
}

TEST(BusCommands, TcpFramingGivesTheSameData) {
    bus serial(image({'V'}));
    bus tcp(image({'V'}), comm::framing::tcp);
    bytes a(700), c(700);
    // 0xFE00 + 700 is 0x100BC, so this read crosses the 16-bit limit and is split into chunks,
    // which exercises the 32-bit command under both framings.
    serial.protocol->read_memory(0xFE00, a.data(), 700, false);
    tcp.protocol->read_memory(0xFE00, c.data(), 700, false);
    EXPECT_EQ(a, c);
    // Requests are recorded without their framing, which is why the two lists can be compared
    // directly.
    EXPECT_EQ(serial.requests(), tcp.requests());
}

}  // namespace
