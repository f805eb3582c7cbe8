#include "app/instrument/Comdvqmr.h"

#include "app/core/Applog.h"
#include "app/instrument/Scpinum.h"
#include "app/link/Commodul.h"
#include "bramble/Bramble.h"
#include "common/QmrUsbIds.h"
#include "wenport/Wenport.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <optional>
#include <thread>

namespace {

const std::chrono::steady_clock::time_point gProcessStart = std::chrono::steady_clock::now();

int64_t SteadyClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gProcessStart)
        .count();
}

std::atomic<int64_t (*)()> gClock{nullptr};
std::atomic<void (*)(int)> gPause{nullptr};

// The time of the last gated send, one for the process. "None yet" is a state of its own, not
// a reserved time: every time the clock can give is a real stamp, and 64-bit milliseconds
// compare without wrapping for as long as a bench program runs.
class GateStamp {
public:
    std::optional<int64_t> Get() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stamp_;
    }
    void Set(int64_t now)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stamp_ = now;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stamp_.reset();
    }

private:
    mutable std::mutex mutex_;
    std::optional<int64_t> stamp_;
};

GateStamp gGateStamp;

} // namespace

int64_t QmrClockMs()
{
    int64_t (*clock)() = gClock.load();
    return clock != nullptr ? clock() : SteadyClockMs();
}

void SetQmrClockForTest(int64_t (*clock)())
{
    gClock.store(clock);
    gGateStamp.Forget();
}

void QmrPause(int ms)
{
    void (*pause)(int) = gPause.load();
    if (pause != nullptr) {
        pause(ms);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void SetQmrPauseForTest(void (*pause)(int ms))
{
    gPause.store(pause);
}

KComDeviceQmr::KComDeviceQmr(KComModule* comModule) : KComDevice(comModule)
{
    KComModule::SetRecvDevice(this);
}

KComDeviceQmr::~KComDeviceQmr()
{
    // Before the derived part goes: a reply in delivery finishes first.
    if (KComModule::RecvDevice() == this) {
        KComModule::SetRecvDevice(nullptr);
    }
}

// ---- senders ----

template <class Mark>
bool KComDeviceQmr::SendAwaited(const char* text, Mark mark)
{
    // Marked before the send: the reply may arrive before Send has returned. The lock is not
    // held across the send, which may wait for a device that takes nothing.
    {
        std::lock_guard<std::mutex> lock(awaitMutex_);
        awaited_.query = text;
        awaited_.sentAtMs = SteadyClockMs();
        ++awaited_.number;
        mark(true);
    }
    if (Send(text, false) == 1) {
        return true;
    }
    std::lock_guard<std::mutex> lock(awaitMutex_);
    mark(false);
    return false;
}

bool KComDeviceQmr::SendQuery(int state, const char* text)
{
    return SendAwaited(text, [&](bool on) { state_.store(on ? state : csIDLE); });
}

bool KComDeviceQmr::SendOwing(const char* text)
{
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(awaitMutex_);
        OweLocked(text);
        id = awaited_.owedIds;
    }
    if (Send(text, true) == 1) {
        return true;
    }
    // Nothing is owed for a text that did not go out; the reader may have ended the entry
    // meanwhile (a line that it took for it, or one that ended what was owed).
    std::lock_guard<std::mutex> lock(awaitMutex_);
    std::erase_if(awaited_.owed, [id](const Owed& o) { return o.id == id; });
    return false;
}

bool KComDeviceQmr::SendKeyLock(bool on)
{
    return SendQuery(csKLOC, KeyLockText(on));
}

bool KComDeviceQmr::QueryMode()
{
    return SendQuery(csMODEQ, ":ISI:MODE?");
}

bool KComDeviceQmr::QueryIdn()
{
    return SendQuery(csIDNQ, "*IDN?");
}

bool KComDeviceQmr::QueryIL()
{
    return SendQuery(csILQ, ":ISI:IL?");
}

bool KComDeviceQmr::QueryLevel()
{
    return SendQuery(csPPQ, ":ISI:LEVE?");
}

bool KComDeviceQmr::QueryKeyLock()
{
    return SendQuery(csKLOCQ, ":SYST:KLOC?");
}

bool KComDeviceQmr::QueryError()
{
    return SendQuery(csERRQ, ":SYST:ERR?");
}

bool KComDeviceQmr::SendRemote()
{
    return SendQuery(csREM, ":SYST:REM;ERR?");
}

bool KComDeviceQmr::SendLocal(bool awaitAnswer)
{
    const char* const text = ":SYST:LOC;*OPC?";
    if (awaitAnswer) {
        return SendQuery(csLOCL, text);
    }
    GiveUpAwaitedReply();
    return SendOwing(text);
}

bool KComDeviceQmr::SendModeIL()
{
    return SendQuery(csMODEIL, ":ISI:MODE I;*OPC?");
}

bool KComDeviceQmr::SendModePP()
{
    return SendQuery(csMODEPP, ":ISI:MODE P;*OPC?");
}

bool KComDeviceQmr::QueryRange()
{
    return SendQuery(csDBRANGE, RangeText(frequency_.load()).c_str());
}

bool KComDeviceQmr::SetEventStatusEnable(uint8_t mask)
{
    return SendQuery(csSETESE, EventStatusEnableText(mask).c_str());
}

bool KComDeviceQmr::ReadError()
{
    return SendQuery(csREADERR, ":SYST:ERR?");
}

bool KComDeviceQmr::ReadStatusByte()
{
    return SendQuery(csREADSTB, "*STB?");
}

bool KComDeviceQmr::ReadEventStatus()
{
    return SendQuery(csREADESR, "*ESR?");
}

bool KComDeviceQmr::SendString(const char* text)
{
    if (!IsIdle()) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(awaitMutex_);
        awaited_.query = text != nullptr ? text : "";
        awaited_.sentAtMs = SteadyClockMs();
        ++awaited_.number;
        state_.store(csGETSTR);
    }
    if (Send(text != nullptr ? text : "", true) != 1) {
        ClearCommandState(csGETSTR);
    }
    // The reply, if one comes, arrives as csGETSTR.
    return false;
}

