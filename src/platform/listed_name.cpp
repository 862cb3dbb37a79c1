/*
 * Gives a listed name as UTF-8 text through path_to_utf8.
 */
#include "platform/listed_name.h"

#include "platform/path_text.h"

namespace qel {

std::string ListedName::text() const { return path_to_utf8(name_); }

}  // namespace qel
