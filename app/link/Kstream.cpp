/*
 * Implements the process's receive FIFO, with every access under one mutex, and KStreamCom, the
 * stream that links a transport to it. The constructor opens the stream: it creates the FIFO,
 * starts the reader thread, waits for it to run, and only then makes the FIFO put that thread's
 * line callback. The reader pulls lines through ReadLine or ReadLineWithin, which read the
 * transport up to the terminator and log each line. The communication thread takes bytes with
 * Read, and Write sends on the transport. Close stops the reader before deleting the FIFO, and the
 * destructor then closes the transport.
 */
#include "Kstream.h"

#include "Com232.h"
#include "Comthread.h"
#include "Strmthread.h"
#include "bramble/Bramble.h"
#include "common/Kfifo.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

std::mutex gRxFifoMutex;
KFifoFF* gRxFifo = nullptr; // guarded by gRxFifoMutex

bool OnGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace

bool RxFifoCreate(int capacity)
{
    std::lock_guard<std::mutex> lock(gRxFifoMutex);
    if (gRxFifo == nullptr) {
        // Only the first create builds the FIFO; a later create keeps the existing one and its
        // capacity, ignoring the argument.
        gRxFifo = new KFifoFF(1, capacity);
    }
    return gRxFifo != nullptr;
}

void RxFifoDelete()
{
    std::lock_guard<std::mutex> lock(gRxFifoMutex);
    delete gRxFifo;
    gRxFifo = nullptr;
}

void RxFifoPutCallback(char* data, int* length)
{
    if (data == nullptr || length == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(gRxFifoMutex);
        if (gRxFifo == nullptr) {
            return;
        }
        // The put runs under the lock, but the wake is set after the lock is released, and only
        // when a FIFO existed to take the line.
        gRxFifo->Put(data, *length);
    }
    if (qmr::platform::Event* wake = ComWakeEvent()) {
        wake->Set();
    }
}

int RxFifoGet(char* buffer, int n)
{
    std::lock_guard<std::mutex> lock(gRxFifoMutex);
    if (gRxFifo == nullptr || buffer == nullptr) {
        return 0;
    }
    int got = gRxFifo->Get(buffer, n);
    // Any result that is not positive comes back as 0.
    return got > 0 ? got : 0;
}

int RxFifoCount()
{
    std::lock_guard<std::mutex> lock(gRxFifoMutex);
    return gRxFifo != nullptr ? gRxFifo->GetCount() : 0;
}

void KStream::SetTerminator(const char* text)
{
    std::memset(terminator_, 0, sizeof terminator_);
    if (text != nullptr) {
        // At most 2 characters are copied; the third byte stays zero from the memset, so the
        // terminator is always zero-terminated even when the text is longer.
        std::strncpy(terminator_, text, 2);
    }
}

KStreamCom::KStreamCom(int id, KCom* transport) : KStream(id), transport_(transport)
{
    opened_ = Open();
}

KStreamCom::~KStreamCom()
{
    Close();
    if (transport_) {
        transport_->Close();
    }
}

bool KStreamCom::Open()
{
    RxFifoCreate(kRxFifoCapacity);
    bool ok = false;
    try {
        reader_ = std::make_unique<TThreadStream>(this);
        // The open counts only when the reader reaches state 1 within 1000 ms; otherwise the
        // reader is stopped and discarded, and Close then deletes the FIFO.
        if (reader_->WaitRunning(1000) && reader_->State() == 1) {
            ok = true;
        } else {
            reader_->SetStop();
            reader_.reset();
        }
    } catch (...) {
        reader_.reset();
    }
    if (!ok) {
        Close();
        return false;
    }
    // The callback is set only after a successful start, so a reader that failed never puts into
    // the FIFO.
    reader_->SetCallback(RxFifoPutCallback);
    return true;
}

void KStreamCom::Close()
{
    if (reader_) {
        reader_->SetStop();
        // A reader that has not begun yet is given up to 2 s to do so.
        for (int waited = 0; reader_->State() == 0 && !reader_->Finished() && waited < 2000; waited += 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(99));
            // Events are pumped during the wait only on the GUI thread.
            if (OnGuiThread()) {
                QCoreApplication::processEvents();
            }
        }
        // Returns once the reader's current line read has returned.
        reader_.reset();
    }
    // The FIFO goes only after the reader is gone, so no put can follow its deletion.
    RxFifoDelete();
}

std::string KStreamCom::ReadLine()
{
    return ReadLogged(-1);
}

std::string KStreamCom::ReadLineWithin(int waitMs)
{
    // Never longer than a plain LAN read, so that a stop is seen as soon.
    return ReadLogged(std::clamp(waitMs, 0, kLineReadTimeoutMs));
}

std::string KStreamCom::ReadLogged(int waitMs)
{
    if (!transport_ || !transport_->IsOpen()) {
        // Nothing can come any more; keep the reader from spinning until it is stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return {};
    }
    std::string line = waitMs < 0 ? transport_->Receive(terminator_, kLineReadTimeoutMs)
                                   : transport_->ReceiveWithin(terminator_, waitMs);
    if (!line.empty()) {
        char tag[] = "RECV";
        // The log turns line feeds into blanks in place; the changed line is handed on.
        _WriteLog(tag, line.data());
    }
    return line;
}

int KStreamCom::Read(char* buffer, int n)
{
    int waiting = GetRxCount();
    // Takes the smaller of n and what is waiting: with n = 64 and 10 bytes waiting, 10 are taken;
    // with nothing waiting the result is -1, not 0.
    int m = n < waiting ? n : waiting;
    if (m <= 0) {
        return -1;
    }
    return RxFifoGet(buffer, m);
}

int KStreamCom::Write(const char* data, int /*length: the text goes up to its zero byte*/)
{
    if (!transport_ || data == nullptr) {
        return 0;
    }
    return transport_->Send(data) ? 1 : 0;
}

std::string KStreamCom::GetName()
{
    return transport_ ? transport_->GetName() : "";
}

bool KStreamCom::IsPresent()
{
    return transport_ && transport_->IsPresent();
}

void KStreamCom::StartRecv()
{
    if (reader_) {
        reader_->StartRecv();
    }
}
