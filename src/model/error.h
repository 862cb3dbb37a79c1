// Error: the general error of the command layer, a message with a chain of
// causes. The chain is kept outermost first; `chain_text` joins it with ": "
// the way every error line of the program shows it ("cannot read file x: No
// such file or directory").
//
// The lower layers have error enumerations of their own (IbtError, ...) that
// carry both languages' texts; they become an Error when the command layer
// adds context, through `Error::from` on anything that has a `display()`
// text and optional `causes()`.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qel {

class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }
    // A whole chain, outermost first; an empty chain holds one empty message.
    explicit Error(std::vector<std::string> chain) : chain_(std::move(chain)) {
        if (chain_.empty()) chain_.emplace_back();
    }

    // Wraps this error as the cause of a new outer message.
    Error context(std::string outer) && {
        chain_.insert(chain_.begin(), std::move(outer));
        return std::move(*this);
    }
    Error context(std::string outer) const& {
        Error copy = *this;
        return std::move(copy).context(std::move(outer));
    }

    // The outermost message alone.
    const std::string& message() const { return chain_.front(); }
    // The causes after the outermost message, from the nearest outward.
    std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
    const std::vector<std::string>& chain() const { return chain_; }
    // The message and its causes joined with ": ".
    std::string chain_text() const;

    // Builds an Error from a typed error: its display text, then its causes.
    template <class E>
    static Error from(const E& typed) {
        std::vector<std::string> chain{typed.display()};
        if constexpr (requires { typed.causes(); }) {
            for (auto& c : typed.causes()) chain.push_back(c);
        }
        return Error(std::move(chain));
    }

private:
    std::vector<std::string> chain_;
};

}  // namespace qel
