/*
 * Implements two commands over an opened ibt file: "channels" lists the channel table as a text
 * table or JSON, and "dump" prints chosen channels for a range of records as tab-separated text or
 * JSON. Each run function opens the file, builds the whole output as one string and writes it
 * once. A dump needs a plan from plan_dump_in first; both dump renderers then stream records from
 * plan.from through plan.last. run_dump_command checks the file's read error after rendering and
 * before writing, so a failed read is reported as an error instead of as truncated output.
 */
#include "cli/channels_command.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "cli/language.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "model/json_writer.h"
#include "model/text.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace qel {

namespace {

// How many records after `from` a dump without --to shows, besides `from`.
constexpr std::uint64_t k_default_dump_span = 49;

// The one write of a command's output; a reader that has gone is success.
Result<void, Error> write_output(const std::string& text) {
    auto written = write_stdout(text);
    if (!written.ok()) return Err{std::move(written).error()};
    return Ok{};
}

// The records of the plan's range, read in order through a buffer no larger
// than the range (a short dump reads only its own records).
IbtRecordStream dump_records(const IbtFile& file, const DumpPlan& plan) {
    // Cannot underflow: plan_dump_in only returns plans with last >= from.
    const std::uint64_t span = plan.last - plan.from;  // one less than the rows
    std::uint64_t bytes = IbtRecordStream::k_default_buffer_len;
    // The buffer shrinks only when the whole range fits in the default buffer. Example: buf_len
    // 100 and span 9 give 10 records, so 1000 bytes. The max with 1 keeps a zero buf_len from
    // dividing by zero.
    if (span < bytes / std::max<std::uint64_t>(file.buf_len, 1)) bytes = (span + 1) * file.buf_len;
    return IbtRecordStream(file, static_cast<std::size_t>(bytes));
}

// One scalar of a JSON row: floats widened to f64, non-finite as null.
void write_value_json(JsonWriter& w, const ChannelValue& value) {
    // The visitor dispatches on the stored type: uint8 and uint32 are written as unsigned, int32
    // as signed, float is widened, and the remaining alternative goes straight to f64_value.
    std::visit(
        [&](auto v) {
            using T = decltype(v);
            if constexpr (std::is_same_v<T, std::uint8_t>) {
                w.uint_value(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                w.bool_value(v);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                w.int_value(v);
            } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                w.uint_value(v);
            } else if constexpr (std::is_same_v<T, float>) {
                w.f64_value(static_cast<double>(v));
            } else {
                w.f64_value(v);
            }
        },
        value.value);
}

}  // namespace

// Built once on first call; plan_dump_in keeps only the names the file actually has, in this
// order.
const std::vector<std::string_view>& default_dump_channels() {
    static const std::vector<std::string_view> names = {
        "SessionTime", "Lap",       "LapDistPct", "LapDist",        "PlayerTrackSurface",
        "IsOnTrack",   "OnPitRoad", "Speed",      "LapLastLapTime", "PlayerCarMyIncidentCount"};
    return names;
}

// Polish text uses typographic quotes around the name and English text uses ASCII double quotes.
std::string no_channel_text_in(Language lang, std::string_view name) {
    std::string text =
        lang == Language::Pl ? "w pliku nie ma kanału \u201e" : "the file has no channel \"";
    text += name;
    text += lang == Language::Pl ? "\u201d" : "\"";
    return text;
}

// The file's record count and the note that numbering starts at 0 let the user see the valid
// range. Example: from 120 on a 100-record file reports "from 120 to 99".
std::string empty_range_text_in(Language lang, std::uint64_t from, std::uint64_t last,
                                std::uint64_t record_count) {
    const std::string f = std::to_string(from);
    const std::string l = std::to_string(last);
    const std::string n = std::to_string(record_count);
    if (lang == Language::Pl) {
        return "pusty zakres rekordów: od " + f + " do " + l + " (plik ma " + n +
               " rekordów, numeracja od 0)";
    }
    return "empty record range: from " + f + " to " + l + " (the file has " + n +
           " records, numbered from 0)";
}

