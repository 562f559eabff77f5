// Runs a shell command line for the batch tool's tests: its exit status and
// what it wrote to standard output and standard error, together.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace belvik::testing {

struct ToolRun {
    int status;
    std::string out;
};

inline ToolRun runcommand(const std::string& line)
{
    std::FILE* pipe = popen(("{ " + line + "; } 2>&1").c_str(), "r");
    ToolRun result{-1, {}};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace belvik::testing
