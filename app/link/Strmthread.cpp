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
    // A line that may be owed or the answer, and when it came.
    std::string held;
    std::chrono::steady_clock::time_point heldAt;
    while (!Terminated()) {
        try {
            std::string line;
            try {
                line = owner_->ReadLine();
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
            const LineScreen* screen = gScreen.load();
            if (!held.empty()) {
                const bool soon = std::chrono::steady_clock::now() - heldAt <= std::chrono::milliseconds(kHeldLineMs);
                if (line.empty() && soon) {
                    continue;
                }
                // An instrument answers in order: a line that comes soon after is the later one.
                std::string first = std::exchange(held, std::string());
                if (screen == nullptr || screen->settle(first.c_str(), soon ? line.c_str() : nullptr)) {
                    Deliver(first);
                }
            }
            if (line.empty()) {
                continue;
            }
            // Lines are screened one by one, before the receive FIFO can join them.
            switch (screen != nullptr ? screen->screen(line.c_str()) : LineVerdict::Take) {
            case LineVerdict::Take:
                Deliver(line);
                break;
            case LineVerdict::Hold:
                held = line;
                heldAt = std::chrono::steady_clock::now();
                break;
            case LineVerdict::Drop:
                break;
            }
        } catch (...) {
            // Whatever a callback raised: the reader goes on.
        }
    }

    state_.store(2);
    if (lost) {
        linkLost_.store(true);
        RequestLocalState();
    }
}