bool KComDeviceQmr::SendGated(int state, const std::string& text)
{
    state_.store(state);
    const bool sent = Send(text.c_str(), true) == 1;
    // No reply is awaited: the state is done as soon as the text is out (or not).
    ClearCommandState(state);
    return sent;
}

namespace {

// The gate counts from the moment a command has gone out, not from when the gate let it
// through: the log and memo lines written in between must not shorten the instrument's pause.
bool StampWhenSent(bool sent)
{
    if (sent) {
        gGateStamp.Set(QmrClockMs());
    }
    return sent;
}

} // namespace

bool KComDeviceQmr::SetLevel(int16_t tenths)
{
    if (!CanSendNow()) {
        return false;
    }
    const bool sent = StampWhenSent(SendGated(csSETPP, LevelText(tenths)));
    if (sent) {
        level_.store(tenths);
    }
    return sent;
}

bool KComDeviceQmr::SetIL(int16_t tenths, int16_t frequency)
{
    if (!CanSendNow()) {
        return false;
    }
    const bool sent = StampWhenSent(SendGated(csSETDB, ILText(tenths, frequency)));
    if (sent) {
        loss_.store(tenths);
    }
    return sent;
}

bool KComDeviceQmr::SetFrequency(int16_t hundredths)
{
    // A reply still awaited (one set aside at a window switch) comes before the range's: the
    // frequency waits for it, as every other command does.
    if (AwaitsReply() || !CanSendNow()) {
        return false;
    }
    frequency_.store(hundredths);
    return StampWhenSent(QueryRange());
}

bool KComDeviceQmr::ForceLocal()
{
    for (int pass = 0; pass < 20 && IsBusy(); ++pass) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        LogLine("wait", "ButtonDisConnect");
    }
    // Going local gives up the command still in flight, and no instrument need answer
    // ":SYST:LOC": were a reply awaited, it would keep the device busy and the reply time-out
    // would ask again and again. What comes anyway is owed, and dropped.
    GiveUpAwaitedReply();
    if (!SendOwing(":SYST:LOC")) {
        return false;
    }
    remote_.store(false);
    return true;
}

