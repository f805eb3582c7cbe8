/*
 * Runs the simulator's start and stop and its single I/O thread. Start opens an eventfd for waking
 * the loop, and optionally a loopback listener and a pseudo-terminal, then starts Loop; Stop ends
 * the thread and closes everything again. Operations on connection state go through RunOnLoop,
 * which queues a job for the loop thread and blocks until it has run, or runs it inline when the
 * loop is not running or the caller is the loop. Each loop turn runs the queued jobs, pumps
 * pending output on both connections, then ppolls until the earliest pending output time. Each
 * received line is recorded, its error faults are applied, the instrument executes it, and the
 * planned reply is queued; mutex_ guards the data shared with other threads.
 */
#include "Simulator.h"

#include "Simconn.h"

#include "common/QmrUsbIds.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace qmrsim {

namespace {

// Read-modify-write keeps the other status flags; fcntl failures are ignored.
void SetNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Four zero-padded lowercase hex digits, e.g. 0x1a2 gives "01a2"; a uint16_t never needs more than
// four, so eight bytes suffice.
std::string Hex4(uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

} // namespace

// Descriptors hold -1 while closed.
struct Simulator::Impl {
    SimulatorOptions options;
    int listenFd = -1;
    int wakeFd = -1;
    int ptyMaster = -1;
    int ptySlaveKeep = -1;
    Connection tcp;
    Connection pty;
    bool releaseOnNextLine = false; // I/O thread
    // Set by Loop as it starts; RunOnLoop compares it with the caller's thread to run loop-side
    // work inline instead of waiting on its own queue.
    std::atomic<std::thread::id> loopThread{};

    std::mutex requestMutex;
    // Jobs queued by RunOnLoop; each loop turn swaps the whole vector out under requestMutex and
    // runs the jobs outside the lock.
    std::vector<std::function<void()>> requests;
    std::atomic<bool> stop{false};

    // Guarded by the simulator's mutex: read by other threads.
    std::string ptySlavePath;
    std::filesystem::path ptyLink;

