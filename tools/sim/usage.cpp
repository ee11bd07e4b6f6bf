/*
 * Prints help tables in two passes: it finds the widest option in all groups, then prints every
 * line padded to that width and splits the text at each newline.
 */
#include "usage.h"

#include <algorithm>
#include <cstring>

namespace kt9sim {

void printHelp(std::FILE* to, const HelpGroup* groups, int count)
{
    int width = 0;
    for (int g = 0; g < count; ++g)
        for (int i = 0; i < groups[g].count; ++i)
            width = std::max(width, static_cast<int>(std::strlen(groups[g].lines[i].option)));
    for (int g = 0; g < count; ++g) {
        std::fprintf(to, "\n%s\n", groups[g].heading);
        for (int i = 0; i < groups[g].count; ++i) {
            const HelpLine& line = groups[g].lines[i];
            const char* text = line.text;
            const char* option = line.option;
            for (;;) {
                const char* end = std::strchr(text, '\n');
                const int length = end ? static_cast<int>(end - text) : static_cast<int>(std::strlen(text));
                // %.*s prints only up to the newline; for example, with width 10, "--drop F" gets
                // two spaces of padding.
                std::fprintf(to, "  %-*s  %.*s\n", width, option, length, text);
                if (!end)
                    break;
                text = end + 1;
                // Continuation lines pad an empty option, which keeps their text in the same
                // column.
                option = "";
            }
        }
    }
}

} // namespace kt9sim
