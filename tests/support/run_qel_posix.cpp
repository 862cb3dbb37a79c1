// The POSIX forms of run_program (posix_spawn, the pipes drained with poll)
// and RunningProgram (the same start, one thread per pipe).
#include "support/run_qel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

// The process's own environment, read by spawn_on_pipes as the base that child_environment changes
// for the child.
extern char** environ;

namespace qel::test {

namespace {

// Owns both descriptors of one pipe. A closed end holds -1, so close_end may run twice and the
// destructor closes only the ends still open.
struct Pipe {
    int fd[2] = {-1, -1};
    // O_CLOEXEC keeps these descriptors out of any program this process starts. The child gets its
    // ends only through the dup2 actions, and dup2 clears that flag on the copies at 0, 1 and 2.
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    void close_end(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
    ~Pipe() {
        close_end(0);
        close_end(1);
    }
};

// Starts `program` with its standard input, output and error on the
// child's ends of the pipes, which are then closed here; the process id, or
// -1 with the current test failed.
pid_t spawn_on_pipes(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options, Pipe& in, Pipe& out, Pipe& err) {
    // Pipes opened before a failure stay open until the caller's Pipe objects are destroyed.
    if (!in.open() || !out.open() || !err.open()) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);  // seam: own call
        return -1;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads from the read end of `in` and writes to the write ends of `out` and `err`.
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    // An empty cwd leaves the child in this process's current folder.
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

    // The child starts with default signal handling, whatever ours is.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // run_program sets SIGPIPE to ignored in this process, and an ignored signal stays ignored
    // across exec. Restoring the default here means a child that writes to a closed pipe ends by
    // SIGPIPE, as it would under a shell.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    // argv[0] is the program path itself. The pointers borrow argv_text's buffers, so those
    // buffers must live until posix_spawn returns.
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> current;
    for (char** e = environ; *e != nullptr; ++e) current.emplace_back(*e);
    std::vector<std::string> env_text = child_environment(current, options.env);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn does not search PATH, so `program` must be a path.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself rather than leaving it in errno.
    if (rc != 0) {
        ADD_FAILURE() << "posix_spawn " << program << ": " << std::strerror(rc);
        return -1;
    }
    // The parent closes the child's ends of the pipes. Its reads then see end of file once the
    // child closes its outputs or ends.
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);
    return pid;
}

}  // namespace

RunOutput run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
    RunOutput result;
    Pipe in, out, err;
    const pid_t pid = spawn_on_pipes(program, args, options, in, out, err);
    // When no child was started, result keeps exit_code -1 and empty outputs.
    if (pid < 0) return result;

    // Feed standard input and drain both outputs together, so that a child
    // filling one pipe never blocks the other.
    const std::string input = options.stdin_text.value_or("");
    std::size_t written = 0;
    // An empty input closes the write end at once, so the child reads end of file instead of
    // waiting.
    if (written == input.size()) in.close_end(1);
    ::signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not kill the test
    char buf[65536];
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(options.timeout_s));
    // Each end is closed, and set to -1, once its stream is done. The loop runs until no end is
    // left open here.
    while (out.fd[0] >= 0 || err.fd[0] >= 0 || in.fd[1] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast truncates, so a remaining 0.9 ms counts as 0 and the child is killed. With
        // timeout_s 0.0005 that happens on the first pass, before any poll.
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        // The poll set is rebuilt on each pass from the ends still open. owners maps each slot
        // back to its Pipe field, so that field can be closed by address.
        pollfd fds[3];
        nfds_t n = 0;
        int* owners[3];
        if (out.fd[0] >= 0) {
            fds[n] = {out.fd[0], POLLIN, 0};
            owners[n++] = &out.fd[0];
        }
        if (err.fd[0] >= 0) {
            fds[n] = {err.fd[0], POLLIN, 0};
            owners[n++] = &err.fd[0];
        }
        if (in.fd[1] >= 0) {
            fds[n] = {in.fd[1], POLLOUT, 0};
            owners[n++] = &in.fd[1];
        }
        // A poll that times out returns 0 with no revents set; the next pass then finds the
        // deadline passed.
        if (::poll(fds, n, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) continue;  // seam: own call
            ADD_FAILURE() << "poll: " << std::strerror(errno);  // seam: own call
            break;
        }
        for (nfds_t k = 0; k < n; ++k) {
            // POLLHUP and POLLERR count as events too. The read or write that follows returns 0 or
            // an error, and that end is closed.
            if (fds[k].revents == 0) continue;
            int& fd = *owners[k];
            if (&fd == &in.fd[1]) {
                // A short write leaves the rest of the input for a later pass.
                const ssize_t w = ::write(fd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                const bool failed = w < 0 && errno != EINTR && errno != EAGAIN;  // seam: own call
                // A failed write, such as EPIPE from a child that closed its input, drops the rest
                // of the input so that the end gets closed.
                if (failed) written = input.size();
                if (written == input.size()) in.close_end(1);
                continue;
            }
            const ssize_t r = ::read(fd, buf, sizeof buf);
            if (r > 0) {
                (&fd == &out.fd[0] ? result.out : result.err)
                    .append(buf, static_cast<std::size_t>(r));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {  // seam: own call
                (&fd == &out.fd[0] ? out : err).close_end(0);
            }
        }
    }

    // A child that closed its outputs may still run: wait up to the deadline.
    int status = 0;
    rusage usage{};
    while (true) {
        // After a kill the wait blocks, since SIGKILL has already been sent. Otherwise WNOHANG
        // returns 0 while the child still runs, and the loop checks the deadline every
        // millisecond.
        const pid_t w = ::wait4(pid, &status, result.timed_out ? 0 : WNOHANG, &usage);
        if (w == pid) {
            // ru_maxrss counts KiB on Linux.
            result.peak_memory_kib = static_cast<std::uint64_t>(usage.ru_maxrss);
            break;
        }
        // EINTR retries; any other error returns with exit_code still -1.
        if (w < 0 && errno != EINTR) {  // seam: own call
            ADD_FAILURE() << "wait4: " << std::strerror(errno);  // seam: own call
            return result;
        }
        if (w == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                // Once timed_out is set, the next pass blocks in wait4.
                result.timed_out = true;
            } else {
                ::usleep(1000);
            }
        }
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // Example: a child ended by SIGKILL (9) reports 137, as a shell does.
        result.exit_code = 128 + WTERMSIG(status);
    }
    return result;
}

