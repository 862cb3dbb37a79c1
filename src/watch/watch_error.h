// WatchError: the one error of starting the folder watcher. `NotADirectory`
// holds the folder as the caller passed it (not made absolute); its text
// shows the folder's display form and is built in the language of
// `shared_language` each time it is formatted.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "model/bilingual.h"

namespace qel {

class WatchError {
public:
    // The folder is missing, unreadable or not a folder.
    struct NotADirectory {
        std::filesystem::path path;
    };

    using Variant = std::variant<NotADirectory>;

    WatchError(NotADirectory v) : v_(std::move(v)) {}

    const Variant& variant() const { return v_; }
    template <class V>
    bool is() const {
        return std::holds_alternative<V>(v_);
    }
    template <class V>
    const V& as() const {
        return std::get<V>(v_);
    }

    Bilingual texts() const;
    // The text in the language of `shared_language`.
    std::string display() const;
    // No variant has a cause.
    std::vector<std::string> causes() const { return {}; }
    // Debug form: NotADirectory("folder").
    std::string debug() const;

private:
    Variant v_;
};

inline std::string watch_error_text(const WatchError& e) { return e.display(); }
inline std::string watch_error_debug(const WatchError& e) { return e.debug(); }

std::ostream& operator<<(std::ostream& os, const WatchError& e);
void PrintTo(const WatchError& e, std::ostream* os);

}  // namespace qel
