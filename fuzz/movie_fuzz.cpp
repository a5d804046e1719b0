// Movies and cheat files on arbitrary text. parse_movie takes a movie or names the line in error;
// a movie it takes has increasing frames and whole state images, and its text reads back the same.
// parse_cheat_file keeps the good codes and names each bad line in one short printable line.
#include <string>
#include <vector>

#include "frontend/movie.h"
#include "frontend/state_file.h"
#include "fuzz/fuzz_check.h"
#include "machine/cheats.h"

const char* const fuzz::target_name = "movie_fuzz";
using fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    movie m;
    std::string error;
    if (parse_movie(text, m, error) == 0) {
        for (size_t i = 0; i < m.lines.size(); ++i) {
            check(i == 0 || m.lines[i].frame > m.lines[i - 1].frame, "frames out of order");
            check(m.lines[i].state.empty() || m.lines[i].state.size() == state_file_bytes, "a partial state image");
        }
        const std::string again = movie_text(m);
        movie back;
        check(parse_movie(again, back, error) == 0, "a movie's own text is refused");
        check(movie_text(back) == again, "a movie's text does not read back the same");
    } else {
        fuzz::check_error_message(error);
    }
    std::vector<cheat> codes;
    std::vector<std::string> problems;
    parse_cheat_file(text, codes, problems);
    for (const std::string& p : problems) fuzz::check_error_message(p);
    for (const cheat& c : codes) check(c.address <= 0xFFFFFF && (c.byte || (c.address & 1) == 0), "a bad code taken");
    return 0;
}
