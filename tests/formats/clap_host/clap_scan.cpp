// A host's scan for CLAP plug-ins, as the format's entry header says a host
// searches on Linux: each folder of CLAP_PATH, then ~/.clap and /usr/lib/clap,
// and /usr/local/lib/clap, where hosts commonly look too and where
// `scripts/install --prefix` puts the plug-in. Each folder is searched
// recursively for files ending in .clap; each is loaded through its entry and
// every plug-in of its factory is printed, one a line:
//   FILE<TAB>ID<TAB>NAME<TAB>VERSION
// A file that does not load is named on stderr and the scan goes on. Exits 1
// when no plug-in was found.
//   clap_scan
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "clap_host.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> SearchFolders() {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("CLAP_PATH")) {
        std::string list = path;
        for (size_t start = 0; start <= list.size();) {
            const size_t colon = std::min(list.find(':', start), list.size());
            if (colon > start) folders.push_back(list.substr(start, colon - start));
            start = colon + 1;
        }
    }
    if (const char* home = std::getenv("HOME")) folders.push_back(std::string(home) + "/.clap");
    folders.push_back("/usr/lib/clap");
    folders.push_back("/usr/local/lib/clap");
    return folders;
}

// The .clap files under a folder, in name order; none when it is missing.
std::vector<fs::path> ClapFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".clap" && !it->is_directory(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main() {
    int found = 0;
    std::set<fs::path> seen;  // a folder named twice is scanned once
    for (const std::string& folder : SearchFolders()) {
        for (const fs::path& file : ClapFiles(folder)) {
            std::error_code ec;
            const fs::path canonical = fs::weakly_canonical(file, ec);
            if (!seen.insert(ec ? file : canonical).second) continue;
            std::string error;
            auto module = qvclap::Module::Load(file.string(), &error);
            if (!module) {
                std::fprintf(stderr, "clap_scan: %s\n", error.c_str());
                continue;
            }
            const clap_plugin_factory_t* factory = module->Factory();
            const uint32_t count = factory->get_plugin_count(factory);
            for (uint32_t i = 0; i < count; ++i) {
                const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
                if (!d) continue;
                std::printf("%s\t%s\t%s\t%s\n", file.c_str(), d->id, d->name, d->version ? d->version : "");
                ++found;
            }
        }
    }
    if (found == 0) std::fprintf(stderr, "clap_scan: no CLAP plug-in found\n");
    return found > 0 ? 0 : 1;
}
