/*
 * Splits the text into lines and decodes each line that starts with ":" into its own zero-filled
 * 50-byte slot. Decoding stops at the first line that does not start with ":", but every later
 * line is still scanned so that a stray record after that point refuses the whole text. Trailing
 * carriage returns, spaces and tabs are trimmed before the digits are counted.
 */
#include "upgrade/hexrecords.h"

namespace kel {

namespace {

// Returns 0 to 15 for a digit of either case and -1 for anything else, which the decoder turns
// into a refusal.
int hexValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Only trimmed from the end of a line; "\n" is absent because lines are already split on it.
bool isLineSpace(uint8_t c)
{
    return c == '\r' || c == ' ' || c == '\t';
}

} // namespace

bool scanRecords(const uint8_t* text, size_t size, std::vector<RecordSlot>& out, std::string& error)
{
    out.clear();
    error.clear();
    size_t pos = 0;
    int lineNumber = 0;
    while (pos < size) {
        size_t eol = pos;
        while (eol < size && text[eol] != '\n')
            ++eol;
        ++lineNumber;
        size_t end = eol;
        // Trimming keeps a CRLF line such as ":0102\r" at four digits instead of five.
        while (end > pos && isLineSpace(text[end - 1]))
            --end;
        // Past the "\n", or at size for a last line that has no newline.
        const size_t next = eol < size ? eol + 1 : size;

        // An empty line or one starting with a space also lands here, so a blank line between
        // records ends the reading and the record after it is refused.
        if (text[pos] != ':') {
            // The end of the records. Whatever follows must not be records:
            // stopping here would silently flash a truncated image.
            int laterLine = lineNumber;
            for (size_t p = next; p < size;) {
                size_t e = p;
                while (e < size && text[e] != '\n')
                    ++e;
                ++laterLine;
                if (text[p] == ':') {
                    error = "record on line " + std::to_string(laterLine) + " after the end of the records on line " +
                            std::to_string(lineNumber);
                    return false;
                }
                p = e < size ? e + 1 : size;
            }
            return true;
        }

        // The ":" is excluded: ":00000001FF" has 10 digits, which makes 5 bytes.
        const size_t digits = end - pos - 1;
        if (digits % 2 != 0) {
            error = "odd number of digits in the record on line " + std::to_string(lineNumber);
            return false;
        }
        // A slot holds at most 100 digits; a 16-byte data record decodes to 21 bytes (42 digits).
        if (digits / 2 > static_cast<size_t>(kRecordSlotSize)) {
            error = "record on line " + std::to_string(lineNumber) + " is longer than " +
                    std::to_string(kRecordSlotSize) + " bytes";
            return false;
        }
        RecordSlot slot{};
        for (size_t i = 0; i < digits / 2; ++i) {
            const int high = hexValue(text[pos + 1 + 2 * i]);
            const int low = hexValue(text[pos + 2 + 2 * i]);
            if (high < 0 || low < 0) {
                error = "no hexadecimal digit in the record on line " + std::to_string(lineNumber);
                return false;
            }
            // Slot bytes past digits / 2 keep the zeros from slot{}.
            slot[i] = static_cast<uint8_t>(high << 4 | low);
        }
        out.push_back(slot);
        pos = next;
    }
    return true;
}

} // namespace kel
