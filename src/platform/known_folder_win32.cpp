#include "platform/known_folder.h"

#include "platform/os_win32.h"
// The folder identifiers are defined here, not taken from a library.
#include <initguid.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace qel {

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
    const KNOWNFOLDERID& id = folder == KnownFolder::LocalAppData ? FOLDERID_LocalAppData
                              : folder == KnownFolder::Documents  ? FOLDERID_Documents
                                                                  : FOLDERID_Profile;
    PWSTR text = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &text);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(result) && text) path = std::filesystem::path(std::wstring(text));
    ::CoTaskMemFree(text);  // also after a failure; null is allowed
    return path;
}

}  // namespace qel
