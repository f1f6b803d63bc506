#include "ce/temp_dir.h"

#include <stdlib.h>

#include <string>

namespace ce {

std::filesystem::path make_temp_dir(const std::filesystem::path& base, const char* prefix) {
    std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) return {};
    return tmpl;
}

}  // namespace ce
