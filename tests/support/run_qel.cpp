#include "support/run_qel.h"

#include <fstream>
#include <sstream>
#include <string_view>

namespace qel::test {

namespace {

// Environment variable names are compared as the system does: exactly on
// POSIX, ignoring ASCII letter case on Windows.
bool same_name(std::string_view a, std::string_view b) {
#ifdef _WIN32
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
#else
    return a == b;
#endif
}

}  // namespace

std::vector<std::string> child_environment(const std::vector<std::string>& current,
                                           const EnvOverrides& overrides) {
    auto overridden = [&](std::string_view name) {
        if (same_name(name, "QEL_LANG")) return true;
        for (const auto& o : overrides) {
            if (same_name(o.first, name)) return true;
        }
        return false;
    };
    std::vector<std::string> out;
    for (const std::string& entry : current) {
        // Windows keeps per-drive folders in entries named "=C:"; the name
        // ends at the first '=' after the first character.
        const std::size_t eq = entry.find('=', 1);
        if (!overridden(std::string_view(entry).substr(0, eq))) out.push_back(entry);
    }
    for (const auto& o : overrides) {
        if (o.second) out.push_back(o.first + "=" + *o.second);
    }
    return out;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string json_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string absolute_text(std::string_view posix_form) {
#ifdef _WIN32
    std::string out = "C:";
    for (const char c : posix_form) out.push_back(c == '/' ? '\\' : c);
    return out;
#else
    return std::string(posix_form);
#endif
}

std::string run_text(const RunOutput& r) {
    return "exit " + std::to_string(r.exit_code) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

}  // namespace qel::test
