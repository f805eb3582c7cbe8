// The device's side of a reply: which line is a reply owed from before, what it takes from the
// reply for itself, and how it hands the reply on to the command module that asked for it.
#include "app/instrument/Comdvqmr.h"

#include "app/core/Applog.h"
#include "app/core/Kmodule.h"
#include "app/instrument/Scpinum.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

void CopyBounded(char* field, std::size_t size, const char* text, std::size_t length)
{
    const std::size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(field, text, n);
    field[n] = '\0';
}

} // namespace

bool KComDeviceQmr::AnswerAwaitedLocked() const
{
    return AwaitsReplyLocked() && awaited_.screened != awaited_.number;
}

std::deque<KComDeviceQmr::Owed>::iterator KComDeviceQmr::OwedAsLocked(const char* line)
{
    return std::find_if(awaited_.owed.begin(), awaited_.owed.end(),
                        [&](const Owed& o) { return CanAnswer(o.query, line); });
}

void KComDeviceQmr::DropOwedLocked(std::deque<Owed>::iterator owed)
{
    // The ones before it were forgotten by the instrument, which answers in order; but before
    // the first answer after a USB open, replies owed to a program that has ended may come
    // among them: there a line ends only its own entry.
    awaited_.owed.erase(awaited_.firstAnswer ? owed : awaited_.owed.begin(), owed + 1);
}

void KComDeviceQmr::TakeAnswerLocked()
{
    awaited_.screened = awaited_.number;
    awaited_.firstAnswer = false;
}

LineVerdict KComDeviceQmr::ScreenLine(const char* line)
{
    const char* const text = line != nullptr ? line : "";
    std::lock_guard<std::mutex> lock(awaitMutex_);
    const bool awaited = AnswerAwaitedLocked();
    const bool answers = awaited && CanAnswer(awaited_.query, text);
    const auto owed = OwedAsLocked(text);
    if (owed != awaited_.owed.end() && !answers) {
        // Owed: dropped, so that neither a later command nor the receive FIFO's next take gets it.
        DropOwedLocked(owed);
        LogLine("OwedReply", text);
        return LineVerdict::Drop;
    }
    if (awaited_.firstAnswer && !answers && HasAnswerForm(text)) {
        // The answer to a query that this program never sent on this port.
        LogLine("OwedReply", text);
        return LineVerdict::Drop;
    }
    if (owed != awaited_.owed.end()) {
        // Owed or the answer: an answer right behind it would tell.
        return LineVerdict::Hold;
    }
    if (awaited) {
        TakeAnswerLocked();
        if (answers) {
            // The answer came before what was owed: the instrument owes nothing any more.
            awaited_.owed.clear();
        }
    }
    return LineVerdict::Take;
}

bool KComDeviceQmr::SettleHeldLine(const char* held, const char* next)
{
    const char* const text = held != nullptr ? held : "";
    std::lock_guard<std::mutex> lock(awaitMutex_);
    const bool awaited = AnswerAwaitedLocked();
    const bool answers = awaited && CanAnswer(awaited_.query, text);
    const auto owed = OwedAsLocked(text);
    if (owed != awaited_.owed.end()) {
        // An instrument answers in order: what follows at once is the answer, or a reply owed
        // after this one; either way this one was owed. Before the first answer after a USB open
        // that is any line of an answer's form, for lines owed to a program that has ended may
        // have ended this program's entries. So it is also when what it may answer is no longer
        // awaited.
        const bool followed =
            next != nullptr &&
            ((awaited && CanAnswer(awaited_.query, next)) || (awaited_.firstAnswer && HasAnswerForm(next)) ||
             std::any_of(owed + 1, awaited_.owed.end(), [&](const Owed& o) { return CanAnswer(o.query, next); }));
        if (followed || !answers) {
            DropOwedLocked(owed);
            LogLine("OwedReply", text);
            return false;
        }
    }
    if (answers) {
        // Nothing followed that could answer: the instrument forgot what it owed, up to this
        // one, or answers slowly. Should it have been the owed one, the answer comes later: it
        // is owed now, but only once, for the instrument evidently keeps no reply back.
        const bool surely = owed != awaited_.owed.end() && !owed->maybe;
        if (owed != awaited_.owed.end()) {
            awaited_.owed.erase(awaited_.owed.begin(), owed + 1);
        }
        TakeAnswerLocked();
        if (surely && next == nullptr) {
            OweLocked(awaited_.query, true);
        }
    }
    return true;
}