// Two header lines, a blank line, then one table row per channel in table order.
std::string channels_text_in(Language lang, const std::string& file_text, const IbtFile& file) {
    const auto& channels = file.channel_table.channels;
    std::string out;
    out += catalog_text_in(lang, Msg::FileLabel);
    out += ' ';
    out += file_text;
    out += '\n';
    out += lang == Language::Pl ? "Kanały: " : "Channels: ";
    out += std::to_string(channels.size());
    out += lang == Language::Pl ? ", rekord: " : ", record: ";
    out += std::to_string(file.buf_len);
    out += " B\n\n";

    // The second list has one flag per column and is true for the numeric columns #, count and
    // offset.
    TextTable table = table_new(
        {"#", catalog_text_in(lang, Msg::NameHeading), catalog_text_in(lang, Msg::TypeHeading),
         "count", "countAsTime", catalog_text_in(lang, Msg::UnitHeading), "offset",
         catalog_text_in(lang, Msg::DescriptionHeading)},
        {true, false, false, true, false, false, true, false});
    table.rows.reserve(channels.size());
    // The yes and no texts are fetched once, not once per channel.
    const std::string yes(catalog_text_in(lang, Msg::Yes));
    const std::string no(catalog_text_in(lang, Msg::No));
    for (const Channel& ch : channels) {
        table.rows.push_back({std::to_string(ch.index), ch.name,
                              std::string(channel_type_name(ch.ty)), std::to_string(ch.count),
                              ch.count_as_time ? yes : no, ch.unit, std::to_string(ch.offset),
                              ch.description});
    }
    out += table_render(table);
    out += '\n';
    return out;
}

