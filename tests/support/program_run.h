#pragma once
// A program run to its end as a child process, with variables of its own
// in its environment, and what it printed on standard output.

#include <map>
#include <string>
#include <vector>

namespace support {

struct program_output {
    int status = -1;  // the exit status; -1 when it did not end normally
    std::string out;
};

// Runs ARGS (the program first, found on PATH when it names no folder) with
// this process's environment, less the variables named in SET, and with
// SET's values for them. A program that cannot be started gives status 127.
program_output run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& set = {});

}  // namespace support
