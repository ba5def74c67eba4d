#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Wait.h"

namespace vntest {

// A real program started by a test (found on PATH unless the name is a path), with its standard
// output and error in one file. A child still running when the object goes is killed and reaped.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& arguments, const std::filesystem::path& output);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // The exit status once it has exited (128 + the signal when a signal ended it); nothing while it runs.
    std::optional<int> poll();
    // Waits, with a bound, for the exit.
    std::optional<int> wait(double seconds = 2 * kRealProcessTimeout);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace vntest