// The POSIX child: its pid, its pipes, and a wait status that is taken only once.
struct RunningProgram::Process {
    pid_t pid = -1;
    Pipe in, out, err;
    std::mutex mutex;  // guards the fields below: the end is taken by one waitpid
    bool reaped = false;
    int status = 0;
};

std::shared_ptr<RunningProgram::Process> RunningProgram::start(const std::string& program,
                                                               const std::vector<std::string>& args,
                                                               const RunOptions& options) {
    auto process = std::make_shared<Process>();
    process->pid = spawn_on_pipes(program, args, options, process->in, process->out, process->err);
    // nullptr tells the caller the start failed; the current test has already been marked failed.
    if (process->pid < 0) return nullptr;
    process->in.close_end(1);  // an empty standard input
    return process;
}

std::size_t RunningProgram::read_some(Process& process, bool out, char* buffer, std::size_t size) {
    const int fd = (out ? process.out : process.err).fd[0];
    while (true) {
        // Blocks until data or end of file arrives. EINTR retries; any other error counts as the
        // end.
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;  // seam: own call
    }
}

bool RunningProgram::wait_until(Process& process, std::chrono::steady_clock::time_point until) {
    while (true) {
        {
            std::lock_guard lock(process.mutex);
            // A child can be reaped only once, so later calls answer from the stored flag.
            if (process.reaped) return true;
            const pid_t w = ::waitpid(process.pid, &process.status, WNOHANG);
            if (w == process.pid) return process.reaped = true;
            if (w < 0 && errno != EINTR) {                             // seam: own call
                ADD_FAILURE() << "waitpid: " << std::strerror(errno);  // seam: own call
                // A status of -1 makes exit_code report -1 for a child whose end could not be
                // read.
                process.status = -1;
                return process.reaped = true;
            }
        }
        // The deadline is checked after the first try, so an `until` already past still gets one
        // nonblocking check.
        if (std::chrono::steady_clock::now() >= until) return false;
        ::usleep(1000);
    }
}

void RunningProgram::kill(Process& process) {
    std::lock_guard lock(process.mutex);
    // Checking reaped under the lock keeps the signal from going to a pid that was already reaped
    // and may now belong to another process.
    if (!process.reaped) ::kill(process.pid, SIGKILL);
}

int RunningProgram::exit_code(Process& process) {
    std::lock_guard lock(process.mutex);
    if (!process.reaped || process.status < 0) return -1;
    if (WIFEXITED(process.status)) return WEXITSTATUS(process.status);
    if (WIFSIGNALED(process.status)) return 128 + WTERMSIG(process.status);
    return -1;
}

RunOutput run_reading_first_line(const std::string& program, const std::vector<std::string>& args) {
    // bash receives the program as $0 and the args as $@, so the shell never parses them. With
    // pipefail, the pipeline's status is the program's when the program fails, for example 128
    // plus SIGPIPE's number when a write after head has gone kills it. `out` is head's output,
    // newline included.
    std::vector<std::string> shell{"-c", "set -o pipefail; \"$0\" \"$@\" | head -n1", program};
    shell.insert(shell.end(), args.begin(), args.end());
    return run_program("/bin/bash", shell);
}

}  // namespace qel::test
