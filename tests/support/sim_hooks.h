#pragma once
// Process and error hooks with scripted answers, for bus tests.

#include <deque>
#include <vector>

#include "core/protocol.h"

namespace support {

// Counts its calls; answers "cancel" from the cancel_at-th question on (0: never).
class counting_hook : public process_hook {
public:
    bool cancelled() override { return ++questions, cancel_at != 0 && questions >= cancel_at; }
    void advance(unsigned n) override { advanced += n, ++advances; }

    unsigned cancel_at = 0;
    unsigned questions = 0;
    unsigned advances = 0;
    unsigned long advanced = 0;
};

// Answers the given sequence, then false; records the codes it was shown.
class scripted_error_hook : public protocol::err_hook_t {
public:
    explicit scripted_error_hook(std::deque<bool> answers = {}) : answers_(std::move(answers)) {}
    bool handle(const protocol::error& e) override {
        codes.push_back(e.code);
        messages.push_back(e.what());
        if (answers_.empty()) return false;
        const bool a = answers_.front();
        answers_.pop_front();
        return a;
    }

    std::vector<int> codes;
    std::vector<std::string> messages;

private:
    std::deque<bool> answers_;
};

}  // namespace support
