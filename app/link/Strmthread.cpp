#include "Strmthread.h"

#include "Com232.h"
#include "Kstream.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace {

std::mutex gLostMutex;
std::function<void()> gLostHandler;
std::atomic<const LineScreen*> gScreen{nullptr};

void RequestLocalState()
{
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(gLostMutex);
        handler = gLostHandler;
    }
    if (handler) {
        handler();
    }
}

} // namespace

void SetLineScreen(const LineScreen* screen)
{
    gScreen.store(screen);
}

void SetLinkLostHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(gLostMutex);
    gLostHandler = std::move(handler);
}

void TThreadStream::SettleHeld(std::string& held, const char* next, bool handOn)
{
    std::string line = std::exchange(held, std::string());
    const LineScreen* screen = gScreen.load();
    if ((screen == nullptr || screen->settle(line.c_str(), next)) && handOn) {
        Deliver(line);
    }
}

void TThreadStream::Deliver(std::string& line)
{
    if (LineCallback callback = callback_.load()) {
        int length = static_cast<int>(line.size());
        callback(line.data(), &length);
    }
}

TThreadStream::TThreadStream(KStreamCom* owner) : owner_(owner)
{
    Start();
}

TThreadStream::~TThreadStream()
{
    SetStop();
    StopAndWait();
}

void TThreadStream::SetStop()
{
    Terminate();
    flagsChanged_.Set();
}

void TThreadStream::StartRecv()
{
    start_.store(true);
    flagsChanged_.Set();
}

bool TThreadStream::WaitRunning(int timeoutMs)
{
    if (state_.load() > 0) {
        return true;
    }
    running_.Wait(std::chrono::milliseconds(timeoutMs));
    return state_.load() > 0;
}

void TThreadStream::Execute()
{
    state_.store(1);
    running_.Set();

    // Before the start the flags are looked at every 100 ms at the latest; a change of
    // either wakes the wait at once.
    while (!Terminated()) {
        flagsChanged_.Wait(std::chrono::milliseconds(100));
        if (start_.load()) {
            break;
        }
    }

    bool lost = false;
    // A line that may be owed or the answer, and when its hold ends.
    std::string held;
    std::chrono::steady_clock::time_point heldUntil;
    while (!Terminated()) {
        try {
            // While a line is held, the wait for the next one ends with the hold, on every link.
            int left = -1;
            if (!held.empty()) {
                left = static_cast<int>(
                    std::chrono::ceil<std::chrono::milliseconds>(heldUntil - std::chrono::steady_clock::now()).count());
                if (left <= 0) {
                    SettleHeld(held, nullptr, true);
                    continue;
                }
            }
            std::string line;
            try {
                line = left < 0 ? owner_->ReadLine() : owner_->ReadLineWithin(left);
            } catch (...) {
                // A failed read leaves a link that can no longer receive: end, and have the
                // window go local as for a lost link (no notice: nothing reported the loss).
                lost = true;
                Terminate();
                break;
            }
            if (line == kLinkDisconnected) {
                lost = true;
                Terminate();
                break;
            }
            if (line.empty()) {
                continue;
            }
            if (!held.empty()) {
                // It came within the hold. An instrument answers in order: this is the later one.
                SettleHeld(held, line.c_str(), true);
            }
            // Lines are screened one by one, before the receive FIFO can join them.
            const LineScreen* screen = gScreen.load();
            switch (screen != nullptr ? screen->screen(line.c_str()) : LineVerdict::Take) {
            case LineVerdict::Take:
                Deliver(line);
                break;
            case LineVerdict::Hold:
                held = line;
                heldUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeldLineMs);
                break;
            case LineVerdict::Drop:
                break;
            }
        } catch (...) {
            // Whatever a callback raised: the reader goes on.
        }
    }
    if (!held.empty()) {
        // The link closes within the hold: what the line tells is settled now, as for a hold
        // that nothing followed, but nothing takes the line any more.
        try {
            SettleHeld(held, nullptr, false);
        } catch (...) {
            // As above: whatever the screen raised.
        }
    }

    state_.store(2);
    if (lost) {
        linkLost_.store(true);
        RequestLocalState();
    }
}
