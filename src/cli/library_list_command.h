// `qel library list`: every lap of the library grouped track > car >
// session, as indented text with one lap table per session, or as one JSON
// document.
//
// The grouping, labels, filters and order come from the store's listing
// query (library_listing.h); this command opens the library, counts the laps
// of every level, turns each lap into a LapView and writes the result. The
// library is read without the lock (only a lost index is rebuilt under it,
// inside `open_library`). A library folder that does not exist is no error:
// the command says so (JSON: "exists": false) and creates nothing.
//
// Text layout:
//   Library: <root> — <n> laps from <m> files      (the whole index)
//   Filter: track "x", car "y"                      (only with a filter)
//   <empty line>
//   <track label>
//     <car label>
//       <session label> — <s> files, <k> laps
//         <lap table, each line indented by six spaces>
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/lap_view.h"
#include "cli/library_command.h"
#include "library/library_listing.h"
#include "model/bilingual.h"
#include "model/error.h"
#include "model/result.h"

namespace qel {

struct SessionListing {
    std::string label;
    std::int64_t start_unix = 0;
    double epoch_start_unix = 0;
    std::optional<std::int64_t> local_offset_s;
    SessionInfo session;
    std::vector<std::string> sources;  // display texts of the recordings
    std::vector<LapView> laps;
};

struct CarListing {
    std::string label;
    CarInfo car;
    std::uint64_t lap_count = 0;
    std::vector<SessionListing> sessions;
};

struct TrackListing {
    std::string label;
    TrackInfo track;
    std::uint64_t lap_count = 0;
    std::vector<CarListing> cars;
};

struct LibraryListing {
    std::string library;  // display text of the library folder
    bool exists = false;
    std::optional<std::string> warning;  // the notice of a rebuilt index
    ListingFilter filter;                // as typed
    std::uint64_t lap_count = 0;         // laps of the whole index
    std::uint64_t source_count = 0;      // sources of the whole index
    std::vector<TrackListing> groups;
};

Result<void, Error> run_library_list(const std::filesystem::path& library,
                                     const library_command::List& options);

// The groups of the listing query as shown, lap views in `lang`.
std::vector<TrackListing> listing_groups_in(Language lang, std::vector<TrackGroup> groups);

// "No laps: the library folder {} does not exist. ..." and a line feed.
std::string missing_library_text_in(Language lang, std::string_view library);
std::string library_list_text_in(Language lang, const LibraryListing& listing);
// The whole document with its final line feed, or the error of a source
// path that is not valid UTF-8.
Result<std::string, Error> library_list_json(const LibraryListing& listing);

// The file name of the lap's recording (U+FFFD for invalid bytes); the whole
// path when it has no file name.
std::string record_path_text(const LapView& view);

}  // namespace qel
