// varomel-diffcheck: decodes files with varomel-decode's decoder and with the codec's
// reference library, and compares how many samples each yields.
//
//   varomel-diffcheck FILE...
//
// Prints a line per file. Exits 1 when our decoder succeeds on a file with fewer samples
// than the reference decodes (a short file that would count as converted), 2 on misuse.

#include "referencedecode.h"

#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]).starts_with("-")) {
        std::cerr << "usage: varomel-diffcheck FILE...\n";
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const auto comparison = varomel::reference::compare(argv[i]);
        std::cout << argv[i] << ": " << comparison.describe() << '\n';
        if (comparison.short_())
            status = 1;
    }
    return status;
}
