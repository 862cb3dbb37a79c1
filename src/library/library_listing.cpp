/*
 * Builds the grouped library listing from an open store. sorted_sources and sorted_laps make flat,
 * ordered views of the store's maps that hold pointers and keys into it, so the store must not
 * change while a listing is built. group_listing then buckets the laps by source key, keeps the
 * sources that have laps and pass the filter, and drops each source into a track, car and session
 * group, found by linear search or created on first meeting. Sessions are labelled last, and every
 * level is sorted after that. A blank filter text counts as no filter throughout.
 */
#include "library/library_listing.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <utility>

#include "library/labels.h"
#include "library/library_folder.h"
#include "library/session_kind.h"
#include "model/text.h"
#include "platform/path_text.h"

namespace qel {

namespace {

// Recordings without a subsession id are one session when their epoch starts lie within this many
// seconds: 1000.0 and 1004.5 join, 1000.0 and 1005.1 do not.
constexpr double k_same_session_max_s = 5.0;

// A filter text trimmed and in lower case; none when absent or blank.
std::optional<std::string> needle_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // Only white space at the ends is dropped, so "  Spa " gives the needle "spa"; a text of
    // spaces alone gives no filter.
    const std::string_view trimmed = trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return unicode_lower(trimmed);
}

double epoch_start_of(const SessionInfo& session) {
    // The unix time at which the session clock read zero. A recording started at unix 1000 whose
    // clock already read 120 s gives 880, so recordings of one event started at different moments
    // land on close values.
    return static_cast<double>(session.start_unix) - session.session_start_time_s;
}

bool same_track(const TrackInfo& a, const TrackInfo& b) {
    // Display names play no part; two tracks are the same when id and configuration agree.
    return a.id == b.id && a.config_name == b.config_name;
}

}  // namespace

bool source_order_less(const SortedSource& a, const SortedSource& b) {
    const std::int64_t sa = a.record->session.start_unix;
    const std::int64_t sb = b.record->session.start_unix;
    if (sa != sb) return sa < sb;
    // The key breaks ties between sources with the same start, so the order does not depend on map
    // iteration.
    return a.key < b.key;
}

bool lap_order_less(const LapEntry& a, const LapEntry& b) {
    if (a.record.first_sample != b.record.first_sample)
        return a.record.first_sample < b.record.first_sample;
    return a.id < b.id;
}

std::vector<SortedSource> sorted_sources(const LibraryStore& store) {
    std::vector<SortedSource> sources;
    sources.reserve(store.sources.size());
    // The store keys every source by source_key of its path.
    for (const auto& [key, source] : store.sources) sources.push_back({key, &source});
    std::stable_sort(sources.begin(), sources.end(), source_order_less);
    return sources;
}

std::vector<SortedLap> sorted_laps(const LibraryStore& store) {
    std::vector<SortedLap> laps;
    laps.reserve(store.laps.size());
    for (const auto& [id, lap] : store.laps) {
        SortedLap sorted;
        // The key and the source's start are computed once per lap, not in every comparison; a lap
        // whose source is absent gets start 0 and so sorts before dated sources.
        sorted.key = source_key(path_of(lap.source));
        auto source = store.sources.find(sorted.key);
        sorted.source_start_unix =
            source == store.sources.end() ? 0 : source->second.session.start_unix;
        sorted.lap = &lap;
        laps.push_back(std::move(sorted));
    }
    std::stable_sort(laps.begin(), laps.end(), [](const SortedLap& a, const SortedLap& b) {
        if (a.source_start_unix != b.source_start_unix)
            return a.source_start_unix < b.source_start_unix;
        if (a.key != b.key) return a.key < b.key;
        return lap_order_less(*a.lap, *b.lap);
    });
    return laps;
}

bool any_contains(const std::optional<std::string>& needle,
                  std::span<const std::string_view> texts) {
    if (!needle) return true;
    for (std::string_view text : texts)
        if (unicode_lower(text).find(*needle) != std::string::npos) return true;
    return false;
}

bool listing_filter_is_empty(const ListingFilter& filter) {
    return !needle_of(filter.track) && !needle_of(filter.car);
}

bool listing_filter_matches(const ListingFilter& filter, const SourceRecord& source) {
    const TrackInfo& track = source.session.track;
    if (auto needle = needle_of(filter.track)) {
        // The track needle is tested against the shown name with its configuration, e.g. "Spa
        // (GP)", and against the raw name, so "gp" matches through the configuration.
        const std::string& base = track.display_name.empty() ? track.name : track.display_name;
        const std::string full =
            track.config_name.empty() ? base : base + " (" + track.config_name + ")";
        const std::string_view texts[] = {full, track.name};
        if (!any_contains(needle, texts)) return false;
    }
    if (auto needle = needle_of(filter.car)) {
        const CarInfo& car = source.session.car;
        const std::string text = name_with_detail(car.screen_name, car.path);
        const std::string_view texts[] = {text};
        // The car test is last, so its result is the answer; a source must pass both filters
        // present.
        return any_contains(needle, texts);
    }
    return true;
}

