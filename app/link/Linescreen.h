#pragma once
// The screen of received lines, asked on a link's reader thread before a line is handed on.

// What the reader does with a line: hands it on, drops it (a reply owed from before, told apart
// from the answer awaited now), or holds it until the next line, or a short while without one,
// tells which of the two it was.
enum class LineVerdict { Take, Drop, Hold };

// Asked on the reader thread for every line before it is handed on: `screen` for each line;
// `settle` for a held line, with the line that came within the hold (none: nothing came, or the
// link closed first), true hands it on. None: every line goes on.
struct LineScreen {
    LineVerdict (*screen)(const char* line);
    bool (*settle)(const char* held, const char* next);
};
void SetLineScreen(const LineScreen* screen);

// How long a held line waits for the next, on every link: an instrument sends what it owed and
// the answer within a few milliseconds of each other.
constexpr int kHeldLineMs = 200;
