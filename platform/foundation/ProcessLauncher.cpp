/*
 * Builds an argv from the executable path and the arguments, then starts the child with
 * posix_spawn in a new session with default signal handling. It can optionally run the child in
 * another folder and send its output to a file. launchDetached() leaves reaping to a detached
 * thread; run() waits on the caller's thread for the exit code; findExecutable() searches $PATH
 * without spawning anything.
 */
#include "platform/foundation/ProcessLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

// The process's environment, which every child inherits unchanged.
extern char** environ;

namespace platform {

namespace {

constexpr mode_t kOutputMode = 0644;

std::optional<pid_t> spawn(const std::string& executable, const std::vector<std::string>& arguments,
                           const ProcessLauncher::Options& options, std::string* error) {
    // The copies give argv writable buffers that live until posix_spawn returns. argv[0] is the
    // executable path exactly as given.
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(executable);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (std::string& s : storage) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    if (!options.outputPath.empty()) {
        // Opens the file as the child's descriptor 1, with mode 0644 less the umask. Descriptor 2
        // then becomes a duplicate, so both streams share one file offset and appear in the order
        // they were written.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, kOutputMode);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    // A started application must not share our session's signals (a Ctrl-C on the launcher's terminal).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // SETSID puts the child in a new session. SETSIGDEF with every signal resets inherited
    // dispositions to default, and SETSIGMASK with an empty set unblocks whatever the calling
    // thread had blocked.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) {
        if (error) {
            *error = "cannot start " + executable + ": " + std::strerror(rc);
        }
        return std::nullopt;
    }
    return pid;
}

}  // namespace

std::optional<pid_t> ProcessLauncher::launchDetached(const std::string& executable,
                                                     const std::vector<std::string>& arguments,
                                                     const Options& options, std::string* error) {
    auto pid = spawn(executable, arguments, options, error);
    if (pid) {
        // Reaping in a thread of its own keeps SIGCHLD handling (which is process-wide) untouched.
        std::thread([child = *pid] {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return pid;
}

std::optional<int> ProcessLauncher::run(const std::string& executable, const std::vector<std::string>& arguments,
                                        const Options& options, std::string* error) {
    auto pid = spawn(executable, arguments, options, error);
    if (!pid) {
        return std::nullopt;
    }
    int status = 0;
    // Retries only on EINTR. Any other waitpid failure, or a child ended by a signal, yields
    // nothing rather than a status.
    while (waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (!WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

std::optional<std::string> ProcessLauncher::findExecutable(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // E.g. PATH="bin::/usr/bin" tries only /usr/bin/<name>: both "bin" and the empty entry are
        // skipped.
        if (folder.empty() || folder[0] != '/') {
            continue;  // relative $PATH entries would make the result depend on our working folder
        }
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        // stat follows links, so a symlink to an executable regular file is accepted. The first
        // folder that has a match wins.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace platform
