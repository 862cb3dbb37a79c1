// The library listing: the laps of an open store grouped by track (track id
// and configuration), within a track by car (car path), within a car by
// session, where one session may gather several recordings of one event.
//
// Two recordings are one session when both have a subsession id >= 1 and
// share it and the session number; or when neither has one (0 or negative)
// and they share track id, configuration and car path and their session
// clocks started (start_unix - session_start_time_s) at most 5 s apart. A
// group's session, start, local offset and label are those of the recording
// that created it.
//
// Order: tracks by label, track id, configuration; cars by label, car path;
// sessions by start_unix, label; within a session the laps of each recording
// in the order the recordings joined, each recording's laps by first sample,
// then identifier. Texts compare byte by byte, a prefix first.
//
// The filters are case-insensitive substring tests (full Unicode lower case)
// on the track's names and on the car's names; a blank filter is none. The
// query only reads the store: no lock, no change.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/index_file.h"
#include "library/library_store.h"
#include "model/bilingual.h"
#include "platform/path_text.h"
#include "telemetry/session_info.h"

namespace qel {

struct ListingFilter {
    std::optional<std::string> track;  // --track, as typed
    std::optional<std::string> car;    // --car, as typed
};

struct SessionGroup {
    std::string label;  // date and time, then the session label
    std::int64_t start_unix = 0;
    double epoch_start_unix = 0;  // unix time at which the session clock read 0
    std::optional<std::int64_t> local_offset_s;
    SessionInfo session;
    std::vector<PathText> sources;  // recording paths, in joining order
    std::vector<LapEntry> laps;
};

struct CarGroup {
    std::string label;
    CarInfo car;
    std::vector<SessionGroup> sessions;
};

struct TrackGroup {
    std::string label;
    TrackInfo track;
    std::vector<CarGroup> cars;
};

// A source with its key (the store's key: source_key of its path).
struct SortedSource {
    std::string_view key;
    const SourceRecord* record = nullptr;
};

// A lap with the key of its source and that source's start (0 when the store
// has no such source), each computed once.
struct SortedLap {
    std::int64_t source_start_unix = 0;
    std::string key;
    const LapEntry* lap = nullptr;
};

// The grouped listing of the store in the given language.
std::vector<TrackGroup> list_library(const LibraryStore& store, const ListingFilter& filter,
                                     Language lang);

// Every source by (session start_unix, source key).
std::vector<SortedSource> sorted_sources(const LibraryStore& store);
// Every lap by (its source's start, source key, first_sample, id).
std::vector<SortedLap> sorted_laps(const LibraryStore& store);

bool source_order_less(const SortedSource& a, const SortedSource& b);
bool lap_order_less(const LapEntry& a, const LapEntry& b);

std::vector<TrackGroup> group_listing(std::span<const SortedSource> sources,
                                      std::span<const SortedLap> laps, const ListingFilter& filter,
                                      Language lang);

bool listing_filter_matches(const ListingFilter& filter, const SourceRecord& source);
bool listing_filter_is_empty(const ListingFilter& filter);

// True without a needle, or when the (lower-case) needle occurs in the lower
// case form of one of the texts.
bool any_contains(const std::optional<std::string>& needle,
                  std::span<const std::string_view> texts);

// Whether a source belongs to a session group by the session rule.
bool same_session(const SessionGroup& group, const SessionInfo& session, double epoch_start_unix);

}  // namespace qel
