// The line buffer fed without a device, the settings-text reader, and the close's end of the
// output with a driver that reports its queue as told (a pseudo-terminal has none).

#include "bramble/Scom.h"
#include "platform/CommSettings.h"
#include "platform/SerialPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>

using bramble::LineBuffer;
using qmr::platform::CommSettings;
using qmr::platform::ParseCommSettings;

namespace {

// Reads that hand out scripted chunks, at most the room offered; counts the calls.
struct ScriptedReads {
    // Each read copies from the front chunk only, so one scripted chunk never merges with the next
    // within a single read, and the order of chunks is the order in which the line buffer sees
    // bytes.
    std::deque<std::string> chunks;
    int calls = 0;

    int operator()(char* dst, int room)
    {
        // Every call is counted, the empty ones too, so a test can tell a line served from the
        // buffer (no call) from a receive that had to read.
        ++calls;
        if (chunks.empty()) {
            return 0; // a read that timed out with nothing
        }
        std::string& c = chunks.front();
        // The copy is the smaller of the room offered and what is left of the chunk: with room 4
        // and a 10-byte chunk, 4 bytes go and 6 stay for the next call.
        int n = std::min(room, static_cast<int>(c.size()));
        std::memcpy(dst, c.data(), static_cast<size_t>(n));
        c.erase(0, static_cast<size_t>(n));
        // A chunk is popped only once used up, so the next call goes on inside the same chunk.
        if (c.empty()) {
            chunks.pop_front();
        }
        return n;
    }
};

std::string Receive(LineBuffer& lb, ScriptedReads& reads, const char* term = "\n", int max = 128)
{
    char buf[256];
    int r = lb.ReceiveLine(term, buf, max, [&](char* d, int room) { return reads(d, room); });
    return r < 0 ? "<none>" : std::string(buf, static_cast<size_t>(r));
}

TEST(LineBuffer, ABufferedLineIsHandedOutWithoutReading)
{
    LineBuffer lb;
    // The one chunk arrives whole on the first read, so "B" is already buffered when "A" is handed
    // out.
    ScriptedReads reads{{"A\nB\nC"}};
    EXPECT_EQ(Receive(lb, reads), "A");
    EXPECT_EQ(reads.calls, 1);
    EXPECT_EQ(Receive(lb, reads), "B");
    EXPECT_EQ(reads.calls, 1);
    EXPECT_EQ(Receive(lb, reads), "<none>"); // "C" is incomplete; the read brought nothing
    EXPECT_EQ(reads.calls, 2);
    EXPECT_EQ(lb.Count(), 1);
    EXPECT_STREQ(lb.Text(), "C");
}

TEST(LineBuffer, AFailedReadKeepsWhatIsBuffered)
{
    LineBuffer lb;
    ScriptedReads reads{{"PART"}};
    EXPECT_EQ(Receive(lb, reads), "<none>");
    char buf[8];
    // The read that fails returns -1 and the receive passes that on, while "PART" from the earlier
    // read stays buffered.
    EXPECT_EQ(lb.ReceiveLine("\n", buf, 7, [](char*, int) { return -1; }), -1);
    EXPECT_STREQ(lb.Text(), "PART");
}

TEST(LineBuffer, AFullBufferIsDroppedBeforeTheNextReadWithTheRestOfItsLine)
{
    LineBuffer lb;
    ScriptedReads reads{{std::string(255, 'z'), "OK\n", "NEXT\n"}};
    // 255 bytes with no terminator leave the buffer holding all of them after one receive, which
    // the Count check below confirms.
    EXPECT_EQ(Receive(lb, reads), "<none>");
    EXPECT_EQ(lb.Count(), 255);
    EXPECT_EQ(Receive(lb, reads), "<none>"); // "OK" ends the dropped line
    EXPECT_EQ(lb.Count(), 0);
    EXPECT_EQ(Receive(lb, reads), "NEXT");
}

// kept is what DropUnterminated leaves of a full buffer: at most a trailing part that could still
// grow into the terminator.
struct DropCase {
    const char* term;
    std::string tail; // the last bytes of a full buffer
    std::string kept;
};

void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << "term of " << std::strlen(c.term) << ", tail of " << c.tail.size();
}

