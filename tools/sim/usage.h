#pragma once
// kt9-sim's help is printed from tables so that every group shares one
// description column, whichever file owns the options.

#include <cstdio>

namespace kt9sim {

struct HelpLine {
    const char* option; // "--drop F"; empty for a line that continues the text
    const char* text;   // may hold '\n' for further lines of the same option
};

struct HelpGroup {
    const char* heading;
    const HelpLine* lines;
    int count;
};

/// Prints the groups with their descriptions at one column, wide enough for
/// the longest option of all of them.
void printHelp(std::FILE* to, const HelpGroup* groups, int count);

} // namespace kt9sim
