// Runs a fuzz target's function once on every file in the directories named
// on the command line, without libFuzzer: the suite replays the inputs that
// once made a target fail, and its corpus, with any compiler.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace fs = std::filesystem;

int main(int argc, char **argv)
{
    // The target moves into its scratch directory, so find the inputs first.
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        fs::path dir = fs::absolute(argv[i]);
        if (!fs::is_directory(dir)) {
            std::fprintf(stderr, "no directory %s\n", dir.string().c_str());
            return 1;
        }
        for (const auto &item : fs::directory_iterator(dir))
            if (item.is_regular_file())
                inputs.push_back(item.path());
    }
    std::sort(inputs.begin(), inputs.end());
    LLVMFuzzerInitialize(&argc, &argv);
    for (const fs::path &input : inputs) {
        std::fprintf(stderr, "%s\n", input.string().c_str());
        std::string bytes = getfile(input);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
    return 0;
}
