#include "platform/listed_name.h"

namespace qel {

// A POSIX path reaches the system as it is written.
std::filesystem::path listed_path(const std::filesystem::path& folder, const ListedName& name) {
    return folder / name.name_;
}

}  // namespace qel
