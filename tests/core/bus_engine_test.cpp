// The transaction engine: attempts, link resets, the error hook's decision,
// cancellation, and the error class each broken answer ends in.

#include <gtest/gtest.h>

#include "core/orvbus.h"
#include "support/sim_hooks.h"
#include "support/sim_link.h"

namespace {

using support::bytes;
using support::fault;
using support::fault_kind;

// Each call builds the image afresh from the same arguments, so a test can compare a read with
// image() although the copy given to the controller was moved away.
support::dump_image image(std::uint8_t letter = 'V') { return support::sample_image({letter, 0x03}, 4096, 1056, 4, 7); }

// A bus protocol over an in-process controller; the link stays reachable
// through a raw pointer for counting.
struct bus {
    explicit bus(comm::framing wire, process_hook* hook = nullptr, protocol::err_hook_t* err = nullptr,
                 support::dump_image img = image())
        : controller(std::move(img), 5, wire) {
        // The raw pointer is taken before the move, because owned is null afterwards.
        auto owned = std::make_unique<support::sim_link>(controller);
        link = owned.get();
        protocol = std::make_unique<comm::orvbus>(std::move(owned), 5, hook, err);
        // Zeroed once the protocol is built, so the tests count only the traffic of the call they
        // make. The connection counter is left alone, and the TCP check further down relies on
        // that.
        link->writes = link->resets = 0;
    }
    // Reads through read_memory into a buffer of the asked length. When the protocol throws,
    // nothing is returned, so a test sees either the data or the exception.
    bytes read16(std::uint32_t address = 0x100, std::uint32_t length = 8) {
        bytes out(length);
        protocol->read_memory(address, out.data(), length, false);
        return out;
    }
    // Must stay declared before protocol: members are destroyed in reverse order, so the protocol
    // and the link it owns go first, and the controller that link was built on goes after them.
    support::controller_sim controller;
    // Not owned here. It stays valid as long as protocol lives.
    support::sim_link* link;
    std::unique_ptr<comm::orvbus> protocol;
};

TEST(BusEngine, AnsweredAtOnceWritesOnceAndAsksNobody) {
    support::scripted_error_hook err;
    bus b(comm::framing::serial, nullptr, &err);
    EXPECT_EQ(b.read16(), support::image_memory(image(), 0x100, 8));
    EXPECT_EQ(b.link->writes, 1u);
    EXPECT_EQ(b.link->resets, 0u);
    EXPECT_TRUE(err.codes.empty());
}

TEST(BusEngine, SilentControllerThreeAttemptsThenReceiveError) {
    protocol::err_hook_t* none = nullptr;
    bus b(comm::framing::serial, nullptr, none);
    // The second argument is the number of answers to spoil. Three covers one whole cycle of
    // attempts, so no attempt is left that could succeed.
    b.controller.inject({fault_kind::silence}, 3);
    try {
        b.read16();
        FAIL() << "no error";
    } catch (const protocol::receive_error& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_STREQ(e.what(), "Контроллер не отвечает");
    }
    EXPECT_EQ(b.link->writes, 3u);
    EXPECT_EQ(b.link->resets, 3u);  // after every failed attempt: the next cycle starts clean
}

TEST(BusEngine, SilentHookRethrowsAPlainErrorWithTheCode) {
    silent_error_hook<protocol::error> silent;
    bus b(comm::framing::serial, nullptr, &silent);
    b.controller.inject({fault_kind::silence}, 3);
    // The handler for the derived class has to come first. In the other order the base handler
    // would also take a receive_error, and the test could not tell the two apart.
    try {
        b.read16();
        FAIL() << "no error";
    } catch (const protocol::receive_error&) {
        FAIL() << "the silent hook throws the base class";
    } catch (const protocol::error& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_STREQ(e.what(), "Контроллер не отвечает");
    }
}

TEST(BusEngine, IdentificationTriesOnceBeforeAskingTheHook) {
    support::scripted_error_hook err;
    bus b(comm::framing::serial, nullptr, &err);
    // A single silence is enough here: with a second attempt the request would be answered and
    // nothing would be thrown.
    b.controller.inject({fault_kind::silence});
    EXPECT_THROW(b.protocol->identify(), protocol::receive_error);
    EXPECT_EQ(b.link->writes, 1u);
    EXPECT_EQ(err.codes, std::vector<int>{2});
}

TEST(BusEngine, HookRepeatsTwiceThenGivesUpWithTheError) {
    // Two scripted "repeat" answers give three cycles of three attempts, hence nine faults and
    // nine writes. The third question finds the script used up, and the hook gives up.
    support::scripted_error_hook err({true, true});
    bus b(comm::framing::serial, nullptr, &err);
    b.controller.inject({fault_kind::silence}, 9);
    // Giving up throws: the stale reply buffer is never returned as data.
    EXPECT_THROW(b.read16(), protocol::receive_error);
    EXPECT_EQ(b.link->writes, 9u);
    EXPECT_EQ(err.codes, (std::vector<int>{2, 2, 2}));
}

TEST(BusEngine, HookRepeatAfterFailedCycleSucceeds) {
    support::scripted_error_hook err({true});
    bus b(comm::framing::serial, nullptr, &err);
    // The three faults use up the first cycle. The hook is asked once, with code 4, and the first
    // attempt of the repeated cycle is the fourth write, which is answered.
    b.controller.inject({fault_kind::bad_check}, 3);
    EXPECT_EQ(b.read16(), support::image_memory(image(), 0x100, 8));
    EXPECT_EQ(b.link->writes, 4u);
    EXPECT_EQ(err.codes, std::vector<int>{4});
}

TEST(BusEngine, FailingSomeAttemptsThenAnswering) {
    // One or two failures stay below the three attempts of a cycle, so the engine recovers by
    // itself. Each failure costs one more write and one reset, and the hook is not asked.
    for (unsigned k = 1; k <= 2; ++k) {
        support::scripted_error_hook err;
        bus b(comm::framing::serial, nullptr, &err);
        b.controller.inject({fault_kind::bad_check}, k);
        EXPECT_EQ(b.read16(), support::image_memory(image(), 0x100, 8)) << k;
        EXPECT_EQ(b.link->writes, k + 1) << k;
        EXPECT_EQ(b.link->resets, k) << k;
        EXPECT_TRUE(err.codes.empty()) << k;
    }
}

TEST(BusEngine, CancelIsAskedBeforeEveryAttempt) {
    struct cancel_case {
        unsigned question;  // of the read, that answers "cancel"
        unsigned writes;    // made before it
    };
    for (const cancel_case c : {cancel_case{1, 0}, cancel_case{2, 1}, cancel_case{3, 2}}) {
        support::counting_hook hook;
        bus b(comm::framing::serial, &hook);
        b.controller.inject({fault_kind::silence}, 3);
        // Counted from the questions already asked, since building the bus may have asked some.
        // For question 2 the first attempt is allowed, written and left unanswered, then the
        // second question cancels, so one write was made.
        hook.cancel_at = hook.questions + c.question;
        EXPECT_THROW(b.read16(), protocol::terminated) << c.question;
        EXPECT_EQ(b.link->writes, c.writes) << c.question;
    }
}

TEST(BusEngine, FailedWriteIsASendError) {
    bus b(comm::framing::serial);
    // All three attempts fail while sending. They still count as writes, and the error class is
    // send_error rather than the receive_error of a silent controller.
    b.link->fail_writes = 3;
    EXPECT_THROW(b.read16(), protocol::send_error);
    EXPECT_EQ(b.link->writes, 3u);
}

struct fault_case {
    const char* name;
    comm::framing wire;
    fault f;
    int code;  // 0: the read succeeds
};

// Every broken answer, on every attempt, ends in its error class after three
// attempts and three resets; once only, the next attempt reads the data.
TEST(BusEngine, EachFaultEndsInItsErrorClass) {
    using enum comm::framing;
    // Code 2 stands for an answer that is missing or incomplete, 4 for a wrong check byte or CRC,
    // 5 for a malformed one. The framings differ on an echo: the serial receiver drops it and
    // reads on, while over TCP it is taken as the reply and rejected.
    const fault_case cases[] = {
        {"silence", serial, {fault_kind::silence}, 2},
        {"partial frame", serial, {fault_kind::partial}, 2},
        {"bad check byte", serial, {fault_kind::bad_check}, 4},
        {"bad data CRC", serial, {fault_kind::bad_crc}, 4},
        {"wrong length", serial, {fault_kind::wrong_length}, 5},
        {"wrong command", serial, {fault_kind::wrong_command}, 5},
        {"stray DLE", serial, {fault_kind::stray_dle}, 5},
        {"noise", serial, {fault_kind::noise}, 5},
        {"echo, then the answer", serial, {fault_kind::echo}, 0},
        {"garbage before the frame", serial, {fault_kind::garbage_before, 500}, 0},
        {"tcp silence", tcp, {fault_kind::silence}, 2},
        {"tcp partial frame", tcp, {fault_kind::partial}, 2},
        {"tcp bad data CRC", tcp, {fault_kind::bad_crc}, 4},
        {"tcp wrong length", tcp, {fault_kind::wrong_length}, 5},
        {"tcp wrong command", tcp, {fault_kind::wrong_command}, 5},
        {"tcp noise", tcp, {fault_kind::noise}, 5},
        {"tcp wrong address", tcp, {fault_kind::wrong_address}, 5},
        {"tcp wrong end marker", tcp, {fault_kind::wrong_end_marker}, 5},
        {"tcp length 0", tcp, {fault_kind::length_field, 0}, 5},
        {"tcp length 1201", tcp, {fault_kind::length_field, 1201}, 5},
        {"tcp echo is taken for the answer", tcp, {fault_kind::echo}, 5},
        {"tcp garbage before the frame", tcp, {fault_kind::garbage_before, 1197}, 0},
        {"tcp too much garbage", tcp, {fault_kind::garbage_before, 1198}, 5},
        {"tcp dropped connection", tcp, {fault_kind::drop_connection}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus b(c.wire);
        // A 32-bit read: its answer carries a data CRC.
        b.controller.inject(c.f, 3);
        bytes out(16);
        // 0xFFF8 + 16 = 0x10008, so the range runs past the 16-bit addresses.
        const auto expected = support::image_memory(image(), 0xFFF8, 16);
        // Echo and leading garbage are skipped within the attempt, so one write is enough although
        // three faults were injected.
        if (c.code == 0) {
            b.protocol->read_memory(0xFFF8, out.data(), 16, false);
            EXPECT_EQ(out, expected);
            EXPECT_EQ(b.link->writes, 1u);
            continue;
        }
        try {
            b.protocol->read_memory(0xFFF8, out.data(), 16, false);
            ADD_FAILURE() << "no error";
        } catch (const protocol::error& e) {
            EXPECT_EQ(e.code, c.code);
        }
        EXPECT_EQ(b.link->writes, 3u);
        EXPECT_EQ(b.link->resets, 3u);
        if (c.wire == tcp) {
            // One connection from building the bus plus one for each of the three resets.
            EXPECT_EQ(b.link->connections, 4u);
        }

        // Fault once: the second attempt reads the data.
        b.controller.inject(c.f, 1);
        // The failed cycle above left this at three. From zero, the spoiled attempt and the good
        // one make two.
        b.link->writes = 0;
        b.protocol->read_memory(0xFFF8, out.data(), 16, false);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(b.link->writes, 2u);
    }
}

TEST(BusEngine, WrongCountOfA16BitReadIsBadFormat) {
    bus b(comm::framing::serial);
    // The read at 0x100 lies within the 16-bit range, and the fault is repeated for all three
    // attempts so that none of them can succeed.
    b.controller.inject({fault_kind::wrong_count}, 3);
    EXPECT_THROW(b.read16(), protocol::bad_cmd_format);
}

}  // namespace
