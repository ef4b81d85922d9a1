#pragma once
// The event-text tables of the orvan45 family tests: one case a record of a
// ring written in table order, compared with what the log read from it.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/event_log.h"

namespace orvan45_cases {

struct text_case {
    std::uint8_t category;
    std::uint16_t code;
    std::uint8_t sub;
    const char* text;  // empty: the record is dropped
};

// Every kept record in table order, with its own fields and its text.
inline void expect_texts(const event_list& events, const std::vector<text_case>& cases) {
    std::size_t e = 0;
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << "category " << int(t.category) << " code " << t.code << " sub "
                                        << int(t.sub));
        if (*t.text == 0) continue;
        ASSERT_LT(e, events.size());
        EXPECT_EQ(events[e].category, t.category);
        EXPECT_EQ(events[e].code, t.code);
        EXPECT_EQ(events[e].subcode, t.sub);
        EXPECT_EQ(events[e].id, -1);
        EXPECT_EQ(to_utf8(events[e].text), t.text);
        ++e;
    }
    EXPECT_EQ(e, events.size());
}

}  // namespace orvan45_cases
