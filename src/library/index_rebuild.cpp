#include "library/index_rebuild.h"

#include <string>
#include <utility>

#include "library/library_folder.h"
#include "platform/file.h"

namespace qel {

namespace fs = std::filesystem;

Result<std::optional<Bilingual>, LibraryError> load_or_rebuild_index(LibraryStore& store,
                                                                     const LibraryLock& lock) {
    // Step 1: stamp, then text.
    const fs::path index = store.index_path();
    IndexStamp stamp = file_stamp(index);
    auto text = read_file_if_exists(index);
    if (!text) return Err{std::move(text).error()};

    // Step 2: the text this store already holds.
    if (*text && store.index_text && **text == *store.index_text) {
        store.index_stamp = stamp;
        return std::optional<Bilingual>{};
    }

    // Step 3: a valid index (or an empty library) is installed.
    auto load = load_index_text(store, *text);
    if (!load) return Err{std::move(load).error()};
    if (load->kind == IndexLoad::Kind::Loaded) {
        install_index(store, std::move(load->maps), stamp, std::move(*text));
        return std::optional<Bilingual>{};
    }

    // Step 4: the head of the notice; the stamp and text read are dropped.
    const std::string folder = path_display(store.root);
    Bilingual head;
    if (load->kind == IndexLoad::Kind::Missing) {
        head = {"no index in " + folder, "brak indeksu w " + folder};
    } else {
        head = {"corrupt index in " + folder + " (" + load->reason.en + ")",
                "uszkodzony indeks w " + folder + " (" + load->reason.pl + ")"};
    }

    // Step 5: the rebuild; steps 6 to 8: the notice.
    auto report = rebuild_index(store, lock);
    if (!report) return Err{std::move(report).error()};
    return std::optional<Bilingual>{rebuild_notice(head, *report)};
}

Bilingual rebuild_notice(const Bilingual& head, const RebuildReport& report) {
    const std::string files = std::to_string(report.lap_files);
    Bilingual reread;
    if (!report.marked_for_reimport.empty())
        reread = {", and its sources will be read again at the next import",
                  ", a przy następnym imporcie jego źródła zostaną odczytane ponownie"};
    Bilingual skipped;
    if (!report.warnings.empty()) {
        Bilingual joined = join_bilingual(report.warnings, "; ");
        skipped = {"; skipped: " + joined.en, "; pominięte: " + joined.pl};
    }
    return {head.en + "; rebuilt from " + files + " lap files" + reread.en + skipped.en,
            head.pl + "; odtworzono go z " + files + " plików okrążeń" + reread.pl + skipped.pl};
}

Result<RebuildReport, LibraryError> rebuild_index(LibraryStore& store, const LibraryLock&) {
    // Seam for the rebuild from the .lap files: replace this body with the
    // rebuild (sweep, old index, read every .lap file, mark, relabel, save).
    return Err{LibraryError{LibraryError::CorruptIndex{
        store.index_path(),
        {"the index cannot be rebuilt from the lap files yet",
         "indeksu nie da się jeszcze odtworzyć z plików okrążeń"}}}};
}

}  // namespace qel