class LineBufferDrop : public ::testing::TestWithParam<DropCase> {};

TEST_P(LineBufferDrop, KeepsOnlyABeginningOfTheTerminator)
{
    const DropCase& c = GetParam();
    LineBuffer lb;
    // The 'q' filler tops the tail up to 255 bytes, so the tail is always the last bytes of a full
    // buffer.
    ScriptedReads reads{{std::string(255 - c.tail.size(), 'q') + c.tail}};
    EXPECT_EQ(Receive(lb, reads, c.term), "<none>");
    lb.DropUnterminated(c.term);
    EXPECT_EQ(std::string(lb.Text(), static_cast<size_t>(lb.Count())), c.kept);
}

// "\r" survives for "\r\n" and "a" survives for "ab" because each can begin its terminator; "\r"
// is no beginning of "\n", and an empty terminator keeps nothing.
INSTANTIATE_TEST_SUITE_P(Table, LineBufferDrop,
                         ::testing::Values(DropCase{"\r\n", "\r", "\r"}, DropCase{"\r\n", "x", ""},
                                           DropCase{"\n", "\r", ""}, DropCase{"", "abc", ""},
                                           DropCase{"ab", "a", "a"}));

TEST(LineBuffer, EmptyTerminatorEndsNoLine)
{
    LineBuffer lb;
    ScriptedReads reads{{"abc"}};
    EXPECT_EQ(Receive(lb, reads, ""), "<none>");
    EXPECT_FALSE(lb.HasLine(""));
}

TEST(LineBuffer, PendingBytesCountTowardsALine)
{
    LineBuffer lb;
    ScriptedReads reads{{"AB\r"}};
    EXPECT_EQ(Receive(lb, reads, "\r\n"), "<none>");
    // The '\n' is written into free space without being counted, so HasLine sees it only when told
    // of one pending byte: "AB\r" plus that byte ends a line.
    lb.FreeSpace()[0] = '\n';
    EXPECT_FALSE(lb.HasLine("\r\n"));
    EXPECT_TRUE(lb.HasLine("\r\n", 1));
}

