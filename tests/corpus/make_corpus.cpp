// Writes the malformed-file corpus into a folder, to seed the fuzzer or to
// open the files by hand.
#include <exception>
#include <iostream>

#include "corpus_cases.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: belvik-make-corpus FOLDER\n";
        return 2;
    }
    try {
        const std::size_t n = belvik::testing::writecorpus(argv[1]);
        std::cout << n << " corpus files written to " << argv[1] << "\n";
    } catch (const std::exception& e) {
        std::cerr << "belvik-make-corpus: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
