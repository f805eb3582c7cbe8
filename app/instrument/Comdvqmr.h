#pragma once
// The instrument's SCPI vocabulary: every command text the program sends, the one pending
// command state (which command the next reply answers), the parsing of each reply into the
// device's fields, and the hand-over of every reply, with the state it answers, to the
// current command module. It also holds the 500 ms send gate of the level, loss and frequency
// commands and the busy rules that the windows and the error poll consult.
//
// What the device awaits has one owner here: the query that went out last, whether its reply
// is awaited (by its command state, as a settings step's, or set aside for a window that has
// gone) and when its time-out is due, and the replies that the instrument still owes on this
// port for queries that were given up. An instrument answers in order, so a reply owed comes
// before the answer to any later query; each received line is screened before it is handed
// on, and one that can only be owed is dropped, so that no later command takes it. One that may
// be either is held: when another answer follows it at once, it was the owed one.
//
// Senders, gate, busy rules and accessors run on the GUI thread; OnReceive runs on the
// communication thread, ScreenLine on the link's reader thread. The command state is one atomic
// value written by both; the rest of what is awaited is guarded by one lock. The parsed fields
// are written on the communication thread before the reply is handed on; numbers are atomics
// and texts are copied out under a lock, so reading them early is merely stale.

#include "app/link/Comdev.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class KComModule;

// Command states: the command whose reply the device awaits. The name is also the tag under
// which the command module logs the reply.
enum QmrCommandState : int {
    csIDLE = 0,
    csGETSTR = 3,
    csKLOC = 4,
    csMODEQ = 5,
    csIDNQ = 6,
    csPPQ = 7,
    csILQ = 8,
    csERRQ = 9,
    csKLOCQ = 10,
    csREM = 11,
    csLOCL = 12,
    csMODEIL = 13,
    csMODEPP = 14,
    csDBRANGE = 16,
    csSETESE = 17,
    csSETPP = 18,
    csSETDB = 19,
    csREADERR = 20,
    csREADSTB = 21,
    csREADESR = 22,
};

// The state's name ("csMODEQ"); an empty text for a number outside the table.
const char* CommandStateName(int state);

class KComDeviceQmr : public KComDevice {
public:
    static constexpr int kSerialSize = 20;    // 19 characters and a zero byte
    static constexpr int kLastErrorSize = 30; // 29 characters and a zero byte
    static constexpr int kGateMs = 500;
    static constexpr int kBusyWindowMs = 1000;
    static constexpr int kEventStatusMask = 68;

    // Registers itself as the receiver of received text.
    explicit KComDeviceQmr(KComModule* comModule);
    // Unregisters itself.
    ~KComDeviceQmr() override;

    // Communication thread: parses the reply by the pending state and hands it to the current
    // command module (`KModule::OnReceive` with state, count and text).
    void OnReceive(char* text, int* count) override;
    // Reader thread, for every received line: dropped when it is a reply owed for a query given
    // up, or, over USB until the first answer after the open, one of another answer's form than
    // the one awaited (owed to a program that has ended). A line that can only be the answer
    // awaited now is taken; one that may be either is held.
    LineVerdict ScreenLine(const char* line) override;
    // Reader thread, for a held line: when the line that came right after it may answer what is
    // awaited, the held one was owed (dropped); else it is the answer, and the instrument forgot
    // what it owed.
    bool SettleHeldLine(const char* held, const char* next) override;
    // Free text, sent only while idle, as a command without reply; always false.
    bool SendString(const char* text) override;

    // Queries and commands that await a reply: true when the text went to the link; the state
    // stays pending then, and returns to idle when the send failed.
    bool SendKeyLock(bool on);
    bool QueryMode();
    bool QueryIdn();
    bool QueryIL();
    bool QueryLevel();
    bool QueryKeyLock();
    bool QueryError();
    bool SendRemote();
    // `awaitAnswer` false: the reply still awaited is given up and none is awaited for this one;
    // both are owed.
    bool SendLocal(bool awaitAnswer = true);
    bool SendModeIL();
    bool SendModePP();
    // The loss range for the device's frequency, joined with an error-queue read.
    bool QueryRange();
    bool SetEventStatusEnable(uint8_t mask);
    bool ReadError();
    bool ReadStatusByte();
    bool ReadEventStatus();

