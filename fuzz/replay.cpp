// Runs a fuzz target over files, as libFuzzer runs it over a corpus: each
// argument is a file, or a folder whose files are taken in name order. A
// broken promise aborts, as under libFuzzer.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    std::vector<std::string> files;
    for (int k = 1; k < argc; k++) {
        struct stat st;
        if (stat(argv[k], &st) != 0) {
            fprintf(stderr, "%s: not found\n", argv[k]);
            return 2;
        }
        if (!S_ISDIR(st.st_mode)) {
            files.push_back(argv[k]);
            continue;
        }
        std::vector<std::string> inside;
        if (DIR *d = opendir(argv[k])) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') inside.push_back(std::string(argv[k]) + "/" + e->d_name);
            closedir(d);
        }
        std::sort(inside.begin(), inside.end());
        files.insert(files.end(), inside.begin(), inside.end());
    }
    if (files.empty()) {
        fprintf(stderr, "no inputs\n");
        return 2;
    }
    for (const std::string &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string data = ss.str();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.data()), data.size());
    }
    printf("%zu inputs replayed\n", files.size());
    return 0;
}