bool KComDeviceQmr::OpenLink()
{
    if (!Open(false)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(awaitMutex_);
    // What a USB instrument owed when its port was last closed comes now; another port, or a
    // new TCP connection, owes nothing.
    awaited_.linkCom = IsUsb() ? GetPortNo() : 0;
    if (awaited_.linkCom == 0 || awaited_.linkCom != awaited_.owedCom) {
        awaited_.owed.clear();
    }
    awaited_.screened = awaited_.number;
    // A USB instrument may also owe what a program that has since ended gave up: no record
    // knows it, but until the first answer a line of another answer's form is one of those.
    awaited_.firstAnswer = awaited_.linkCom != 0;
    return true;
}

void KComDeviceQmr::CloseLink()
{
    // Closed first: nothing is screened or delivered any more once what is awaited is given up.
    Close();
    std::lock_guard<std::mutex> delivery(KComModule::DeliveryLock());
    std::lock_guard<std::mutex> lock(awaitMutex_);
    GiveUpLocked();
    awaited_.owedCom = awaited_.linkCom;
    awaited_.linkCom = 0;
    if (awaited_.owedCom == 0) {
        awaited_.owed.clear(); // a TCP connection takes the replies of its queries with it
    }
}

void KComDeviceQmr::ForgetOwed()
{
    std::lock_guard<std::mutex> lock(awaitMutex_);
    awaited_.owed.clear();
}

bool KComDeviceQmr::Owes() const
{
    std::lock_guard<std::mutex> lock(awaitMutex_);
    return !awaited_.owed.empty();
}

std::vector<std::string> KComDeviceQmr::OwedQueries() const
{
    std::lock_guard<std::mutex> lock(awaitMutex_);
    std::vector<std::string> queries;
    for (const Owed& o : awaited_.owed) {
        queries.push_back(o.maybe ? o.query + " (maybe)" : o.query);
    }
    return queries;
}

void KComDeviceQmr::AwaitOwed(int ms) const
{
    if (!IsOpen() || !IsUsb()) {
        return;
    }
    for (int waited = 0; waited < ms && Owes(); waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool KComDeviceQmr::SendListened(const char* text)
{
    return SendAwaited(text, [&](bool on) { awaited_.listened = on; });
}

void KComDeviceQmr::SetAsideAwaitedReply(int timeoutMs)
{
    // Under the delivery lock, so that a reply in delivery has either reached the closing
    // window's module already or finds itself set aside.
    std::lock_guard<std::mutex> delivery(KComModule::DeliveryLock());
    std::lock_guard<std::mutex> lock(awaitMutex_);
    const bool awaited = AwaitsReplyLocked();
    state_.store(csIDLE);
    awaited_.listened = false;
    if (awaited && IsOpen()) {
        awaited_.setAsideDue = awaited_.sentAtMs + timeoutMs;
    }
}

int KComDeviceQmr::SetAsideTimeLeftMs() const
{
    std::lock_guard<std::mutex> lock(awaitMutex_);
    if (awaited_.setAsideDue < 0 || !IsOpen()) {
        return -1;
    }
    return static_cast<int>(std::clamp<int64_t>(awaited_.setAsideDue - SteadyClockMs(), 0, INT_MAX));
}

bool KComDeviceQmr::CommandAwaitedLocked() const
{
    const int state = state_.load();
    return state != csIDLE && state != csSETPP && state != csSETDB && (state & kAnswered) == 0;
}

bool KComDeviceQmr::AwaitsReplyLocked() const
{
    // A set-aside reply is not ended by its time alone: a reply later than that would answer
    // the next command. The reply time-out of the window that follows gives it up.
    return CommandAwaitedLocked() || awaited_.listened || (awaited_.setAsideDue >= 0 && IsOpen());
}

bool KComDeviceQmr::AwaitsReply() const
{
    std::lock_guard<std::mutex> lock(awaitMutex_);
    return AwaitsReplyLocked();
}

void KComDeviceQmr::OweLocked(const std::string& query, bool maybe)
{
    awaited_.owed.push_back({query, ++awaited_.owedIds, maybe});
}

void KComDeviceQmr::GiveUpLocked()
{
    // A reply that has passed the screen is on its way and finds nothing awaiting it; one that
    // has not is owed, also one set aside when the link has closed before it is given up.
    const bool awaited = CommandAwaitedLocked() || awaited_.listened || awaited_.setAsideDue >= 0;
    if (awaited && awaited_.screened != awaited_.number) {
        OweLocked(awaited_.query);
    }
    state_.store(csIDLE);
    awaited_.listened = false;
    awaited_.setAsideDue = -1;
}

void KComDeviceQmr::GiveUpAwaitedReply()
{
    // Under the delivery lock: a reply in delivery reaches its module first, or not at all.
    std::lock_guard<std::mutex> delivery(KComModule::DeliveryLock());
    std::lock_guard<std::mutex> lock(awaitMutex_);
    GiveUpLocked();
}

void KComDeviceQmr::SetCommandState(int state)
{
    std::lock_guard<std::mutex> lock(awaitMutex_);
    state_.store(state);
}

// ---- gate and busy rules ----

bool KComDeviceQmr::CanSendNow()
{
    const int64_t now = QmrClockMs();
    if (const std::optional<int64_t> stamp = gGateStamp.Get()) {
        const int64_t d = now - *stamp;
        if (d <= 0) {
            // The clock went back (or stood still): start the gate again from now.
            gGateStamp.Set(now);
            return false;
        }
        if (d <= kGateMs) {
            return false;
        }
    }
    gGateStamp.Set(now);
    return true;
}

bool KComDeviceQmr::IsIdle() const
{
    const int state = state_.load();
    return (state == csIDLE || state == csSETPP || state == csSETDB) && !AwaitsReply();
}

namespace {

bool WithinBusyWindow()
{
    const std::optional<int64_t> stamp = gGateStamp.Get();
    return stamp.has_value() && QmrClockMs() - *stamp < KComDeviceQmr::kBusyWindowMs;
}

} // namespace

bool KComDeviceQmr::IsBusy() const
{
    if (!IsOpen()) {
        return false;
    }
    return state_.load() != csIDLE || WithinBusyWindow() || SetAsideTimeLeftMs() >= 0;
}

bool KComDeviceQmr::IsBusyExceptStatus() const
{
    if (!IsOpen()) {
        return false;
    }
    const int state = GetCommandState();
    if (state == csREADSTB) {
        return false;
    }
    return state != csIDLE || WithinBusyWindow() || SetAsideTimeLeftMs() >= 0;
}

bool KComDeviceQmr::ClearCommandState(int state)
{
    std::lock_guard<std::mutex> lock(awaitMutex_);
    for (const int held : {state, state | kAnswered}) {
        int expected = held;
        if (state_.compare_exchange_strong(expected, csIDLE)) {
            return true;
        }
    }
    return false;
}

// ---- accessors ----

void KComDeviceQmr::SetRange(int max, int min)
{
    rangeMax_.store(scpinum::SaturateInt16(static_cast<long long>(max)));
    rangeMin_.store(scpinum::SaturateInt16(static_cast<long long>(min)));
}

void KComDeviceQmr::GetRange(int16_t& max, int16_t& min) const
{
    max = rangeMax_.load();
    min = rangeMin_.load();
}

std::string KComDeviceQmr::GetSerial() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return serial_;
}

std::string KComDeviceQmr::GetLastErrorText() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return lastError_;
}

void KComDeviceQmr::SetPortType(bool usb)
{
    GetSetting().Interface = usb ? kInterfaceUsb : kInterfaceLan;
}

int KComDeviceQmr::FindUsbComPort(uint16_t productId, int index)
{
    _SetVidPid(qmr::kQmrUsbVendorId, productId);
    char name[32] = {};
    return _GetUsbComName(index, name);
}