    // Gated commands without reply: refused (false, nothing sent) within 500 ms of the last.
    bool SetLevel(int16_t tenths);
    bool SetIL(int16_t tenths, int16_t frequency);
    // Keeps the frequency, then asks for its loss range.
    bool SetFrequency(int16_t hundredths);

    // Waits up to 20 x 100 ms while busy, then gives up what is still awaited and sends
    // ":SYST:LOC" as a command: no reply is awaited and no reply time-out armed for it (one that
    // comes anyway is owed). The remote flag is clear once it went out.
    bool ForceLocal();

    // The link, opened and closed with what is owed on it: a USB port keeps what the instrument
    // owed when it was last closed (the instrument sends it after the next open), any other link
    // owes nothing new; the close gives up what is still awaited.
    bool OpenLink();
    void CloseLink();
    // The instrument was unplugged: it owes nothing any more.
    void ForgetOwed();
    // A reply is owed on this port.
    bool Owes() const;
    // What is owed, oldest first: each query's text, followed by " (maybe)" where its answer
    // may already have been taken.
    std::vector<std::string> OwedQueries() const;
    // Over USB, waits up to `ms` while owed replies still come in (they are dropped as they come).
    void AwaitOwed(int ms) const;

    // A query of the settings module, whose reply no command state awaits (the module hears it
    // as raw-text listener); true when it went out.
    bool SendListened(const char* text);
    // The window switch: the reply that the closing window still awaits (a command's, or a
    // listened query's) is set aside and the state returns to idle. Until that one reply has
    // come (and is dropped), the link has closed or the reply time-out has given it up, the
    // device is busy, so that no command goes out whose answer could be taken for it. Its
    // time-out is due `timeoutMs` after its query went out.
    void SetAsideAwaitedReply(int timeoutMs);
    // Milliseconds until the set-aside reply's time-out is due (0 when past); -1 when none is
    // set aside.
    int SetAsideTimeLeftMs() const;
    // A reply is awaited: a query's that is pending, a listened query's, or one set aside.
    bool AwaitsReply() const;
    // The reply time-out, a close or going local gives up what is awaited: the state is idle,
    // nothing is set aside, and a reply still to come is owed.
    void GiveUpAwaitedReply();

    // The 500 ms gate: true (and the stamp moves) when a gated command may go out now.
    bool CanSendNow();
    // Free text, or the next window's first command, may go: no command state pending (but a
    // level or loss command's) and no reply awaited.
    bool IsIdle() const;
    bool IsBusy() const;
    // As IsBusy, but the status-byte poll does not count.
    bool IsBusyExceptStatus() const;

    // The pending state; the status poll's stays csREADSTB after its reply, until the command
    // module clears it or sends the poll's next command.
    int GetCommandState() const { return state_.load() & ~kAnswered; }
    void SetCommandState(int state);
    // Back to idle only when `state` is still the pending one (answered or not).
    bool ClearCommandState(int state);
    // Communication thread, right after OnReceive: the device claimed the reply (it came while
    // a command state was pending, or it was set aside), so it belongs to no raw-text listener.
    bool LastReplyClaimed() const { return lastReplyClaimed_.load(); }

    void SetRemote() { remote_.store(true); }
    void ClearRemote() { remote_.store(false); }
    bool IsRemote() const { return remote_.load(); }
    void SetKeyLockFlag(bool on) { keyLock_.store(on); }
    bool GetKeyLockFlag() const { return keyLock_.load(); }
    // Saturated to 16 bits.
    void SetRange(int max, int min);
    void GetRange(int16_t& max, int16_t& min) const;

    // Values parsed from replies.
    std::string GetSerial() const;
    std::string GetLastErrorText() const;
    int16_t GetLevel() const { return level_.load(); }
    int16_t GetFrequency() const { return frequency_.load(); }
    int16_t GetLoss() const { return loss_.load(); }
    bool GetReportedKeyLock() const { return reportedKeyLock_.load(); }

    // Interface of the live settings := USB (0) or LAN (1).
    void SetPortType(bool usb);
    // The COM number of the index-th USB device with the instrument's vendor id and this
    // product id; negative when there is none.
    int FindUsbComPort(uint16_t productId, int index);

    // A reply's leading integer (0 for no number), saturated.
    static int ParseInt(const char* text);
    // Whether `line` has the form of the instrument's answer to `query` (a mode answer is "I" or
    // "P", an identity has four fields, ...); any line may answer a query of unknown form.
    static bool CanAnswer(const std::string& query, const char* line);
    // Whether `line` has the form of an answer to one of the program's queries of known form.
    static bool HasAnswerForm(const char* line);