void KComDeviceQmr::ParseIdn(const char* text)
{
    // "maker,model,serial,version": the serial number is the third field.
    const char* first = std::strchr(text, ',');
    const char* second = first != nullptr ? std::strchr(first + 1, ',') : nullptr;
    const char* third = second != nullptr ? std::strchr(second + 1, ',') : nullptr;
    std::lock_guard<std::mutex> lock(textMutex_);
    if (third == nullptr) {
        std::strcpy(serial_, "-");
        return;
    }
    CopyBounded(serial_, sizeof serial_, second + 1, static_cast<std::size_t>(third - second - 1));
}

void KComDeviceQmr::ParseReply(int state, const char* text)
{
    switch (state) {
    case csIDNQ:
        ParseIdn(text);
        break;
    case csPPQ:
        level_.store(scpinum::SaturateInt16(scpinum::ParseLeadingDecimal(text) * 10.0 + 0.5));
        break;
    case csILQ: {
        loss_.store(scpinum::SaturateInt16(static_cast<long long>(ParseInt(text))));
        if (const char* comma = std::strchr(text, ',')) {
            frequency_.store(scpinum::SaturateInt16(static_cast<long long>(ParseInt(comma + 1))));
        }
        break;
    }
    case csERRQ: {
        std::lock_guard<std::mutex> lock(textMutex_);
        CopyBounded(lastError_, sizeof lastError_, text, std::strlen(text));
        break;
    }
    case csKLOCQ:
        if (std::strcmp(text, "ON") == 0) {
            reportedKeyLock_.store(true);
        } else if (std::strcmp(text, "OFF") == 0) {
            reportedKeyLock_.store(false);
        }
        break;
    default:
        break;
    }
}

void KComDeviceQmr::OnReceive(char* text, int* count)
{
    {
        std::lock_guard<std::mutex> lock(awaitMutex_);
        // Every reply ends the wait of a listened query: one reply answers one query.
        awaited_.listened = false;
        if (awaited_.setAsideDue >= 0) {
            // The answer to a window that has gone: it belongs to no command and to no listener.
            awaited_.setAsideDue = -1;
            lastReplyClaimed_.store(true);
            return;
        }
    }
    const int state = state_.load();
    lastReplyClaimed_.store(state != csIDLE);
    if ((state & kAnswered) != 0) {
        // The status poll's reply is in and its module has not yet chosen what follows: this
        // one answers nothing that was sent, and the poll stays pending.
        return;
    }
    if (state == csIDLE || CommandStateName(state)[0] == '\0') {
        // Nothing awaits this reply.
        ClearCommandState(state);
        return;
    }
    const char* reply = text != nullptr ? text : "";
    ParseReply(state, reply);

    // Flags and state are settled before the module sees the reply: the module may send its
    // next command at once, whose state must not be wiped afterwards. The status-byte poll's
    // state stays pending, answered; its module clears it or sends the poll's next command.
    if (state == csKLOCQ || state == csREM) {
        remote_.store(true);
    } else if (state == csLOCL) {
        remote_.store(false);
    }
    int expected = state;
    state_.compare_exchange_strong(expected, state == csREADSTB ? state | kAnswered : csIDLE);

    if (KModule* module = GetModule()) {
        module->OnReceive(state, count != nullptr ? *count : 0, reply);
    }
}