bool same_session(const SessionGroup& group, const SessionInfo& session, double epoch_start_unix) {
    const SessionInfo& first = group.session;
    // With a subsession id only subsession id and session number count; track and car are not
    // compared.
    if (session.subsession_id >= 1)
        return first.subsession_id == session.subsession_id &&
               first.session_num == session.session_num;
    // A group started by a recording with a subsession id never takes one without it.
    if (first.subsession_id > 0) return false;
    if (!same_track(first.track, session.track) || first.car.path != session.car.path) return false;
    // A NaN difference fails the comparison and so never matches.
    return std::fabs(group.epoch_start_unix - epoch_start_unix) <= k_same_session_max_s;
}

std::vector<TrackGroup> group_listing(std::span<const SortedSource> sources,
                                      std::span<const SortedLap> laps, const ListingFilter& filter,
                                      Language lang) {
    // Step 1: each source's laps, in the walk's order.
    std::map<std::string_view, std::vector<const LapEntry*>, std::less<>> laps_by_source;
    // The keys are views into the SortedLap strings, so the laps span must outlive this map; each
    // vector keeps the span's order.
    for (const SortedLap& lap : laps) laps_by_source[lap.key].push_back(lap.lap);

    // Step 2: the sources that pass the filter and have laps.
    std::vector<SortedSource> listed;
    for (const SortedSource& source : sources)
        if (laps_by_source.contains(source.key) && listing_filter_matches(filter, *source.record))
            listed.push_back(source);
    // Sorted again so the joining order follows source_order_less whatever order the caller's span
    // has.
    std::stable_sort(listed.begin(), listed.end(), source_order_less);

    // Step 3: track, car and session groups, created as they are first met.
    std::vector<TrackGroup> tracks;
    for (const SortedSource& listed_source : listed) {
        const SourceRecord& source = *listed_source.record;
        const SessionInfo& session = source.session;

        // The track group's label and track come from the first source that meets it.
        auto track = std::find_if(tracks.begin(), tracks.end(), [&](const TrackGroup& g) {
            return same_track(g.track, session.track);
        });
        if (track == tracks.end())
            track = tracks.insert(tracks.end(),
                                  TrackGroup{track_label(session.track, lang), session.track, {}});

        auto car = std::find_if(track->cars.begin(), track->cars.end(),
                                [&](const CarGroup& g) { return g.car.path == session.car.path; });
        if (car == track->cars.end())
            car = track->cars.insert(track->cars.end(),
                                     CarGroup{car_label(session.car, lang), session.car, {}});

        const double epoch = epoch_start_of(session);
        auto group =
            std::find_if(car->sessions.begin(), car->sessions.end(),
                         [&](const SessionGroup& g) { return same_session(g, session, epoch); });
        if (group == car->sessions.end()) {
            SessionGroup created;
            created.start_unix = session.start_unix;
            created.epoch_start_unix = epoch;
            // The local offset is guessed once, from the path and start of the recording that
            // created the group.
            created.local_offset_s = guess_local_offset(path_of(source.path), session.start_unix);
            created.session = session;
            group = car->sessions.insert(car->sessions.end(), std::move(created));
        }

        group->sources.push_back(source.path);
        // Step 2 listed only sources found in the map, so this lookup finds an entry; its laps are
        // moved out and the entry is removed.
        auto own = laps_by_source.find(listed_source.key);
        std::vector<const LapEntry*> source_laps = std::move(own->second);
        laps_by_source.erase(own);
        // Sorted here too, since the caller's lap span may come in any order.
        std::stable_sort(
            source_laps.begin(), source_laps.end(),
            [](const LapEntry* a, const LapEntry* b) { return lap_order_less(*a, *b); });
        // Laps are copied, so the result holds no pointers into the store.
        for (const LapEntry* lap : source_laps) group->laps.push_back(*lap);
    }

    // Steps 4 and 5: session labels, then every level in its order.
    for (TrackGroup& track : tracks) {
        for (CarGroup& car : track.cars) {
            // Labels must exist before the sort below, which uses them to break ties between equal
            // starts.
            for (SessionGroup& group : car.sessions)
                group.label =
                    date_session_label(group.start_unix, group.local_offset_s, group.session, lang);
            std::stable_sort(car.sessions.begin(), car.sessions.end(),
                             [](const SessionGroup& a, const SessionGroup& b) {
                                 if (a.start_unix != b.start_unix)
                                     return a.start_unix < b.start_unix;
                                 return a.label < b.label;
                             });
        }
        std::stable_sort(track.cars.begin(), track.cars.end(),
                         [](const CarGroup& a, const CarGroup& b) {
                             if (a.label != b.label) return a.label < b.label;
                             return a.car.path < b.car.path;
                         });
    }
    // Groups differ by track id or configuration, so this order is total across groups.
    std::stable_sort(tracks.begin(), tracks.end(), [](const TrackGroup& a, const TrackGroup& b) {
        if (a.label != b.label) return a.label < b.label;
        if (a.track.id != b.track.id) return a.track.id < b.track.id;
        return a.track.config_name < b.track.config_name;
    });
    return tracks;
}

std::vector<TrackGroup> list_library(const LibraryStore& store, const ListingFilter& filter,
                                     Language lang) {
    // Both vectors live until the return, because the SortedSource keys and the lap map keys are
    // views into them and into the store.
    const std::vector<SortedSource> sources = sorted_sources(store);
    const std::vector<SortedLap> laps = sorted_laps(store);
    return group_listing(sources, laps, filter, lang);
}

}  // namespace qel