// Keys are written in a fixed order, and the document ends with a single newline.
std::string channels_json(const std::string& file_text, const IbtFile& file) {
    const auto& channels = file.channel_table.channels;
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("file");
    w.string_value(file_text);
    w.key("record_len");
    w.uint_value(file.buf_len);
    w.key("channel_count");
    w.uint_value(channels.size());
    w.key("channels");
    w.begin_array();
    for (const Channel& ch : channels) {
        w.begin_object();
        w.key("index");
        w.uint_value(ch.index);
        w.key("name");
        w.string_value(ch.name);
        w.key("ty");
        w.string_value(channel_type_name(ch.ty));
        w.key("offset");
        w.uint_value(ch.offset);
        w.key("count");
        w.uint_value(ch.count);
        w.key("count_as_time");
        w.bool_value(ch.count_as_time);
        w.key("description");
        w.string_value(ch.description);
        w.key("unit");
        w.string_value(ch.unit);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    out += '\n';
    return out;
}

Result<DumpPlan, Error> plan_dump_in(Language lang, const IbtFile& file,
                                     const std::vector<std::string>& channels, std::uint64_t from,
                                     std::optional<std::uint64_t> to) {
    DumpPlan plan;
    if (!channels.empty()) {
        plan.names.reserve(channels.size());
        // Names the user gives are trimmed and kept as given, duplicates included; any unknown
        // name fails below.
        for (const std::string& name : channels) plan.names.emplace_back(trim_white_space(name));
    } else {
        // Without a channel list, missing default channels are skipped silently rather than
        // reported.
        for (std::string_view name : default_dump_channels()) {
            if (find_channel(file.channel_table, name)) plan.names.emplace_back(name);
        }
    }
    plan.channels.reserve(plan.names.size());
    for (const std::string& name : plan.names) {
        const Channel* ch = find_channel(file.channel_table, name);
        // Channels are checked before records, so an unknown name is reported even for a file with
        // no records.
        if (!ch) return Err{Error(no_channel_text_in(lang, name))};
        plan.channels.push_back(ch);
    }

    // Must come before the clamp below, where record_count - 1 would wrap for an empty file.
    if (file.record_count == 0)
        return Err{Error(std::string(catalog_text_in(lang, Msg::NoRecords)))};

    std::uint64_t last = 0;
    if (to) {
        last = *to;
    } else {
        const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        // Saturating add: from 10 gives last 59, so 50 rows; a from within 49 of the largest u64
        // gives the largest u64.
        last = from > max - k_default_dump_span ? max : from + k_default_dump_span;
    }
    // Example: a 30-record file clamps last 59 to 29.
    last = std::min(last, file.record_count - 1);
    // Only possible when from lies past the last record, or when an explicit --to is below from.
    if (last < from) return Err{Error(empty_range_text_in(lang, from, last, file.record_count))};
    plan.from = from;
    plan.last = last;
    return plan;
}

std::string dump_text_in(Language lang, const IbtFile& file, const DumpPlan& plan) {
    std::string out;
    out += catalog_text_in(lang, Msg::RecordHeading);
    out += '\t';
    // The header row holds the record heading, then the plan names joined by tabs.
    for (std::size_t c = 0; c < plan.names.size(); ++c) {
        if (c > 0) out += '\t';
        out += plan.names[c];
    }
    out += '\n';

    const IbtRecordStream records = dump_records(file, plan);
    for (std::uint64_t i = plan.from;; ++i) {
        const std::optional<ByteView> record = records.record(i);
        if (!record) break;  // the file no longer holds it, or the read failed
        out += std::to_string(i);
        out += '\t';
        for (std::size_t c = 0; c < plan.channels.size(); ++c) {
            if (c > 0) out += '\t';
            const Channel& ch = *plan.channels[c];
            const std::vector<ChannelValue> values = channel_values(ch, *record);
            // A single-value channel prints its value or an em dash when no value was decoded; an
            // array channel prints a bracketed, comma-separated list.
            if (ch.count == 1) {
                out += values.empty() ? std::string("\u2014") : channel_value_display(values[0]);
            } else {
                out += '[';
                for (std::size_t k = 0; k < values.size(); ++k) {
                    if (k > 0) out += ", ";
                    out += channel_value_display(values[k]);
                }
                out += ']';
            }
        }
        out += '\n';
        if (i == plan.last) break;  // `last` may be the largest u64
    }
    return out;
}

// Produces one object per record with keys sorted by bytes, so a channel name repeated in the plan
// appears once per row.
std::string dump_json(const std::string& file_text, const IbtFile& file, const DumpPlan& plan) {
    // The keys of every row, sorted by their bytes; each names its source:
    // the record number (none) or the last selected channel with that name.
    std::vector<std::pair<std::string_view, std::optional<std::size_t>>> keys;
    keys.emplace_back("record", std::nullopt);
    // A repeated name points its key at the later channel. A channel named "record" takes over the
    // record-number key.
    for (std::size_t c = 0; c < plan.names.size(); ++c) {
        auto same = std::find_if(keys.begin(), keys.end(),
                                 [&](const auto& k) { return k.first == plan.names[c]; });
        if (same != keys.end())
            same->second = c;
        else
            keys.emplace_back(plan.names[c], c);
    }
    // Byte order puts uppercase before lowercase. Example: names Speed, Lap, Speed give keys Lap
    // (channel 1), Speed (channel 2), record.
    std::sort(keys.begin(), keys.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("file");
    w.string_value(file_text);
    w.key("record_count");
    w.uint_value(file.record_count);
    w.key("from");
    w.uint_value(plan.from);
    w.key("to");
    w.uint_value(plan.last);
    w.key("channels");
    w.begin_array();
    // The channels array still lists every plan name, duplicates included, in plan order.
    for (const std::string& name : plan.names) w.string_value(name);
    w.end_array();
    w.key("rows");
    w.begin_array();
    const IbtRecordStream records = dump_records(file, plan);
    for (std::uint64_t i = plan.from;; ++i) {
        const std::optional<ByteView> record = records.record(i);
        if (!record) break;  // the file no longer holds it, or the read failed
        w.begin_object();
        for (const auto& [key, source] : keys) {
            w.key(key);
            // A key with no source is the record number.
            if (!source) {
                w.uint_value(i);
                continue;
            }
            const Channel& ch = *plan.channels[*source];
            const std::vector<ChannelValue> values = channel_values(ch, *record);
            // As in the text dump: null stands for a missing single value, and array channels
            // become JSON arrays.
            if (ch.count == 1) {
                if (values.empty())
                    w.null_value();
                else
                    write_value_json(w, values[0]);
            } else {
                w.begin_array();
                for (const ChannelValue& v : values) write_value_json(w, v);
                w.end_array();
            }
        }
        w.end_object();
        // Breaking here rather than in the loop condition keeps i from wrapping when last is the
        // largest u64.
        if (i == plan.last) break;
    }
    w.end_array();
    w.end_object();
    out += '\n';
    return out;
}

Result<void, Error> run_channels_command(const cli_command::Channels& command) {
    auto opened = open_ibt(command.file);
    if (!opened.ok()) return Err{Error::from(opened.error())};
    const IbtFile& ibt = opened.value();
    // The path is converted to UTF-8 once and used only for display.
    const std::string file_text = path_to_utf8(command.file);
    const std::string out = command.json ? channels_json(file_text, ibt)
                                         : channels_text_in(current_language(), file_text, ibt);
    return write_output(out);
}

Result<void, Error> run_dump_command(const cli_command::Dump& command) {
    auto opened = open_ibt(command.file);
    if (!opened.ok()) return Err{Error::from(opened.error())};
    const IbtFile& ibt = opened.value();
    // One language value serves both the plan errors and the text output.
    const Language lang = current_language();
    auto plan = plan_dump_in(lang, ibt, command.channels, command.from, command.to);
    if (!plan.ok()) return Err{std::move(plan).error()};
    const std::string out = command.json ? dump_json(path_to_utf8(command.file), ibt, *plan)
                                         : dump_text_in(lang, ibt, *plan);
    // A failed read makes the renderers stop early, so this check turns truncated output into an
    // I/O error naming the file.
    if (auto failed = ibt.bytes.read_error())
        return Err{Error::from(IbtError(IbtError::Io{command.file, *failed}))};
    // Only reached when the plan succeeded and no read failed.
    return write_output(out);
}

}  // namespace qel
