/*
 * Starts a program with posix_spawnp, searching PATH, using the given arguments and the
 * environment from childEnvironment, with standard output and error sent to one file. poll reaps
 * the exit without blocking and caches it, wait repeats poll up to a bound, and destruction kills
 * and reaps a child that has not yet been seen to exit.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/Environment.h"

namespace vntest {

Child::Child(const std::string& program, const std::vector<std::string>& arguments,
             const std::filesystem::path& output) {
    // argv[0] is the program name, and storage keeps the strings alive while argv points into
    // them.
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error is duplicated from the already-opened standard output, so both go to the
    // file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> variables = childEnvironment();
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // On failure pid_ stays -1, so started() is false and signal and poll do nothing.
    if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void Child::signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
}

std::optional<int> Child::poll() {
    if (status_ || pid_ <= 0) return status_;
    int raw = 0;
    // A normal exit gives its code; a signal gives 128 plus its number, so SIGKILL (9) yields 137.
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

// Returns nullopt if the child is still running when the bound expires.
std::optional<int> Child::wait(double seconds) {
    waitUntil([&] { return poll().has_value(); }, seconds);
    return status_;
}

}  // namespace vntest
