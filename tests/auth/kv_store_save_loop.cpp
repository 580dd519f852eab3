// Saves a store over and over until killed; the crash-safety test kills it mid-save.
// Each save writes a large payload whose every character is derived from the round, so
// a file mixed from two saves, or cut short, is recognised.
#include "hostra/kv_store.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s STORE_FILE\n", argv[0]);
        return 2;
    }
    hostra::KvStoreRegistry registry;
    auto store = registry.open_path(argv[1]);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().c_str());
        return 1;
    }
    for (long round = 1;; ++round) {
        (*store)->set("round", round);
        (*store)->set("payload", std::string(512 * 1024, char('a' + round % 26)));
        auto saved = (*store)->save();
        if (!saved) {
            std::fprintf(stderr, "%s\n", saved.error().c_str());
            return 1;
        }
        if (round == 1) {
            std::fputs("saving\n", stdout);
            std::fflush(stdout);
        }
    }
}