    // Adds 1 to the eventfd counter so that a blocked ppoll in Loop returns; Loop reads the
    // counter back to zero.
    void Wake() const
    {
        uint64_t one = 1;
        if (wakeFd >= 0) {
            [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
        }
    }
};

Simulator::Simulator() : start_(Clock::now()), impl_(std::make_unique<Impl>())
{
}

// Stop runs first so that the loop thread can no longer write to the record file when it is
// closed.
Simulator::~Simulator()
{
    Stop();
    std::lock_guard lock(mutex_);
    if (recordFile_ != nullptr) {
        std::fclose(recordFile_);
        recordFile_ = nullptr;
    }
}

std::string Simulator::LastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

std::filesystem::path Simulator::PtyLink() const
{
    std::lock_guard lock(mutex_);
    return impl_->ptyLink;
}

std::string Simulator::PtySlavePath() const
{
    std::lock_guard lock(mutex_);
    return impl_->ptySlavePath;
}

bool Simulator::Start(const SimulatorOptions& options)
{
    // A second Start while running is refused and changes nothing.
    if (running_.load()) {
        return false;
    }
    Impl& im = *impl_;
    im.options = options;
    if (im.options.usbVendorId == 0) {
        im.options.usbVendorId = qmr::kQmrUsbVendorId;
    }
    if (im.options.usbProductId == 0) {
        im.options.usbProductId = qmr::kQmrUsbProductId;
    }
    // The terminator lives under mutex_ because the loop reads it for each reply.
    SetTerminator(options.terminator);
    // errno is formatted before Stop, whose closes could overwrite it; Stop then closes whatever
    // was opened so far, so a failed Start leaves nothing open.
    auto fail = [&](const std::string& what) {
        {
            std::lock_guard lock(mutex_);
            lastError_ = what + ": " + std::strerror(errno);
        }
        Stop();
        return false;
    };
    im.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (im.wakeFd < 0) {
        return fail("eventfd");
    }
    if (options.tcpPort >= 0) {
        im.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (im.listenFd < 0) {
            return fail("socket");
        }
        int yes = 1;
        // Lets a restarted simulator bind the same port while old connections are still in
        // TIME_WAIT.
        setsockopt(im.listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // the network face is never reachable from outside
        addr.sin_port = htons(static_cast<uint16_t>(options.tcpPort));
        if (bind(im.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            return fail("bind 127.0.0.1:" + std::to_string(options.tcpPort));
        }
        if (listen(im.listenFd, 4) != 0) {
            return fail("listen");
        }
        // With tcpPort 0 the kernel picks a free port; getsockname reads it back so that TcpPort
        // reports the real port.
        socklen_t length = sizeof addr;
        getsockname(im.listenFd, reinterpret_cast<sockaddr*>(&addr), &length);
        tcpPort_ = ntohs(addr.sin_port);
    }
    if (options.ptyCom > 0) {
        // running_ is still false here, so RunOnLoop runs ReplugPty's job inline on this thread.
        if (!ReplugPty()) {
            return fail("pseudo-terminal");
        }
    }
    // Cleared in case an earlier Stop left it set.
    im.stop = false;
    running_ = true;
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void Simulator::Stop()
{
    Impl& im = *impl_;
    // Only a started thread is signalled and joined; Stop also runs from a failed Start and from
    // the destructor, when there may be no thread.
    if (thread_.joinable()) {
        im.stop = true;
        im.Wake();
        thread_.join();
    }
    // Cleared after the join, so the leftover jobs and HangUpPty below run inline on this thread.
    running_ = false;
    // Requests that came in while the loop ended are run here, so that no caller waits on.
    std::vector<std::function<void()>> leftover;
    {
        std::lock_guard lock(im.requestMutex);
        leftover.swap(im.requests);
    }
    for (auto& job : leftover) {
        job();
    }
    if (im.tcp.IsOpen()) {
        close(im.tcp.fd());
        im.tcp.Detach();
    }
    tcpClient_ = false;
    if (im.listenFd >= 0) {
        close(im.listenFd);
        im.listenFd = -1;
    }
    tcpPort_ = -1;
    HangUpPty();
    // Closed last, after every job that could still call Wake.
    if (im.wakeFd >= 0) {
        close(im.wakeFd);
        im.wakeFd = -1;
    }
}

void Simulator::RunOnLoop(const std::function<void()>& work)
{
    Impl& im = *impl_;
    // Inline when not running, since nothing would serve the queue, or on the loop thread, where
    // waiting on its own queue would never end.
    if (!running_.load() || std::this_thread::get_id() == im.loopThread.load()) {
        work();
        return;
    }
    // std::promise cannot be copied; holding it in a shared_ptr lets the lambda be copied into
    // std::function.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard lock(im.requestMutex);
        im.requests.emplace_back([work, done] {
            work();
            done->set_value();
        });
    }
    im.Wake();
    // Blocks until the loop, or Stop's leftover pass, has run the job.
    finished.wait();
}

void Simulator::ReleaseHeld()
{
    RunOnLoop([this] {
        impl_->tcp.Release();
        impl_->pty.Release();
    });
}

void Simulator::ReleaseHeldOnNextLine()
{
    // onLine reads and clears this flag on the next line received on either face.
    RunOnLoop([this] { impl_->releaseOnNextLine = true; });
}

void Simulator::TcpFin()
{
    RunOnLoop([this] {
        Connection& c = impl_->tcp;
        if (!c.IsOpen()) {
            return;
        }
        // Unread input would turn the close into a reset: read it away first.
        char sink[4096];
        // Ends on 0 at end of stream or on -1 once the nonblocking socket has nothing left.
        while (::read(c.fd(), sink, sizeof sink) > 0) {
        }
        // Sends FIN before the descriptor is closed.
        shutdown(c.fd(), SHUT_WR);
        close(c.fd());
        c.Detach();
        tcpClient_ = false;
    });
}

void Simulator::TcpReset()
{
    RunOnLoop([this] {
        Connection& c = impl_->tcp;
        if (!c.IsOpen()) {
            return;
        }
        // l_onoff 1 with l_linger 0.
        linger hard{1, 0}; // closing with a zero linger sends RST
        setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(c.fd());
        c.Detach();
        tcpClient_ = false;
    });
}

void Simulator::HangUpPty()
{
    // Both ends are closed, so a program holding the slave sees a hang-up; ptyLink keeps its
    // value, so PtyLink still names the path that a later ReplugPty republishes.
    RunOnLoop([this] {
        Impl& im = *impl_;
        if (im.ptyMaster >= 0) {
            close(im.ptyMaster);
        }
        if (im.ptySlaveKeep >= 0) {
            close(im.ptySlaveKeep);
        }
        im.ptyMaster = -1;
        im.ptySlaveKeep = -1;
        im.pty.Detach();
        ptyPresent_ = false;
        // mutex_ covers only the link handling, since PtyLink and PtySlavePath read from other
        // threads.
        std::lock_guard lock(mutex_);
        if (!im.ptyLink.empty()) {
            std::error_code ec;
            std::filesystem::remove(im.ptyLink, ec);
            std::filesystem::remove(im.ptyLink.string() + ".usb", ec);
        }
    });
}

bool Simulator::ReplugPty()
{
    bool ok = false;
    RunOnLoop([this, &ok] {
        Impl& im = *impl_;
        // Already plugged gives true with nothing done; a configuration without a COM face gives
        // false.
        if (im.options.ptyCom <= 0 || im.ptyMaster >= 0) {
            ok = im.ptyMaster >= 0;
            return;
        }
        int master = -1;
        int slave = -1;
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            return;
        }
        // Raw before anyone opens the slave, so that no echo or line editing touches a byte.
        termios tio{};
        // The slave end is made raw with cfmakeraw.
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        SetNonBlocking(master);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        std::filesystem::path ports = im.options.dir / "ports";
        std::filesystem::path link = ports / ("COM" + std::to_string(im.options.ptyCom));
        std::error_code ec;
        std::filesystem::create_directories(ports, ec);
        // An existing link is removed first, because create_symlink fails on an existing path.
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(name, link, ec);
        // Only the symlink's error is checked; a failure of create_directories also shows up here,
        // because the link cannot be made without its folder.
        if (ec) {
            close(master);
            close(slave);
            return;
        }
        // The descriptor file beside the link holds vid, pid, serial and name as key=value lines,
        // with the ids written by Hex4.
        std::string serial = im.options.usbSerial.empty() ? instrument_.State().serial : im.options.usbSerial;
        std::ofstream descriptor(link.string() + ".usb", std::ios::trunc);
        descriptor << "vid=" << Hex4(im.options.usbVendorId) << "\npid=" << Hex4(im.options.usbProductId)
                   << "\nserial=" << serial << "\nname=" << im.options.usbName << "\n";
        descriptor.close();
        im.ptyMaster = master;
        im.ptySlaveKeep = slave;
        im.pty.Attach(master);
        ptyPresent_ = true;
        // Published under mutex_ for PtySlavePath and PtyLink on other threads.
        std::lock_guard lock(mutex_);
        im.ptySlavePath = name;
        im.ptyLink = link;
        ok = true;
    });
    return ok;
}

void Simulator::AddFault(const Fault& fault)
{
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void Simulator::ClearFaults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

size_t Simulator::FaultCount() const
{
    std::lock_guard lock(mutex_);
    return faults_.size();
}

void Simulator::SetReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    replyDelay_ = delay;
}

void Simulator::SetByteTime(std::chrono::microseconds perByte)
{
    // Atomic without mutex_; Loop loads it once per turn.
    byteTimeUs_ = perByte.count();
}

void Simulator::SetTerminator(const std::string& terminator)
{
    std::lock_guard lock(mutex_);
    terminator_ = terminator;
}

void Simulator::DropNext(int count)
{
    // Each shorthand only builds a Fault and appends it through AddFault; onLine consumes the
    // faults when it plans replies.
    AddFault(Fault::Of(Fault::Kind::Drop).Times(count));
}

void Simulator::DelayNext(std::chrono::milliseconds delay)
{
    AddFault(Fault::Of(Fault::Kind::Delay).Time(delay));
}

void Simulator::SplitNext(size_t firstPart, std::chrono::milliseconds gap)
{
    AddFault(Fault::Of(Fault::Kind::Split).Time(gap).Size(firstPart));
}

void Simulator::GlueNext(const std::string& extraLine)
{
    AddFault(Fault::Of(Fault::Kind::Glue).Text(extraLine));
}

void Simulator::OverlongNext(size_t length)
{
    AddFault(Fault::Of(Fault::Kind::Overlong).Size(length));
}

void Simulator::OverrideReply(const std::string& match, const std::string& text, int times)
{
    AddFault(Fault::Of(Fault::Kind::Override).On(match).Text(text).Times(times));
}

void Simulator::ErrorOn(const std::string& match, int code, int times)
{
    AddFault(Fault::Of(Fault::Kind::Error).On(match).Code(code).Times(times));
}

std::vector<Received> Simulator::Records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

size_t Simulator::RecordCount() const
{
    std::lock_guard lock(mutex_);
    return records_.size();
}

void Simulator::ClearRecords()
{
    std::lock_guard lock(mutex_);
    records_.clear();
}

bool Simulator::SetRecordFile(const std::filesystem::path& path)
{
    // Opened before the lock is taken; a failed open still closes the previous file and turns file
    // recording off.
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::lock_guard lock(mutex_);
    if (recordFile_ != nullptr) {
        std::fclose(recordFile_);
    }
    recordFile_ = file;
    return file != nullptr;
}

void Simulator::Loop()
{
    Impl& im = *impl_;
    im.loopThread.store(std::this_thread::get_id());

    // Used when a new client replaces the old one and when reading fails.
    auto dropClient = [&] {
        if (im.tcp.IsOpen()) {
            close(im.tcp.fd());
        }
        im.tcp.Detach();
        tcpClient_ = false;
    };

    // Runs on the loop thread for each complete line. The held replies are released first, so they
    // go out ahead of this line's reply. Recording and taking the error faults share one lock, and
    // the codes are pushed before Execute, so the line's own execution sees them.
    auto onLine = [&](Connection& c, Face face, const std::string& line) {
        Clock::time_point now = Clock::now();
        if (std::exchange(im.releaseOnNextLine, false)) {
            c.Release();
        }
        std::vector<int> codes;
        {
            std::lock_guard lock(mutex_);
            records_.push_back(Received{now, face, line});
            if (recordFile_ != nullptr) {
                double ms = std::chrono::duration<double, std::milli>(now - start_).count();
                std::fprintf(recordFile_, "%.3f %s\n", ms, line.c_str());
                std::fflush(recordFile_);
            }
            codes = TakeErrorFaults(faults_, line);
        }
        for (int code : codes) {
            instrument_.PushError(code);
        }
        // Runs without mutex_ held, so other threads can still add faults or read records
        // meanwhile.
        std::optional<std::string> reply = instrument_.Execute(line);
        ReplyPlan plan;
        Clock::duration delay;
        {
            std::lock_guard lock(mutex_);
            plan = PlanReply(faults_, line, std::move(reply), terminator_);
            delay = replyDelay_;
        }
        // The arrival time and reply delay go with the plan; Pump sends the reply once it is due.
        c.Enqueue(plan, now, delay);
    };

    // Both close paths reuse the public operations; on the loop thread RunOnLoop runs them inline.
    auto onTcpClose = [&](Connection::Action action) {
        if (action == Connection::Action::Reset) {
            TcpReset();
        } else {
            TcpFin(); // a hang-up of the network face is its plain close
        }
    };
    auto onPtyClose = [&](Connection::Action) { HangUpPty(); };

    while (!im.stop.load()) {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(im.requestMutex);
            work.swap(im.requests);
        }
        for (auto& job : work) {
            job();
        }
        auto perByte = std::chrono::microseconds(byteTimeUs_.load());
        // The earlier of the two next-due times; time_point::max() means nothing is pending, and
        // ppoll then waits without a timeout until a descriptor is ready or Wake is called.
        Clock::time_point next = std::min(im.tcp.Pump(perByte, onTcpClose), im.pty.Pump(perByte, onPtyClose));

        // At most four: the wake fd, the listener, the TCP client and the pseudo-terminal.
        pollfd fds[4];
        int count = 0;
        fds[count++] = pollfd{im.wakeFd, POLLIN, 0};
        int listenIndex = -1;
        int tcpIndex = -1;
        int ptyIndex = -1;
        if (im.listenFd >= 0) {
            listenIndex = count;
            fds[count++] = pollfd{im.listenFd, POLLIN, 0};
        }
        if (im.tcp.IsOpen()) {
            tcpIndex = count;
            // POLLOUT is requested only while output is waiting, else ppoll would return at once
            // on every turn.
            fds[count++] = pollfd{im.tcp.fd(), static_cast<short>(POLLIN | (im.tcp.WantsWrite() ? POLLOUT : 0)), 0};
        }
        if (im.pty.IsOpen()) {
            ptyIndex = count;
            fds[count++] = pollfd{im.pty.fd(), static_cast<short>(POLLIN | (im.pty.WantsWrite() ? POLLOUT : 0)), 0};
        }
        timespec wait{};
        timespec* waitPtr = nullptr;
        if (next != Clock::time_point::max()) {
            // Clamped to zero so that a passed deadline polls without waiting; e.g. 1.5 s left
            // gives tv_sec 1 and tv_nsec 500000000.
            auto left = std::max(Clock::duration::zero(), next - Clock::now());
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = static_cast<time_t>(ns / 1000000000);
            wait.tv_nsec = static_cast<long>(ns % 1000000000);
            waitPtr = &wait;
        }
        // EINTR only restarts the turn; any other error ends the loop, and the thread returns with
        // stop still unset.
        if (ppoll(fds, static_cast<nfds_t>(count), waitPtr, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Reading resets the eventfd counter so that the next ppoll can block again.
        if (fds[0].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] ssize_t n = ::read(im.wakeFd, &value, sizeof value);
        }
        if (listenIndex >= 0 && (fds[listenIndex].revents & POLLIN)) {
            int client = accept4(im.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client >= 0) {
                // One client at a time: a new connection replaces the old one.
                dropClient();
                im.tcp.Attach(client);
                tcpClient_ = true;
                ++tcpAccepted_;
            }
        }
        // The fd check skips stale poll results when the accept above has just replaced the client
        // in this same turn.
        if (tcpIndex >= 0 && im.tcp.fd() == fds[tcpIndex].fd &&
            (fds[tcpIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
            // A false return from ReadInput drops the client.
            if (!im.tcp.ReadInput([&](const std::string& line) { onLine(im.tcp, Face::Tcp, line); })) {
                dropClient();
            }
        }
        if (ptyIndex >= 0 && im.pty.fd() == fds[ptyIndex].fd && (fds[ptyIndex].revents & POLLIN)) {
            im.pty.ReadInput([&](const std::string& line) { onLine(im.pty, Face::Pty, line); });
        }
    }
}

} // namespace qmrsim
