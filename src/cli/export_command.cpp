/*
 * Exports one lap's distance grid to stdout, as a JSON object or as CSV. run_export_command
 * requires exactly one format, parses the lap reference, loads its recording through a
 * RecordingCache, finds the lap and builds the grid, stopping at the first error. The CSV path
 * formats each point into a stack line and batches lines through CsvBuffer into a sink. That
 * happens while the stdout mutex is held, and a broken pipe counts as success. serialize_grid_lap
 * is also used by the compare report.
 */
#include "cli/export_command.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "cli/language.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/recording_cache.h"
#include "platform/process.h"

namespace qel {

namespace {

// Degrees per radian, used for the steering column.
constexpr double k_deg_per_rad = 57.29577951308232;

// Room for one CSV line: a finite double in fixed notation has at most 309
// integer digits, plus sign, point and four decimals; ten fields with their
// separators stay well below this.
constexpr std::size_t k_csv_row_max = 4096;

void put_array(JsonWriter& w, std::string_view key, const std::vector<double>& values) {
    w.key(key);
    w.begin_array();
    for (double v : values) w.f64_value(v);
    w.end_array();
}

// A number field: fixed notation with `decimals`, nothing when not finite.
char* put_fixed(char* p, char* end, double value, int decimals) {
    // A non-finite value leaves its field empty, so a NaN speed gives a line like
    // "12.000,3.4500,,...".
    if (!std::isfinite(value)) return p;
    auto res = std::to_chars(p, end, value, std::chars_format::fixed, decimals);
    return res.ptr;
}

// Writes the line of point i into `out` (k_csv_row_max bytes); its length.
std::size_t format_row(const GridLap& g, std::size_t i, char* out) {
    // Column order is distance, time, speed, throttle, brake, gear, rpm, steering, x, y. Speed is
    // converted from m/s to km/h (×3.6), throttle and brake from fractions to percent, and
    // steering from radians to degrees. The last field ends with a line feed instead of a comma,
    // and the returned length includes it.
    char* p = out;
    char* const end = out + k_csv_row_max;
    p = put_fixed(p, end, g.distance_m[i], 3);
    *p++ = ',';
    p = put_fixed(p, end, g.time_s[i], 4);
    *p++ = ',';
    p = put_fixed(p, end, g.speed_ms[i] * 3.6, 2);
    *p++ = ',';
    p = put_fixed(p, end, g.throttle[i] * 100.0, 1);
    *p++ = ',';
    p = put_fixed(p, end, g.brake[i] * 100.0, 1);
    *p++ = ',';
    p = std::to_chars(p, end, g.gear[i]).ptr;
    *p++ = ',';
    p = put_fixed(p, end, g.rpm[i], 0);
    *p++ = ',';
    p = put_fixed(p, end, g.steering_rad[i] * k_deg_per_rad, 2);
    *p++ = ',';
    p = put_fixed(p, end, g.x_m[i], 2);
    *p++ = ',';
    p = put_fixed(p, end, g.y_m[i], 2);
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

// A fixed buffer in front of the sink.
class CsvBuffer {
public:
    // Keeps a reference to the sink, so the sink must outlive the buffer.
    explicit CsvBuffer(const CsvSink& sink) : sink_(sink) {}

    Result<void, OsError> put(const char* data, std::size_t len) {
        // The buffer is flushed before a line that would not fit, so each line reaches the sink
        // whole, never split across two writes.
        if (used_ + len > k_csv_buffer_len) {
            auto flushed = flush();
            if (!flushed.ok()) return flushed;
        }
        std::memcpy(buf_ + used_, data, len);
        used_ += len;
        return Ok{};
    }

    Result<void, OsError> flush() {
        if (used_ == 0) return Ok{};
        auto written = sink_(std::string_view(buf_, used_));
        // used_ is cleared even when the sink fails, so the failed bytes are dropped and the error
        // is returned.
        used_ = 0;
        return written;
    }

private:
    const CsvSink& sink_;
    char buf_[k_csv_buffer_len];
    std::size_t used_ = 0;
};

}  // namespace

// Every column is written as its own array; gear is written as integers, the rest as doubles.
void serialize_grid_lap(const GridLap& grid, JsonWriter& w) {
    w.begin_object();
    w.key("step_m");
    w.f64_value(grid.step_m);
    put_array(w, "distance_m", grid.distance_m);
    put_array(w, "time_s", grid.time_s);
    put_array(w, "speed_ms", grid.speed_ms);
    put_array(w, "throttle", grid.throttle);
    put_array(w, "brake", grid.brake);
    put_array(w, "steering_rad", grid.steering_rad);
    w.key("gear");
    w.begin_array();
    for (std::int32_t g : grid.gear) w.int_value(g);
    w.end_array();
    put_array(w, "rpm", grid.rpm);
    put_array(w, "x_m", grid.x_m);
    put_array(w, "y_m", grid.y_m);
    w.end_object();
}

// A single CSV line without the header, with its line feed included.
std::string grid_csv_row(const GridLap& grid, std::size_t index) {
    char line[k_csv_row_max];
    return std::string(line, format_row(grid, index, line));
}

// The header goes first, then one line per point and a final flush. The first failing write ends
// the export with that error.
Result<void, OsError> write_grid_csv(const GridLap& grid, const CsvSink& sink) {
    CsvBuffer buffer(sink);
    auto put = buffer.put(k_grid_csv_header.data(), k_grid_csv_header.size());
    if (!put.ok()) return put;
    // grid_len is the shortest column; every grid built here has equal ones.
    const std::uint64_t points = grid_len(grid);
    char line[k_csv_row_max];
    for (std::uint64_t i = 0; i < points; ++i) {
        put = buffer.put(line, format_row(grid, static_cast<std::size_t>(i), line));
        if (!put.ok()) return put;
    }
    return buffer.flush();
}

std::string lap_grid_error_text_in(Language lang, const LapRef& ref, const GridError& error) {
    const bool pl = lang == Language::Pl;
    std::string text = pl ? "okrążenie " : "lap ";
    text += lap_ref_display(ref);
    text += ": ";
    text += error.text_in(lang);
    return text;
}

Result<void, Error> run_export_command(const cli_command::Export& command) {
    // Equal flags mean either both formats or neither was chosen, and both cases are rejected.
    if (command.csv == command.json)
        return Err{Error(std::string(catalog_text(Msg::OneOutputFormat)))};

    auto parsed = parse_lap_ref(command.lap);
    if (!parsed.ok()) return Err{Error::from(parsed.error())};
    const LapRef& ref = parsed.value();

    RecordingCache cache;
    auto loaded = load_recording(cache, ref.source);
    if (!loaded.ok()) return Err{std::move(loaded).error()};
    auto found = find_cached_lap(cache, ref);
    if (!found.ok()) return Err{std::move(found).error()};
    const LoadedRecording& recording = *found.value().recording;

    auto built = build_lap_grid(recording.samples, *found.value().lap, recording.session.track,
                                command.step.value_or(k_default_grid_step_m));
    if (!built.ok()) {
        // The grid error is prefixed with the lap reference, for example "lap <ref>: <reason>".
        return Err{Error(lap_grid_error_text_in(current_language(), ref, built.error()))};
    }
    const GridLap& grid = built.value();

    if (command.json) {
        std::string out;
        JsonWriter w(out);
        serialize_grid_lap(grid, w);
        out += '\n';
        // The JSON output is assembled whole and handed over with its final line feed in one call.
        return write_stdout_owned(std::move(out));
    }

    Result<void, OsError> written = Ok{};
    {
        // The lock is held for every chunk of the CSV, so other stdout writers taking this mutex
        // cannot interleave between buffered writes.
        std::lock_guard<std::recursive_mutex> lock(stdout_mutex());
        const CsvSink sink = [](std::string_view bytes) { return write_all(k_stdout_fd, bytes); };
        written = write_grid_csv(grid, sink);
    }
    // A closed reader (broken pipe) ends the command successfully; any other write failure becomes
    // the command's error.
    if (written.ok() || written.error().broken_pipe()) return Ok{};
    return Err{Error(written.error().message())};
}

}  // namespace qel
