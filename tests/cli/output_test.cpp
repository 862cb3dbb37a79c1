/*
 * Tests the command-line output helpers: writing to standard output when the reader is gone or the
 * device is full, whole writes from several threads, warning lines, fixed-point numbers, text
 * tables, label lines and error chain texts. Each writer test runs its writer in a forked child
 * whose standard output or error is swapped with dup2, so the parent's descriptors and the test
 * framework are untouched. The child reports which check failed through its exit code, and the
 * parent only decodes that status. Windows skips the forked cases. The formatting tests compare
 * pure function results with literal strings.
 */
#include "cli/output.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "cli/language.h"
#include "platform/process.h"

namespace qel {
namespace {

#ifndef _WIN32
// Runs `body` in a forked child with `fd` replaced by `target` (closed in
// the parent's copy afterwards) and returns the child's exit status; the
// child ends with _exit so that no test machinery runs twice.
int run_in_child(int fd, int target, const std::function<int()>& body) {
    // Buffered stdio output not yet flushed would otherwise be copied into the child and written
    // twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Exit code 100 marks a failed dup2 and stays apart from the 0 to 4 that the bodies
        // return.
        if (dup2(target, fd) < 0) _exit(100);
        _exit(body());
    }
    int status = 0;
    // The raw wait status is returned, so the caller decodes it with WIFEXITED and WEXITSTATUS.
    waitpid(pid, &status, 0);
    return status;
}
#endif

TEST(WriteStdout, ClosedReaderIsErrorOrSignal) {
#ifdef _WIN32
    GTEST_SKIP() << "the writer runs in a child made with fork(); the Windows console and pipe "
                    "forms are tested in the platform tests";
#else
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With no reader left, every write to the pipe fails with EPIPE, or raises SIGPIPE where that
    // signal is not ignored.
    close(fds[0]);  // the reader is gone before anything is written
    int status = run_in_child(k_stdout_fd, fds[1], [] {
        // Without this the child would be killed by SIGPIPE, and the check after the child ends
        // would report the signal.
        ignore_sigpipe();  // as main does first
        auto r = write_stdout("text that nobody reads\n");
        if (!r.ok()) return 2;
        // The closed reader must come back as a successful result holding false; an error gives 2
        // and true gives 3.
        if (*r) return 3;
        auto owned = std::string("more");
        // && runs the call before the empty check, so owned is inspected after write_stdout_owned
        // has taken it; 0 needs both a success and an emptied string.
        return write_stdout_owned(std::move(owned)).ok() && owned.empty() ? 0 : 4;
    });
    close(fds[1]);
    // A child that did not exit normally was killed, most likely by SIGPIPE, and the message names
    // the signal.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(WriteStdout, FullDeviceIsNotReported) {
#ifdef _WIN32
    GTEST_SKIP() << "the writer runs in a child made with fork(); the Windows console and pipe "
                    "forms are tested in the platform tests";
#else
    // /dev/full opens normally, but every write to it fails with ENOSPC.
    int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    int status = run_in_child(k_stdout_fd, full, [] {
        auto r = write_stdout("x");
        // Unlike a closed reader, a full device must come back as an error.
        if (r.ok()) return 2;
        // The error carries the system's text of a full disk.
        const std::string full_text = OsError::of_kind(OsErrorKind::NoSpace).message();
        // The system's own text for that error is used, so the check does not depend on how the
        // platform words it.
        if (r.error().chain_text().find(full_text) == std::string::npos) return 3;
        // On the same device the owned form must report success; an error from it gives code 4.
        return write_stdout_owned(std::string("y")).ok() ? 4 : 0;
    });
    close(full);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// Texts larger than a pipe's atomic size must still come out whole when
// several threads write at once.
TEST(WriteStdout, ThreadsInterleave) {
#ifdef _WIN32
    GTEST_SKIP() << "the writer runs in a child made with fork(); the Windows console and pipe "
                    "forms are tested in the platform tests";
#else
    // 4 threads times 10 writes of 100000 bytes each give 4,000,000 bytes, and each write is far
    // larger than PIPE_BUF.
    constexpr std::size_t k_len = 100000;
    constexpr int k_threads = 4, k_writes = 10;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // In the child, standard output becomes the pipe's write end, and only the parent keeps
        // the read end.
        dup2(fds[1], k_stdout_fd);
        std::vector<std::thread> threads;
        for (int t = 0; t < k_threads; ++t) {
            threads.emplace_back([t] {
                // Each thread fills its text with its own letter (thread 0 'a', thread 1 'b', and
                // so on), so a block shows which write it came from.
                std::string text(k_len, static_cast<char>('a' + t));
                // Results are dropped: only the bytes that reach the pipe are checked.
                for (int i = 0; i < k_writes; ++i) (void)write_stdout(text);
            });
        }
        for (auto& th : threads) th.join();
        // _exit ends the child without running gtest teardown a second time.
        _exit(0);
    }
    // The parent's copy of the write end must be closed, or read never returns 0 and the loop
    // below blocks forever.
    close(fds[1]);
    std::string got;
    char buf[65536];
    // Reads until end of file, which comes once the child has exited and its write end is closed.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Expects exactly k_len * k_threads * k_writes = 4,000,000 bytes.
    ASSERT_EQ(got.size(), k_len * k_threads * k_writes);
    // Whole writes put every write boundary at a multiple of k_len, so each block from 0, 100000,
    // 200000 and on must be a single letter repeated.
    for (std::size_t start = 0; start < got.size(); start += k_len) {
        ASSERT_EQ(got.compare(start, k_len, std::string(k_len, got[start])), 0)
            << "interleaved at " << start;
    }
#endif
}

#ifndef _WIN32
// What print_warning writes to standard error in a child.
std::string captured_warning(const std::optional<std::string>& text) {
    int fds[2];
    // This marker can never equal a real warning, so the caller's comparison fails instead of
    // reading from a broken pipe.
    if (pipe(fds) != 0) return "pipe failed";
    // The lambda takes text by reference; after fork the child has its own copy of the parent's
    // memory, so the reference is still valid there.
    int status = run_in_child(k_stderr_fd, fds[1], [&] {
        print_warning(text);
        return 0;
    });
    // Closing the parent's write end lets the read loop reach end of file.
    close(fds[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    close(fds[0]);
    (void)status;
    return got;
}
#endif

TEST(PrintWarning, LineMissingPrefixOrLineFeed) {
    // warning_line_in uses the language it is given, whatever the process language is.
    EXPECT_EQ(warning_line_in(Language::En, "x"), "warning: x\n");
    EXPECT_EQ(warning_line_in(Language::Pl, "zła wartość"), "ostrzeżenie: zła wartość\n");
#ifndef _WIN32
    // An empty text gives just the prefix and a line feed, for example "warning: \n" in English.
    // Dropping that last character leaves the bare prefix for the next line.
    std::string prefix = warning_line_in(current_language(), "");
    EXPECT_EQ(captured_warning(std::string("disk nearly full")),
              prefix.substr(0, prefix.size() - 1) + "disk nearly full\n");
    // An empty string still prints the prefix line, while nullopt prints nothing.
    EXPECT_EQ(captured_warning(std::string()), prefix);
    EXPECT_EQ(captured_warning(std::nullopt), "");
#endif
}

TEST(FormatFixed, WrongRoundingOrSign) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        unsigned decimals;
        std::string_view want;
    };
    // A value that lies exactly halfway rounds to the even digit: 0.125 gives 0.12, 0.375 gives
    // 0.38, 2.5 gives 2 and 3.5 gives 4. A negative value that rounds to zero loses its sign
    // (-0.04 gives 0.0), while -0.06 gives -0.1 and keeps it. 1e21 is written out in full with no
    // exponent, and NaN or an infinity becomes an em dash.
    const Case cases[] = {
        {-0.0, 1, "0.0"},
        {-0.04, 1, "0.0"},
        {-0.4, 0, "0"},
        {-0.5, 0, "0"},  // tie to even, then no sign
        {-0.06, 1, "-0.1"},
        {-0.0004, 3, "0.000"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {1.005, 2, "1.00"},  // the binary value lies below 1.005
        {2.675, 2, "2.67"},
        {-1.5, 0, "-2"},
        {123.456, 3, "123.456"},
        {42.0, 0, "42"},
        {0.1, 20, "0.10000000000000000555"},
        {1e21, 1, "1000000000000000000000.0"},
        {-9.99, 1, "-10.0"},
        {nan, 2, "—"},
        {inf, 0, "—"},
        {-inf, 3, "—"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_fixed(c.value, c.decimals), c.want)
            << c.value << " with " << c.decimals << " decimals";
    }
    // -DBL_MAX has 309 integer digits; with the minus sign the text is 310 characters, so the
    // whole integer part must be written out.
    EXPECT_EQ(format_fixed(-std::numeric_limits<double>::max(), 0).size(), 310u);
}

TEST(TextTable, MisalignedColumns) {
    struct Case {
        const char* name;
        TextTable table;
        std::string_view want;
    };
    // Takes the table by value and sets its rows, so a case can be built in one expression.
    auto with_rows = [](TextTable t, std::vector<std::vector<std::string>> rows) {
        t.rows = std::move(rows);
        return t;
    };
    // A flag of true right-aligns its column and a missing flag means left. Widths count code
    // points: "niedokończone" is 13, so "typ" gets 10 spaces, then 2 as separator, then 4 to
    // right-align "czas" in width 8. Extra cells past the headers are dropped. Trailing padding
    // and trailing Unicode white space are trimmed, so an all-empty row becomes an empty line.
    const Case cases[] = {
        {"no rows", table_new({"nr", "czas"}, {true}), "nr  czas"},
        {"polish cells count code points",
         with_rows(table_new({"typ", "czas"}, {false, true}),
                   {{"pełne", "1:23.437"}, {"wyjazdowe", "—"}, {"niedokończone", "0:12.000"}}),
         "typ                czas\n"
         "pełne          1:23.437\n"
         "wyjazdowe             —\n"
         "niedokończone  0:12.000"},
        {"short row and long row",
         with_rows(table_new({"a", "bb", "c"}, {}),
                   {{"x"}, {"1", "2", "3", "extra-wide cell"}, {"", "", ""}}),
         "a  bb  c\n"
         "x\n"
         "1  2   3\n"},
        {"right-aligned first column, left-aligned last",
         with_rows(table_new({"no.", "Δ braking m"}, {true, false}), {{"1", "-3.5"}, {"12", ""}}),
         "no.  Δ braking m\n"
         "  1  -3.5\n"
         " 12"},
        {"trailing unicode white space",
         with_rows(table_new({"a", "b"}, {}), {{"x", "y\u00a0\u3000"}}),
         "a  b\n"
         "x  y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table_render(c.table), c.want) << c.name;
    }
}

TEST(TextTable, FormatRowPadsWrongSide) {
    // "  ó" is right-aligned in width 3, then a separator of two spaces, "ż  " left-aligned, a
    // separator, and "  ś", which leaves six spaces between ż and ś.
    EXPECT_EQ(table_format_row({true, false, true}, {"ó", "ż", "ś"}, {3, 3, 3}), "  ó  ż      ś");
    // A cell wider than its column is not cut.
    EXPECT_EQ(table_format_row({}, {"łódź", "b"}, {2, 1}), "łódź  b");
}

TEST(LabelLines, PaddingCountsBytes) {
    std::string out;
    push_info_line(out, "Plik:", "a.ibt");
    push_info_line(out, "YAML (przesunięcie, długość):", "12, 3400");
    push_show_line(out, "Plik źródłowy:", "/tmp/x.ibt");
    push_show_line(out, "Czas:", "");
    // Info labels pad to 25 characters ("Plik:" plus 20 spaces), and a longer label is followed by
    // a single space. Show labels pad to 19 code points: "Plik źródłowy:" is 14 and gets 5, and
    // "Czas:" gets 14 even though its value is empty.
    EXPECT_EQ(out,
              "Plik:                    a.ibt\n"
              "YAML (przesunięcie, długość): 12, 3400\n"
              "Plik źródłowy:     /tmp/x.ibt\n"
              "Czas:" +
                  std::string(14, ' ') + "\n");
}

// Has both display and causes, so error_chain_text joins the text and each cause with ": " in
// order.
struct TypedError {
    std::string text;
    std::vector<std::string> chain;
    std::string display() const { return text; }
    std::vector<std::string> causes() const { return chain; }
};

// Has only display, so its chain text is that display alone.
struct PlainError {
    std::string display() const { return "index.json is damaged"; }
};

TEST(ErrorChainText, CausesLostOrReordered) {
    EXPECT_EQ(
        error_chain_text(TypedError{"cannot write index.json", {"rename failed", "No space"}}),
        "cannot write index.json: rename failed: No space");
    EXPECT_EQ(error_chain_text(PlainError{}), "index.json is damaged");
    // context puts the outer text first: "outer: inner".
    EXPECT_EQ(error_chain_text(Error("inner").context("outer")), "outer: inner");
}

}  // namespace
}  // namespace qel
