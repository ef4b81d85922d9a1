#pragma once
// The two callback interfaces through which a long read reports progress,
// learns of a cancel, and asks what to do after a failed bus transaction.

#include <string>

class process_hook {
public:
    virtual ~process_hook() = default;
    virtual void start() {}
    // Processes pending user-interface events; true asks the reader to stop.
    virtual bool cancelled() { return false; }
    virtual void stage(const std::string& /*utf8*/) {}
    virtual void status(const std::string& /*utf8*/) {}
    // Starts a phase of n steps; the position restarts at 0.
    virtual void set_total(unsigned /*n*/) {}
    virtual void advance(unsigned /*n*/) {}
    // Called again and again while one long piece of work runs whose share
    // of the phase is not known (one long database statement), so that a
    // window can show that the work goes on; otherwise as cancelled().
    virtual bool working() { return cancelled(); }
    // A last step begins that can be neither counted nor stopped (a commit
    // seen through once begun), with its text: a window shows it busy and
    // offers no stop until the next phase or step. As cancelled() otherwise.
    virtual bool unstoppable_step(const std::string& utf8) {
        status(utf8);
        return cancelled();
    }
    // Whether a window goes on through this hook: the long database steps
    // of the work then run on a thread of their own while it is looked at.
    virtual bool serves_window() const { return false; }
    // A step begins that cannot be counted but may be stopped (a change
    // rolled back when stopped before its commit), with its text: a window
    // shows it busy and offers a stop. As cancelled() otherwise.
    virtual bool busy_step(const std::string& utf8) {
        status(utf8);
        return cancelled();
    }
};

// Shows nothing and never reports a cancel.
class silent_hook : public process_hook {};

template <class Error>
class error_hook {
public:
    virtual ~error_hook() = default;
    // true repeats the failed operation, false gives it up; may throw instead.
    virtual bool handle(const Error& e) = 0;
};

// Re-throws every failure as a plain error of the same class family
// (defined with protocol::error in core/protocol.h).
template <class Error>
class silent_error_hook : public error_hook<Error> {
public:
    bool handle(const Error& e) override { throw Error(e.what_utf8(), e.code); }
};
