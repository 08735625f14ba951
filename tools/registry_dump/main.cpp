// orvanel_registry_dump [DATA_FOLDER]
//
// Prints the registry stand-in that the host keeps on Linux under a local application data
// folder (default: the demo's data folder): every key with its values' names, types and
// values as text. The stand-in stores strings as UTF-16, so grep on its files finds nothing.
#include <cstdio>
#include <string>

#include "tools/registry_dump/registry_listing.h"

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: orvanel_registry_dump [DATA_FOLDER]   (default: %s)\n",
                     ORVANEL_DEMO_DATA);
        return 2;
    }
    const std::string dataFolder = argc == 2 ? argv[1] : ORVANEL_DEMO_DATA;
    const std::string hive = dataFolder + "/" + orvanel::tools::kCurrentUserHive;
    const std::string listing = orvanel::tools::ListRegistryHive(hive, "HKCU");
    if (listing.empty()) {
        std::fprintf(stderr, "orvanel_registry_dump: no registry under %s\n", hive.c_str());
        return 1;
    }
    std::fputs(listing.c_str(), stdout);
    return 0;
}