    // The command texts (without terminator).
    static std::string LevelText(int16_t tenths);
    static std::string ILText(int16_t tenths, int16_t frequency);
    static std::string RangeText(int16_t frequency);
    static std::string EventStatusEnableText(uint8_t mask);
    static const char* KeyLockText(bool on);

private:
    // Marks the status poll's state once its reply has been handed on. The state stays
    // pending, so the device is busy until the command module has chosen what follows the
    // poll, but a state is answered once: a later reply answers no command.
    static constexpr int kAnswered = 0x10000;

    // A query whose reply the instrument still owes: surely (it was given up), or maybe (its
    // answer may still come after a line taken for it).
    struct Owed {
        std::string query;
        uint64_t id = 0;
        bool maybe = false;
    };

    // What is awaited, beyond the command state, and what is owed: the query that went out
    // last, and the replies that the instrument still owes for queries given up.
    struct Awaited {
        std::string query;
        int64_t sentAtMs = 0;     // steady clock
        uint64_t number = 0;      // counts the queries sent
        uint64_t screened = 0;    // the query whose answer has passed the screen
        bool listened = false;    // a settings step's query awaits its reply
        int64_t setAsideDue = -1; // set aside: when its time-out is due; -1 none
        std::deque<Owed> owed;    // queries whose replies are owed, oldest first
        uint64_t owedIds = 0;     // counts the entries made
        int owedCom = 0;          // the USB port they are owed on; 0: a LAN link, or none
        int linkCom = 0;          // the USB port of the open link; 0: a LAN link, or none
        bool firstAnswer = false; // a USB port opened and no answer taken since
    };

    // A query whose reply is awaited: `mark`(true) before it goes out (the reply may come
    // before the send has returned), `mark`(false) when it could not go out; both with the
    // lock held.
    template <class Mark>
    bool SendAwaited(const char* text, Mark mark);
    bool SendQuery(int state, const char* text);
    // A command that the instrument may answer although nothing awaits it: owed from the moment
    // it goes out.
    bool SendOwing(const char* text);
    bool SendGated(int state, const std::string& text);
    void ParseReply(int state, const char* text);
    void ParseIdn(const char* text);
    // With awaitMutex_ held.
    bool CommandAwaitedLocked() const;
    bool AwaitsReplyLocked() const;
    void GiveUpLocked();
    void OweLocked(const std::string& query, bool maybe = false);
    // The answer awaited now, unless a line already taken answers it.
    bool AnswerAwaitedLocked() const;
    // The first owed reply that `line` may be, or the end.
    std::deque<Owed>::iterator OwedAsLocked(const char* line);
    // A line is taken for the answer awaited now.
    void TakeAnswerLocked();
    // A line that was owed has come: it ends its entry.
    void DropOwedLocked(std::deque<Owed>::iterator owed);

    std::atomic<int> state_{csIDLE};
    std::atomic<bool> lastReplyClaimed_{false}; // communication thread
    mutable std::mutex awaitMutex_;
    Awaited awaited_;
    std::atomic<bool> remote_{false};
    std::atomic<bool> keyLock_{false};
    std::atomic<int16_t> level_{0};
    std::atomic<int16_t> frequency_{-1}; // none known yet
    std::atomic<int16_t> loss_{0};
    std::atomic<int16_t> rangeMax_{700};
    std::atomic<int16_t> rangeMin_{0};
    std::atomic<bool> reportedKeyLock_{false};

    mutable std::mutex textMutex_; // the serial number and the last error text
    char serial_[kSerialSize] = "-";
    char lastError_[kLastErrorSize] = "";
};

// Milliseconds since the process started, on a steady clock: the send gate's clock.
int64_t QmrClockMs();

// Test hook: replaces the send gate's clock (none restores the steady clock) and forgets the
// stamp of the last gated command.
void SetQmrClockForTest(int64_t (*clock)());

// The step engine's fixed pauses (after remote mode is reached, before a loss is sent again):
// the GUI thread sleeps, answering nothing meanwhile.
void QmrPause(int ms);

// Test hook: replaces the sleep of those pauses (none restores it), for a test whose gate clock
// passes the time instead.
void SetQmrPauseForTest(void (*pause)(int ms));