struct ParseCase {
    const char* text;
    bool ok;
    // Fields a row leaves out stay 0, matching value_or(0) on a setting the parse did not set.
    unsigned baud = 0; // 0: not set
    char parity = 0;
    int data = 0;
    // Stop bits are in tenths: "stop=1.5" gives 15, "stop=2" gives 20.
    int stop = 0;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class CommSettingsText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommSettingsText, IsReadAsTheDeviceControlTextIsRead)
{
    const ParseCase& c = GetParam();
    CommSettings s;
    ASSERT_EQ(ParseCommSettings(c.text, s), c.ok) << c.text;
    if (!c.ok) {
        return;
    }
    EXPECT_EQ(s.baud.value_or(0), c.baud) << c.text;
    EXPECT_EQ(s.parity.value_or(0), c.parity) << c.text;
    EXPECT_EQ(s.dataBits.value_or(0), c.data) << c.text;
    EXPECT_EQ(s.stopTenths.value_or(0), c.stop) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommSettingsText,
    ::testing::Values(ParseCase{"baud=19200 parity=N data=8 stop=1", true, 19200, 'N', 8, 10},
                      ParseCase{"BAUD=9600 PARITY=e DATA=7 STOP=2", true, 9600, 'E', 7, 20},
                      ParseCase{"  baud=96\tparity=o  ", true, 9600, 'O'}, ParseCase{"COM1: baud=115200", true, 115200},
                      ParseCase{"com12 data=5 stop=1.5", true, 0, 0, 5, 15},
                      ParseCase{"baud=19200 to=on xon=off odsr=off octs=on dtr=hs rts=tg idsr=off", true, 19200},
                      ParseCase{"96,n,8,1", true, 9600, 'N', 8, 10},
                      ParseCase{"COM2:19,e,7,2,x", true, 19200, 'E', 7, 20}, ParseCase{"1200", true, 1200},
                      ParseCase{"24, m", true, 2400, 'M'}, ParseCase{"96,,8", true, 9600, 0, 8}, ParseCase{"", false},
                      ParseCase{"   ", false}, ParseCase{"COM1:", false}, ParseCase{"COM1baud=9600", false},
                      ParseCase{"baud=", false}, ParseCase{"baud=0", false}, ParseCase{"baud=-9600", false},
                      ParseCase{"baud=99999999999", false}, ParseCase{"baud=19200x", false},
                      ParseCase{"baud = 19200", false}, ParseCase{"parity=X", false}, ParseCase{"data=9", false},
                      ParseCase{"data=4", false}, ParseCase{"stop=3", false}, ParseCase{"stop=1.0", false},
                      ParseCase{"xon=yes", false}, ParseCase{"dtr=tg", false}, ParseCase{"speed=19200", false},
                      ParseCase{"=8", false}, ParseCase{"96,n,8,1,q", false}, ParseCase{"96,n,8,1,x,1", false},
                      ParseCase{",n,8,1", false}, ParseCase{"96,n,8,1 parity", false}));

// The same settings object is reused across three parses to show that earlier results do not carry
// over.
TEST(CommSettingsText, RetryLettersOfTheShortForm)
{
    CommSettings s;
    ASSERT_TRUE(ParseCommSettings("96,n,8,1,p", s));
    EXPECT_EQ(s.outputCtsFlow, std::optional<bool>(true));
    EXPECT_EQ(s.rts, std::optional<char>('H'));
    ASSERT_TRUE(ParseCommSettings("96,n,8,1,x", s));
    EXPECT_EQ(s.xonXoff, std::optional<bool>(true));
    EXPECT_EQ(s.outputCtsFlow, std::optional<bool>(false));
    ASSERT_TRUE(ParseCommSettings("96,n,8,1", s));
    EXPECT_FALSE(s.xonXoff.has_value()); // a later parse starts afresh
}

// A device that takes nothing holds a close up for the drain's bound, no longer: what is left
// is discarded (a driver would wait 30 s for it). One that takes its bytes loses none. The
// bound is the operator's, not the constant's: a close never holds the window for half a
// second, and gives a slow device a fifth of one.
TEST(SerialClose, WaitsForTheOutputWithinItsBoundAndDiscardsTheRest)
{
    using Clock = std::chrono::steady_clock;
    // The elapsed time of a close is checked against both bounds only for the device that never
    // empties; the others are only held under the upper one.
    constexpr int kAtLeastMs = 200;
    constexpr int kAtMostMs = 500;
    // -1 is a device whose queue never empties; 0 empties at the first look; 3 empties at the
    // fourth.
    for (const int takenAfter : {-1, 0, 3}) {
        int looks = 0;
        int discards = 0;
        const auto start = Clock::now();
        const bool discarded = qmr::platform::SerialPort::FinishOutput(
            [&] { return takenAfter >= 0 && looks++ >= takenAfter ? 0 : 24; }, [&] { ++discards; });
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // Only the device that never took its bytes is reported as discarded, and with exactly one
        // discard call.
        EXPECT_EQ(discarded, takenAfter < 0) << takenAfter;
        EXPECT_EQ(discards, takenAfter < 0 ? 1 : 0) << takenAfter;
        EXPECT_LT(ms, kAtMostMs) << takenAfter;
        if (takenAfter < 0) {
            EXPECT_GE(ms, kAtLeastMs);
        }
    }
}

} // namespace
