#pragma once
// The owner's program changing an archive while another user's reading of it
// stands still at a point of its own: a process of its own that waits for the
// reader to come to that point, runs its SQL on the file, and lets the reader
// go on; so the change lands in the middle of the reading, not by timing.
//
//   support::owner_program owner(file, "DELETE FROM event WHERE num % 3 = 0");
//   child: ... owner.stop_at_first_look(connection); ...read on...
//   parent, after the reader ended: owner.finish()
//
// Or the owner's program opens the file at the reader's first point and
// closes it (its log and index going with it) at the second:
//
//   support::owner_program owner(file, "SELECT 1", support::owner_program::closes_at_the_next_point);
//   child: owner.arrive_and_wait(); owner.stop_at_next_open(); ...open and read...

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

struct sqlite3;

namespace support {

class owner_program {
public:
    // What the owner's program does with the file after its step.
    enum after_step {
        closes,
        keeps_open,                // until the reader has ended and finish() is called
        closes_at_the_next_point,  // when the reader comes to its point again
    };
    owner_program(const std::filesystem::path& file, std::string sql, after_step after = closes);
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
    // In the reader's process: the start of the connection's first statement
    // whose text begins with SQL_START (on whichever thread runs it) comes
    // to the point, once.
    void stop_at_statement(sqlite3* connection, std::string sql_start);

    // In the reader's process: whether the reading came to its point.
    bool arrived() const { return stopped_; }
    // In the reader's process: the next connection opened in it comes to the
    // point as it opens, before its first read of the file, once.
    void stop_at_next_open();

    // In the test's process, after the reader ended: lets the owner's
    // program end; whether it did its step (the reader came to its point and
    // the SQL ran). A step SQLite refused (the reader's lock held it back)
    // lets the reader go on all the same, and gives false here.
    bool finish();

private:
    // Forks the owner's process, which waits for the reader, runs STEP, lets
    // the reader go on (where AT_NEXT_POINT is given: runs it when the reader
    // comes to its point again, and lets it go on) and waits for the end;
    // then AT_END.
    void start(const std::function<bool()>& step, const std::function<void()>& at_next_point,
               const std::function<void()>& at_end);
    static int look(void* self);
    static int trace(unsigned type, void* self, void* statement, void* text);
    static int opened(sqlite3* connection, const char** error, const struct sqlite3_api_routines* api);

    pid_t pid_ = -1;
    int to_owner_[2] = {-1, -1};
    int to_reader_[2] = {-1, -1};
    bool stopped_ = false;
    std::string sql_start_;
};

}  // namespace support
