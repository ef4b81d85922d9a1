#pragma once
// The owner's program changing an archive while another user's reading of it
// stands still at a point of its own: a process of its own that waits for the
// reader to come to that point, runs its SQL on the file, and lets the reader
// go on; so the change lands in the middle of the reading, not by timing.
//
//   support::owner_program owner(file, "DELETE FROM event WHERE num % 3 = 0");
//   child: ... owner.stop_at_first_look(connection); ...read on...
//   parent, after the reader ended: owner.finish()

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

struct sqlite3;

namespace support {

class owner_program {
public:
    // With keep_open, the owner's program keeps the file open after its step
    // until the reader has ended and finish() is called.
    owner_program(const std::filesystem::path& file, std::string sql, bool keep_open = false);
    // The owner's step as any work on the file (a move, a removal, a
    // replacement), run in the owner's process; false when it failed.
    explicit owner_program(const std::function<bool()>& step);
    ~owner_program();
    owner_program(const owner_program&) = delete;
    owner_program& operator=(const owner_program&) = delete;

    // In the reader's process: tells the owner the reading came to its
    // point and waits until the owner's step is done; false when the owner
    // is gone.
    bool arrive_and_wait();
    // In the reader's process: the connection's next progress look (after a
    // hundred or so steps of a statement) comes to the point, once.
    void stop_at_first_look(sqlite3* connection);

    // In the test's process, after the reader ended: lets the owner's
    // program end; whether it did its step (the reader came to its point and
    // the SQL ran).
    bool finish();

private:
    // Forks the owner's process, which waits for the reader, runs STEP, lets
    // the reader go on and waits for the end; then AT_END.
    void start(const std::function<bool()>& step, const std::function<void()>& at_end);
    static int look(void* self);

    pid_t pid_ = -1;
    int to_owner_[2] = {-1, -1};
    int to_reader_[2] = {-1, -1};
    bool stopped_ = false;
};

}  // namespace support
